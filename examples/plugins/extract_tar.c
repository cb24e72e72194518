/* Archive extractor for tar archives (POSIX ustar and the older form),
 * uncompressed.
 *
 *   arc "data.tar|extract_tar.dll"     ; in the define block
 *   bg "cg\title.bmp", 1               ; found inside data.tar
 *
 * GetFileInfo finds a member by name (case-insensitive, '\' and '/' alike);
 * info->position is where the member's bytes start. GetFile writes the
 * member into the folder it is given, under its lower-cased base name.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "torvellan_plugin.h"

/* Looks members up in an uncompressed tar archive and copies them out, working in the format's
   512-byte blocks. A lookup walks the headers from the start and reports the offset just past the
   matching header. Extraction takes that offset, steps back one block and rereads the header for
   the name and size. Nothing is kept between calls, and both entry points return 0 on success and
   1 on failure. */
enum { kBlock = 512 };

/* Stops at a NUL or the first non-octal character and skips blanks, so "0000644" gives 420 and a
   blank field 0. */
static unsigned long long Octal(const unsigned char* p, int n) {
  unsigned long long v = 0;
  for (int i = 0; i < n && p[i]; ++i) {
    if (p[i] == ' ') continue;
    if (p[i] < '0' || p[i] > '7') break;
    v = v * 8 + (p[i] - '0');
  }
  return v;
}

/* The member's full name: the ustar prefix, a slash, the name. */
static void NameOf(const unsigned char* h, char* out, size_t cap) {
  /* One byte longer than the header fields, which may fill their full width without a terminator. */
  char name[101], prefix[156];
  memcpy(name, h, 100);
  name[100] = 0;
  memcpy(prefix, h + 345, 155);
  prefix[155] = 0;
  if (memcmp(h + 257, "ustar", 5) == 0 && prefix[0])
    snprintf(out, cap, "%s/%s", prefix, name);
  else
    snprintf(out, cap, "%s", name);
}

static int SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a == '\\' ? '/' : (char)tolower((unsigned char)*a);
    char y = *b == '\\' ? '/' : (char)tolower((unsigned char)*b);
    if (x != y) return 0;
    /* x equals y here, so a NUL means both names ended together. */
    if (!x) return 1;
  }
}

static int HeaderOk(const unsigned char* h) {
  unsigned sum = 0;
  /* The checksum's own eight bytes count as blanks. An all-zero block therefore sums to 256
     against a stored 0 and is rejected. */
  for (int i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == Octal(h + 148, 8);
}

int32_t GetFileInfo(const char* archive, int32_t offset, const char* name, uint32_t flag, TvlSpiFileInfo* info) {
  (void)offset;
  (void)flag;
  FILE* f = fopen(archive, "rb");
  if (!f) return 1;
  unsigned char h[kBlock];
  unsigned long long at = 0;
  int rc = 1;
  while (fread(h, 1, kBlock, f) == kBlock && h[0] && HeaderOk(h)) {
    const unsigned long long size = Octal(h + 124, 12);
    char member[260];
    NameOf(h, member, sizeof member);
    /* The older form marks a regular file with NUL instead of '0'; other types are passed over. */
    const int regular = h[156] == '0' || h[156] == 0;
    if (regular && SameName(member, name) && at + kBlock <= 0xffffffffu) {
      memset(info, 0, sizeof *info);
      memcpy(info->method, "tar", 3);
      info->position = (uint32_t)(at + kBlock);
      info->compsize = info->filesize = (uint32_t)size;
      info->timestamp = (uint32_t)Octal(h + 136, 12);
      size_t len = strlen(member);
      if (len >= sizeof info->filename) len = sizeof info->filename - 1;
      memcpy(info->filename, member, len);
      rc = 0;
      break;
    }
    /* Data is padded to whole blocks: a size of 700 skips 1024 bytes, putting the next header 1536
       further on. */
    const unsigned long long skip = (size + kBlock - 1) / kBlock * kBlock;
    at += kBlock + skip;
    if (fseek(f, (long)at, SEEK_SET) != 0) break;
  }
  fclose(f);
  return rc;
}

int32_t GetFile(const char* archive, int32_t position, const char* dest_dir, uint32_t flag, TvlSpiProgress progress,
                int32_t user) {
  (void)flag;
  (void)progress;
  (void)user;
  if (position < kBlock) return 1;
  FILE* f = fopen(archive, "rb");
  if (!f) return 1;
  unsigned char h[kBlock];
  int rc = 1;
  if (fseek(f, (long)position - kBlock, SEEK_SET) == 0 && fread(h, 1, kBlock, f) == kBlock && HeaderOk(h)) {
    char member[260], path[4400];
    NameOf(h, member, sizeof member);
    const char* base = member;
    for (const char* p = member; *p; ++p)
      if (*p == '/' || *p == '\\') base = p + 1;
    char lower[260];
    size_t n = 0;
    for (; base[n] && n + 1 < sizeof lower; ++n) lower[n] = (char)tolower((unsigned char)base[n]);
    lower[n] = 0;
    /* No separator is added, so dest_dir must end with one. */
    snprintf(path, sizeof path, "%s%s", dest_dir, lower);
    /* A member name ending in a slash leaves no base name, so nothing is opened and rc stays 1. */
    FILE* out = n ? fopen(path, "wb") : NULL;
    if (out) {
      unsigned long long left = Octal(h + 124, 12);
      unsigned char buf[8192];
      /* Set before the loop so that an empty member succeeds. */
      rc = 0;
      while (left > 0) {
        const size_t want = left < sizeof buf ? (size_t)left : sizeof buf;
        if (fread(buf, 1, want, f) != want || fwrite(buf, 1, want, out) != want) {
          rc = 1;
          break;
        }
        left -= want;
      }
      /* Buffered bytes may only be written at close, so a failure here counts too. */
      if (fclose(out) != 0) rc = 1;
    }
  }
  fclose(f);
  return rc;
}
