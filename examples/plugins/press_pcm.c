/* Sound-press plug-in: headerless PCM ("raw" sound: 8-bit unsigned, mono,
 * 22050 Hz) made into a WAV file the engine plays.
 *
 *   soundpressplgin "press_pcm.dll|pcm"
 *   dwave 1, "se\step.pcm"
 */
#include <stdio.h>

#include "torvellan_plugin.h"

enum { kRate = 22050 };

static void Put32(FILE* f, unsigned v) {
  fputc(v & 0xff, f);
  fputc((v >> 8) & 0xff, f);
  fputc((v >> 16) & 0xff, f);
  fputc((v >> 24) & 0xff, f);
}

static void Put16(FILE* f, unsigned v) {
  fputc(v & 0xff, f);
  fputc((v >> 8) & 0xff, f);
}

void expand(const char* source, const char* destination) {
  FILE* in = fopen(source, "rb");
  if (!in) return;
  long size = -1;
  if (fseek(in, 0, SEEK_END) == 0) size = ftell(in);
  if (size < 0 || size > 0x7fffff00L || fseek(in, 0, SEEK_SET) != 0) {
    fclose(in);
    return;
  }
  FILE* out = fopen(destination, "wb");
  if (!out) {
    fclose(in);
    return;
  }
  fwrite("RIFF", 1, 4, out);
  Put32(out, (unsigned)(36 + size + (size & 1)));
  fwrite("WAVEfmt ", 1, 8, out);
  Put32(out, 16);
  Put16(out, 1); /* PCM */
  Put16(out, 1); /* mono */
  Put32(out, kRate);
  Put32(out, kRate); /* bytes per second */
  Put16(out, 1);     /* block align */
  Put16(out, 8);     /* bits */
  fwrite("data", 1, 4, out);
  Put32(out, (unsigned)size);
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  if (size & 1) fputc(0, out);
  fclose(in);
  fclose(out);
}
