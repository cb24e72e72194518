/* Command plug-in (exec_dll "command_picinfo.dll/<command>"): small picture
 * services through the engine's exported functions.
 *
 *   "info <image spec>"   getret: width x height in pixels (number) and
 *                         "<w>x<h> #rrggbb" with the picture's average
 *                         colour (string); -1 and "missing" when the picture
 *                         cannot be loaded
 *   "stamp k cell alpha x y"
 *                         draws sprite k onto the window picture and shows
 *                         it; getret: the sprite's cell count
 *   "stamp2 k cell alpha x y sx sy rot"
 *                         draws sprite k centred at x, y, scaled sx/sy
 *                         percent and rotated rot degrees; getret as stamp
 *   "size"                getret: the screen width (number), "<w>x<h>"
 *   "find <file>"         looks the file up in the resource archives
 *                         (TVAGetFile); getret: its size (number) and
 *                         "<archive file> <first 2 bytes>" read at its
 *                         offset; 0 and "" when it is in no archive
 *   "redraw"              asks the engine to compose and show the whole
 *                         window again (result 1)
 */
#include <stdio.h>
#include <string.h>

#include "torvellan_plugin.h"

static int Info(const TvlExports* tvl, const char* spec, int32_t* number, char* string) {
  TvlDib dib;
  if (!tvl->AllocDIB(&dib, spec)) {
    *number = -1;
    snprintf(string, TVL_RETURN_STRING_MAX, "missing");
    return 0;
  }
  const int stride = (dib.width * 3 + 3) & ~3;
  unsigned long long sum[3] = {0, 0, 0};
  for (int y = 0; y < dib.height; ++y) {
    const uint8_t* row = dib.pixels + (size_t)y * stride;
    for (int x = 0; x < dib.width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += row[x * 3 + c];
  }
  const unsigned long long n = (unsigned long long)dib.width * dib.height;
  snprintf(string, TVL_RETURN_STRING_MAX, "%dx%d #%02x%02x%02x", dib.width, dib.height, (unsigned)(sum[2] / n),
           (unsigned)(sum[1] / n), (unsigned)(sum[0] / n));
  *number = dib.width * dib.height;
  tvl->FreeDIB(&dib);
  return 0;
}

int32_t TvlnPlugInMain(const TvlExports* tvl, TvlDrawTarget* window, const char* parameters, int32_t* number,
                       char* string) {
  (void)window;
  if (!tvl || tvl->size < sizeof(TvlExports)) return 0;
  if (strncmp(parameters, "info ", 5) == 0) return Info(tvl, parameters + 5, number, string);
  if (strncmp(parameters, "stamp ", 6) == 0) {
    int k = 0, cell = 0, alpha = 255, x = 0, y = 0;
    if (sscanf(parameters + 6, "%d %d %d %d %d", &k, &cell, &alpha, &x, &y) != 5) return 0;
    tvl->DrawSP(k, cell, alpha, x, y);
    tvl->TvlnRefreshWindow();
    int32_t w = 0, h = 0, cells = 0;
    *number = tvl->GetSpriteData(k, &w, &h, &cells);
    snprintf(string, TVL_RETURN_STRING_MAX, "%dx%d", w, h);
    return 0;
  }
  if (strncmp(parameters, "stamp2 ", 7) == 0) {
    int k = 0, cell = 0, alpha = 255, x = 0, y = 0, sx = 100, sy = 100, rot = 0;
    if (sscanf(parameters + 7, "%d %d %d %d %d %d %d %d", &k, &cell, &alpha, &x, &y, &sx, &sy, &rot) != 8) return 0;
    tvl->DrawSP2(k, cell, alpha, x, y, sx, sy, rot);
    tvl->TvlnRefreshWindow();
    int32_t w = 0, h = 0, cells = 0;
    *number = tvl->GetSpriteData(k, &w, &h, &cells);
    snprintf(string, TVL_RETURN_STRING_MAX, "%dx%d", w, h);
    return 0;
  }
  if (strcmp(parameters, "size") == 0) {
    int32_t w = 0, h = 0;
    tvl->TvlnGetWindowSize(&w, &h);
    *number = w;
    snprintf(string, TVL_RETURN_STRING_MAX, "%dx%d", w, h);
    return 0;
  }
  if (strncmp(parameters, "find ", 5) == 0) {
    char path[TVL_ARCHIVE_PATH_MAX];
    uint32_t offset = 0, size = 0;
    *number = 0;
    string[0] = 0;
    if (!tvl->TVAGetFile(parameters + 5, path, &offset, &size)) return 0;
    char head[3] = {0, 0, 0};
    FILE* f = fopen(path, "rb");
    if (f) {
      if (fseek(f, (long)offset, SEEK_SET) != 0 || fread(head, 1, 2, f) != 2) head[0] = 0;
      fclose(f);
    }
    const char* base = strrchr(path, '/');
    snprintf(string, TVL_RETURN_STRING_MAX, "%.255s %s", base ? base + 1 : path, head);
    *number = (int32_t)size;
    return 0;
  }
  if (strcmp(parameters, "redraw") == 0) return 1;
  return 0;
}
