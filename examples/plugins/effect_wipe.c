/* Effect plug-in for transition type 99: a wipe from the top edge down (or
 * from the left edge, with the parameter "right"), paced by the engine's
 * clock.
 *
 *   effect 10, 99, 600, "effect_wipe.dll/right"
 */
#include <string.h>

#include "torvellan_plugin.h"

static const TvlExports* g_tvl;

void TvlnSetExports(const TvlExports* exports) { g_tvl = exports; }

static void CopyRect(TvlDrawTarget* to, const TvlDrawTarget* from, int l, int t, int r, int b) {
  for (int y = t; y <= b; ++y)
    memcpy(to->pixels + (size_t)y * to->stride + (size_t)l * 3, from->pixels + (size_t)y * from->stride + (size_t)l * 3,
           (size_t)(r - l + 1) * 3);
}

void Effect(TvlDrawTarget* window, TvlDrawTarget* display, TvlDrawTarget* scene, uint8_t* display_pixels,
            uint8_t* scene_pixels, const TvlRect* rect, const char* parameters, int32_t duration) {
  (void)display;
  (void)display_pixels;
  (void)scene_pixels;
  const int across = parameters && strcmp(parameters, "right") == 0;
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  const int extent = across ? r - l + 1 : b - t + 1;
  if (extent <= 0 || !g_tvl || duration <= 0) return; /* the engine shows the new picture */
  const uint32_t start = g_tvl->TvlnGetTicks();
  int done = 0; /* rows (or columns) already showing the new picture */
  while (done < extent) {
    const uint32_t spent = g_tvl->TvlnGetTicks() - start;
    int goal = spent >= (uint32_t)duration ? extent : (int)((long long)extent * spent / duration);
    if (goal > done) {
      if (across) {
        CopyRect(window, scene, l + done, t, l + goal - 1, b);
        window->present(window->host, l + done, t, goal - done, b - t + 1);
      } else {
        CopyRect(window, scene, l, t + done, r, t + goal - 1);
        window->present(window->host, l, t + done, r - l + 1, goal - done);
      }
      done = goal;
    }
    if (window->do_events(window->host)) return; /* the engine is closing */
    g_tvl->TvlnSleep(10);
  }
}
