/* Font plug-in: a blocky 3 x 5 pixel font (digits and letters; lower case
 * drawn as upper case) scaled to the cell the engine asks for; a
 * double-byte character is drawn as a hollow box.
 *
 *   dllfont "font_blocks.dll"
 *   lsp 1, ":s/12,10,0,3;#ffffffSCORE 100", 10, 10   ; glyph type 3
 */
#include "torvellan_plugin.h"

/* Five rows of three bits per glyph, the left pixel in the high bit. */
static const unsigned char kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
static const unsigned char kLetters[26][5] = {
    {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4},
    {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7},
    {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2}, {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5},
    {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5},
    {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}};

static const unsigned char* GlyphOf(unsigned char c) {
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  return 0; /* space and everything else: nothing */
}

static void Ink(uint8_t* p, int red, int green, int blue) {
  p[0] = 255;
  p[1] = (uint8_t)red;
  p[2] = (uint8_t)green;
  p[3] = (uint8_t)blue;
}

/* One glyph scaled into the columns [x0, x0 + w) of the buffer. */
static void DrawGlyph(const unsigned char* g, uint8_t* buffer, int stride_w, int x0, int w, int h, int red,
                      int green, int blue) {
  if (!g || w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    const int row = y * 5 / h;
    for (int x = 0; x < w; ++x) {
      const int col = x * 3 / w;
      if (g[row] & (4 >> col)) Ink(buffer + ((size_t)y * stride_w + x0 + x) * 4, red, green, blue);
    }
  }
}

int32_t Font(const char* character, uint8_t* buffer, int32_t width, int32_t height, int32_t red, int32_t green,
             int32_t blue, const char* face) {
  (void)face;
  const unsigned char a = (unsigned char)character[0], b = (unsigned char)character[1];
  if (a >= 0x81) { /* a double-byte character: a hollow box */
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
          Ink(buffer + ((size_t)y * width + x) * 4, red, green, blue);
    return 0;
  }
  const int half = width / 2;
  DrawGlyph(GlyphOf(a), buffer, width, 0, half, height, red, green, blue);
  if (b) DrawGlyph(GlyphOf(b), buffer, width, half, width - half, height, red, green, blue);
  return 0;
}
