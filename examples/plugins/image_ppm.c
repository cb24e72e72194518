/* Image-loader plug-in for binary PPM pictures ("P6", 8 bits per sample).
 *
 *   spi "image_ppm.dll|ppm"
 *   lsp 1, "pics\photo.ppm", 0, 0
 *
 * Works on files (flag 0) and on bytes the engine read from an archive
 * (flag 1). Every size is checked against the bytes there are.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "torvellan_plugin.h"

enum { kMaxSide = 16384 };

static const unsigned char* SkipSpace(const unsigned char* p, const unsigned char* end) {
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    if (p < end && *p == '#') { /* a comment runs to the end of its line */
      while (p < end && *p != '\n') ++p;
      continue;
    }
    return p;
  }
}

static const unsigned char* Number(const unsigned char* p, const unsigned char* end, long* out) {
  p = SkipSpace(p, end);
  long v = 0;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9' && v < 1000000) v = v * 10 + (*p++ - '0'), ++digits;
  *out = digits ? v : -1;
  return p;
}

static void Put32(unsigned char* p, unsigned v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = (v >> 24) & 0xff;
}

static int Decode(const unsigned char* data, size_t size, void** info, void** pixels) {
  const unsigned char* end = data + size;
  if (size < 2 || data[0] != 'P' || data[1] != '6') return 1;
  long w, h, maxval;
  const unsigned char* p = Number(data + 2, end, &w);
  p = Number(p, end, &h);
  p = Number(p, end, &maxval);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || maxval != 255 || p >= end) return 1;
  ++p; /* the one blank after the header */
  if ((size_t)(end - p) < (size_t)w * h * 3) return 1;
  const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
  unsigned char* header = calloc(1, 40);
  unsigned char* bits = calloc(stride, (size_t)h);
  if (!header || !bits) {
    free(header);
    free(bits);
    return 1;
  }
  Put32(header, 40);
  Put32(header + 4, (unsigned)w);
  Put32(header + 8, (unsigned)h); /* positive: rows bottom-up */
  header[12] = 1;                 /* planes */
  header[14] = 24;                /* bits per pixel */
  for (long y = 0; y < h; ++y) {
    const unsigned char* src = p + (size_t)y * w * 3;
    unsigned char* dst = bits + (size_t)(h - 1 - y) * stride;
    for (long x = 0; x < w; ++x) { /* red, green, blue -> blue, green, red */
      dst[x * 3 + 0] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3 + 0];
    }
  }
  *info = header;
  *pixels = bits;
  return 0;
}

int32_t GetPicture(const char* source, int32_t length, uint32_t flag, void** info, void** pixels,
                   TvlSpiProgress progress, int32_t user) {
  (void)progress;
  (void)user;
  if (flag == TVL_PICTURE_MEMORY) return length > 0 ? Decode((const unsigned char*)source, (size_t)length, info, pixels) : 1;
  FILE* f = fopen(source, "rb");
  if (!f) return 1;
  unsigned char* data = NULL;
  size_t size = 0, cap = 0;
  for (;;) {
    if (size == cap) {
      if (cap > (size_t)kMaxSide * kMaxSide * 3 + 4096) break; /* larger than any picture it takes */
      cap = cap ? cap * 2 : 65536;
      unsigned char* more = realloc(data, cap);
      if (!more) break;
      data = more;
    }
    const size_t n = fread(data + size, 1, cap - size, f);
    if (n == 0) break;
    size += n;
  }
  fclose(f);
  const int rc = data ? Decode(data, size, info, pixels) : 1;
  free(data);
  return rc;
}
