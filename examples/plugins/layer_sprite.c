/* Layer plug-in: a square that slides along a track, one step per timer
 * call. Bind it and show it with
 *
 *   setlayer 3, 30, "layer_sprite.dll/100,50,16,ff0000"   ; x, y, size, colour
 *   lsp 5, "*3"
 *
 * Messages (layermessage 3, "..."):
 *   "frame"      getret: the number of timer steps so far
 *   "colour N"   the square takes colour N of the text colour table
 *                (setcolor); getret: 1 and the colour as "rrggbb"
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "torvellan_plugin.h"

enum { kStep = 8, kTrack = 128 };

static int g_x = 0, g_y = 0, g_size = 16;
static unsigned g_colour = 0xffffff;
static int g_frame = 0;

void Initialize(const char* parameters) {
  int x = 0, y = 0, size = 16;
  unsigned colour = 0xffffff;
  if (sscanf(parameters, "%d,%d,%d,%x", &x, &y, &size, &colour) >= 2) {
    g_x = x;
    g_y = y;
    g_size = size > 0 && size <= 256 ? size : 16;
    g_colour = colour & 0xffffff;
  }
  g_frame = 0;
}

int32_t Timer(int32_t interval) {
  (void)interval;
  ++g_frame;
  return 1; /* moved: compose the screen again */
}

/* The square at its place on the track, clipped to the area being composed
 * and to the surface. */
void Draw(TvlDrawTarget* scene, const TvlRect* rect) {
  const int left = g_x + (g_frame * kStep) % kTrack, top = g_y;
  int x0 = left, y0 = top, x1 = left + g_size - 1, y1 = top + g_size - 1;
  if (x0 < rect->left) x0 = rect->left;
  if (y0 < rect->top) y0 = rect->top;
  if (x1 > rect->right) x1 = rect->right;
  if (y1 > rect->bottom) y1 = rect->bottom;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= scene->width) x1 = scene->width - 1;
  if (y1 >= scene->height) y1 = scene->height - 1;
  for (int y = y0; y <= y1; ++y) {
    uint8_t* p = scene->pixels + (size_t)y * scene->stride + (size_t)x0 * 3;
    for (int x = x0; x <= x1; ++x, p += 3) {
      p[0] = g_colour & 0xff;
      p[1] = (g_colour >> 8) & 0xff;
      p[2] = (g_colour >> 16) & 0xff;
    }
  }
}

int32_t Message(const char* message, const int32_t* colours, char* reply) {
  if (strcmp(message, "frame") == 0) {
    snprintf(reply, TVL_RETURN_STRING_MAX, "%d", g_frame);
    return g_frame;
  }
  if (strncmp(message, "colour ", 7) == 0) {
    const int n = atoi(message + 7);
    if (n < 0 || n > 255) return 0;
    g_colour = (unsigned)colours[n] & 0xffffff;
    snprintf(reply, TVL_RETURN_STRING_MAX, "%06x", g_colour);
    return 1; /* recoloured: compose the screen again */
  }
  return 0;
}

void Finalize(void) { fprintf(stderr, "layer_sprite: finalized after %d steps\n", g_frame); }
