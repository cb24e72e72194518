// The functions the engine exports to plug-ins, handed to each library as
// one table (TvlExports). They work on the engine whose plug-in is running;
// none of them lets an exception unwind through the plug-in's frames: an
// error is kept and raised once the plug-in's entry has returned.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "archive/archive.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/composition.h"
#include "graphics/image.h"
#include "platform/encoding.h"
#include "plugin/plugins.h"

namespace tvl {

namespace plugin_detail {
// One slot per thread, returned by reference so that callers both read and assign it. It starts
// null on each thread, so an export called from a thread on which no engine was noted does nothing
// and gives its fallback.
Engine*& CurrentEngine() {
  thread_local Engine* engine = nullptr;
  return engine;
}
// Keeps at most one error per thread, from the moment Safely catches it until RethrowPluginError
// raises it or Guarded drops it. While it is set, exports that go through Safely do no work.
std::exception_ptr& PendingError() {
  thread_local std::exception_ptr pending;
  return pending;
}
}  // namespace plugin_detail

namespace {

using plugin_detail::CurrentEngine;
using plugin_detail::PendingError;

// A plug-in's own buffer is trusted only as far as it describes itself
// sanely: sizes beyond any screen or picture, a stride shorter than a row,
// or no pixels are refused.
constexpr int32_t kMaxTargetSide = 1 << 15;

// The size limits are tested before the stride, so width * 3 is at most 32768 * 3 = 98304 and
// cannot overflow. Whether the pixel memory is really that large cannot be checked here.
bool SaneTarget(const TvlDrawTarget* t) {
  return t && t->pixels && t->width > 0 && t->height > 0 && t->width <= kMaxTargetSide &&
         t->height <= kMaxTargetSide && t->stride >= t->width * 3;
}

// Reports misuse without raising anything: no error is kept, so the plug-in goes on and its later
// exports still work.
void Complain(const char* what) {
  std::fprintf(stderr, "torvellan: plug-in error: %s\n", what);
  std::fflush(stderr);
}

// Runs f on the current engine and turns a missing engine or an exception into the fallback value.
// With an error already kept, f is skipped as well, so the first error is not replaced by a later
// one while the plug-in finds its way back to its caller.
template <class R, class F>
R Safely(R fallback, F&& f) {
  Engine* e = CurrentEngine();
  if (!e || PendingError()) return fallback;
  try {
    return f(*e);
  } catch (...) {
    // Keeps the exception object itself, so RethrowPluginError raises the same type and handlers
    // for it further out still match.
    PendingError() = std::current_exception();
    return fallback;
  }
}

// For bodies without a result: wraps f so that it returns a dummy 0 and goes through the overload
// above, with the same checks.
template <class F>
void Safely(F&& f) {
  Safely(0, [&](Engine& e) {
    f(e);
    return 0;
  });
}

// Recreates the surface when the screen size has changed or it is not a valid 24-bit one. That may
// move its pixels, and a lent handle holds a plain copy of the pixel pointer, so a plug-in has to
// ask for the handle again afterwards.
Surface& Display(Engine& e) {
  Surface& d = e.display;
  if (d.width != e.screen_width || d.height != e.screen_height || d.bits != 24 || !d.Valid())
    d.Create(e.screen_width, e.screen_height);
  return d;
}

// Null for a number out of range and for a sprite without a picture; callers treat both as nothing
// to draw. The range test must come before the cast, which would turn -1 into a huge index.
Sprite* SpriteAt(Engine& e, int32_t k) {
  if (k < 0 || k >= kSpriteCount) return nullptr;
  Sprite& s = e.graphics.sprites[static_cast<size_t>(k)];
  return s.image.has_surface ? &s : nullptr;
}

// A cell count of 0 is taken as 1, so the upper bound never falls below 0. With 4 cells, cell 7
// becomes 3 and cell -2 becomes 0. Both values are written into the sprite's own record and
// outlast the draw.
void SetCellAndAlpha(Sprite& s, int32_t cell, int32_t alpha) {
  s.image.cell = std::clamp(cell, 0, std::max(s.image.cell_count, 1) - 1);
  s.image.alpha = std::clamp(alpha, 0, 255);
}

// A picture in the 24-bit one-surface layout (alpha pictures rejoined,
// palette pictures converted).
Surface Picture24Bit(const ImageRecord& r) {
  Surface whole = Picture24(r);
  if (whole.bits == 24) return whole;
  Surface out;
  out.Create(whole.width, whole.height);
  CopyToRgb(whole, 0, 0, whole.width, whole.height, out, 0, 0);
  return out;
}

// Copies the top left part common to both, unscaled: a 640x480 picture into a 320x600 target fills
// 320x480, and the rest of the target keeps its content. A missing picture returns before the
// target is looked at, so it brings no complaint.
void BlitTo(TvlDrawTarget* target, const ImageRecord& r) {
  if (!r.has_surface) return;
  if (!SaneTarget(target)) {
    Complain("BltSpriteTo/BltBGTo: the target does not describe a usable buffer (width, height, stride, pixels)");
    return;
  }
  const Surface pic = Picture24Bit(r);
  const int w = std::min(pic.width, target->width), h = std::min(pic.height, target->height);
  for (int y = 0; y < h; ++y)
    std::memcpy(target->pixels + static_cast<size_t>(y) * target->stride, pic.Row(y), static_cast<size_t>(w) * 3);
}

// ---------------------------------------------------------------- exports

void PresentRect(void* host, int32_t x, int32_t y, int32_t w, int32_t h) {
  Safely([&](Engine& e) {
    // The handle carries the engine it was lent for; a call made while another engine is current
    // is ignored.
    if (&e != host) return;
    // The sums are made in 64 bits because x + w may pass the int32 range. On a 640 wide screen, x
    // = -10 with w = 50 gives x0 = 0 and x1 = 40, so 40 columns are presented.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, e.screen_width);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, e.screen_height);
    // Also ends calls with a zero or negative width or height, not just those wholly off the
    // screen.
    if (x0 >= x1 || y0 >= y1) return;
    e.host->Present(Display(e), Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                     static_cast<int>(y1 - y0)});
  });
}

int32_t DoEvents(Engine& e) {
  PumpNoSleep(e);
  return e.walker.leave_flag ? 1 : 0;
}

// The fallback is 1, the same answer as for leaving: a plug-in loop that stops on nonzero also
// stops after a kept error, and the error can then be raised.
int32_t DoEventsFrom(void* host) {
  return Safely(1, [&](Engine& e) { return &e == host ? DoEvents(e) : 1; });
}

// The handle is a slot inside the engine's plug-in record: the plug-in must not free it, and each
// further call refreshes the same slot. The callbacks are set here because LendTarget fills in
// only size, stride and pixels.
TvlDrawTarget* ExGetWindow() {
  return Safely<TvlDrawTarget*>(nullptr, [](Engine& e) {
    TvlDrawTarget* t = LendTarget(e.plugins.window, Display(e));
    t->present = PresentRect;
    t->do_events = DoEventsFrom;
    t->host = &e;
    return t;
  });
}

// Either pointer may be null. If Safely skips the body, the caller's variables keep their old
// values.
void ExGetWindowSize(int32_t* width, int32_t* height) {
  Safely([&](Engine& e) {
    if (width) *width = e.screen_width;
    if (height) *height = e.screen_height;
  });
}

// Lends the same display surface as ExGetWindow but through a slot of its own, and sets no
// callbacks on it.
TvlDrawTarget* ExGetDestDC() {
  return Safely<TvlDrawTarget*>(nullptr, [](Engine& e) { return LendTarget(e.plugins.dest, Display(e)); });
}

TvlDrawTarget* ExGetSrcDC() {
  return Safely<TvlDrawTarget*>(nullptr, [](Engine& e) {
    // Must come before the lending, which copies the scene's size and pixel pointer as they are at
    // that moment.
    EnsureScreen(e);
    return LendTarget(e.plugins.source, e.graphics.scene);
  });
}

void ExRefreshWindow() {
  Safely([](Engine& e) { e.host->Present(Display(e), Rect{0, 0, e.screen_width, e.screen_height}); });
}

int32_t ExDoEvents() { return Safely(1, [](Engine& e) { return DoEvents(e); }); }

void ExGetFontType(char* name, int32_t* /*index*/) {
  Safely([&](Engine& e) {
    if (!name) return;
    const TextWindowSettings& w = e.text.window;
    const std::string& face = w.current_face.empty() ? w.default_face : w.current_face;
    // At most TVL_FACE_NAME_MAX bytes with the zero, never half a character.
    size_t n = 0;
    // Counts whole characters. A lead byte with a byte after it takes 2; a lone lead byte at the
    // very end takes 1. With room for one more byte, a two-byte character is left out entirely.
    while (n < face.size()) {
      const size_t step = IsLeadByte(static_cast<uint8_t>(face[n]), e.code_page) && n + 1 < face.size() ? 2 : 1;
      if (n + step > TVL_FACE_NAME_MAX - 1) break;
      n += step;
    }
    std::memcpy(name, face.data(), n);
    name[n] = '\0';
    // The engine has no font menu list to find the face in: index stays.
  });
}

void ExDrawClear() {
  Safely([](Engine& e) { Display(e).Fill(0); });
}

// Packs the colour as 0xRRGGBB after clamping each part: 300, 128, -5 becomes 255, 128, 0, which
// is 0xFF8000.
void ExDrawFill(int32_t r, int32_t g, int32_t b) {
  Safely([&](Engine& e) {
    const uint32_t rgb = uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
                         uint32_t(std::clamp(b, 0, 255));
    Display(e).Fill(rgb);
  });
}

void ExDrawBG() {
  Safely([](Engine& e) {
    const ImageRecord& bg = e.graphics.background;
    if (!bg.has_surface) return;
    const Surface pic = Picture24Bit(bg);
    Surface& d = Display(e);
    CopyToRgb(pic, 0, 0, pic.width, pic.height, d, 0, 0);
  });
}

void ExDrawBG2(int32_t x, int32_t y, int32_t scale_x, int32_t scale_y, int32_t rotation) {
  Safely([&](Engine& e) {
    ImageRecord& bg = e.graphics.background;
    if (!bg.has_surface) return;
    if (!e.plugins.transformed_draw) {
      Complain("DrawBG2: this build has no scaled and rotated drawing; nothing drawn");
      return;
    }
    // The whole picture is drawn as one opaque cell. These settings are written to the background
    // record itself and are not put back afterwards.
    bg.trans_mode = kTransCopy;
    bg.cell_count = 1;
    bg.cell = 0;
    bg.alpha = 255;
    e.plugins.transformed_draw(e, bg, Display(e), x, y, scale_x, scale_y, rotation);
  });
}

void ExDrawSP(int32_t k, int32_t cell, int32_t alpha, int32_t x, int32_t y) {
  Safely([&](Engine& e) {
    Sprite* s = SpriteAt(e, k);
    if (!s) return;
    SetCellAndAlpha(*s, cell, alpha);
    DrawImage(e, s->image, Display(e), nullptr, x, y);
  });
}

void ExDrawSP2(int32_t k, int32_t cell, int32_t alpha, int32_t x, int32_t y, int32_t scale_x, int32_t scale_y,
               int32_t rotation) {
  Safely([&](Engine& e) {
    Sprite* s = SpriteAt(e, k);
    if (!s) return;
    // Only the alpha is put back after the draw; the chosen cell stays on the sprite.
    const int32_t old_alpha = s->image.alpha;
    SetCellAndAlpha(*s, cell, alpha);
    if (e.plugins.transformed_draw)
      e.plugins.transformed_draw(e, s->image, Display(e), x, y, scale_x, scale_y, rotation);
    else
      Complain("DrawSP2: this build has no scaled and rotated drawing; nothing drawn");
    s->image.alpha = old_alpha;
  });
}

void ExRenderSprite(int32_t k, int32_t cell, int32_t x, int32_t y, int32_t alpha) {
  Safely([&](Engine& e) {
    Sprite* s = SpriteAt(e, k);
    if (!s) return;
    s->image.cell = cell;
    s->image.alpha = alpha;
    EnsureScreen(e);
    // The clip rectangle is inclusive, hence the - 1: x = 100 with a 64 wide cell ends at 163. The
    // sum is made in 64 bits and then capped, so a large x cannot wrap to a negative edge.
    const int64_t r = int64_t{x} + CellWidth(s->image) - 1, b = int64_t{y} + s->image.height() - 1;
    const DirtyRect clip{x, y, static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX)),
                         static_cast<int32_t>(std::min<int64_t>(b, INT32_MAX))};
    DrawImage(e, s->image, e.graphics.scene, &clip, x, y);
  });
}

void ExBltSpriteTo(TvlDrawTarget* target, int32_t k) {
  Safely([&](Engine& e) {
    if (Sprite* s = SpriteAt(e, k)) BlitTo(target, s->image);
  });
}

void ExBltBGTo(TvlDrawTarget* target) {
  Safely([&](Engine& e) { BlitTo(target, e.graphics.background); });
}

// A missing sprite gives zeros throughout, while a present one reports at least 1 cell, so a
// result of 0 tells the two apart.
int32_t ExGetSpriteData(int32_t k, int32_t* cell_width, int32_t* height, int32_t* cells) {
  return Safely(0, [&](Engine& e) -> int32_t {
    Sprite* s = SpriteAt(e, k);
    const int32_t count = s ? std::max(s->image.cell_count, 1) : 0;
    if (cell_width) *cell_width = s ? CellWidth(s->image) : 0;
    if (height) *height = s ? s->image.height() : 0;
    if (cells) *cells = count;
    return count;
  });
}

// The record is cleared before the engine check, so after a failure, even without an engine, it
// holds no stale pointer. On success the pixels belong to the plug-in until ExFreeDIB; blocks
// never released are freed with the plug-in record.
int32_t ExAllocDIB(TvlDib* dib, const char* spec) {
  if (dib) *dib = TvlDib{};
  return Safely(0, [&](Engine& e) -> int32_t {
    if (!dib || !spec) return 0;
    ImageRecord r;
    InitImage(r);
    // A missing file gives an empty picture, not an error.
    struct Quiet {
      bool& flag;
      bool old;
      ~Quiet() { flag = old; }
    } quiet{e.settings.no_load_error, e.settings.no_load_error};
    // Set only after quiet has saved the old value; its destructor restores that on each way out,
    // including an exception from LoadImage.
    e.settings.no_load_error = true;
    LoadImage(e, r, spec);
    if (!r.has_surface) return 0;
    const Surface pic = Picture24Bit(r);
    if (pic.width <= 0 || pic.height <= 0) return 0;
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and gets 16, a width of 4
    // needs 12 and stays at 12.
    const size_t stride = (static_cast<size_t>(pic.width) * 3 + 3) & ~size_t{3};
    auto* pixels = static_cast<uint8_t*>(std::malloc(stride * pic.height));
    if (!pixels) return 0;
    for (int y = 0; y < pic.height; ++y) {
      uint8_t* row = pixels + stride * static_cast<size_t>(pic.height - 1 - y);  // bottom-up
      std::memcpy(row, pic.Row(y), static_cast<size_t>(pic.width) * 3);
      std::memset(row + pic.width * 3, 0, stride - static_cast<size_t>(pic.width) * 3);
    }
    // Recording the block is what lets ExFreeDIB recognise it and the record's destructor release
    // it.
    e.plugins.dibs.insert(pixels);
    dib->width = pic.width;
    dib->height = pic.height;
    dib->palette_count = 0;
    dib->pixels = pixels;
    return 1;
  });
}

// Frees only blocks found in the set. A second call with the same record returns quietly, since
// the first one cleared it; a call through a copy of the record is refused, since the block is no
// longer listed.
void ExFreeDIB(TvlDib* dib) {
  Safely([&](Engine& e) {
    if (!dib || !dib->pixels) return;
    auto it = e.plugins.dibs.find(dib->pixels);
    if (it == e.plugins.dibs.end()) {
      Complain("FreeDIB: the picture was not handed out by AllocDIB (or was freed already); left alone");
      return;
    }
    e.plugins.dibs.erase(it);
    std::free(dib->pixels);
    *dib = TvlDib{};
  });
}

int32_t ExTVAGetFile(const char* name, char* archive_path, uint32_t* offset, uint32_t* size) {
  return Safely(0, [&](Engine& e) -> int32_t {
    if (!name) return 0;
    std::string path;
    uint32_t off = 0, n = 0;
    if (!TVAGetFile(e, name, &path, &off, &n)) return 0;
    // The + 1 counts the closing zero. The outputs are written only after this test, so a failed
    // call changes none of them.
    if (path.size() + 1 > TVL_ARCHIVE_PATH_MAX) return 0;  // never a cut path
    if (archive_path) std::memcpy(archive_path, path.c_str(), path.size() + 1);
    if (offset) *offset = off;
    if (size) *size = n;
    return 1;
  });
}

int32_t ExSetLayerHidden(int32_t layer, int32_t hidden) {
  return Safely(0, [&](Engine& e) -> int32_t {
    if (layer < 0 || layer >= kLayerCount) return 0;
    // Only recorded here: DrawLayer heeds it while a transition runs. Binding the layer again
    // resets the slot and so clears it.
    e.plugins.layers[static_cast<size_t>(layer)].hidden = hidden != 0;
    return 1;
  });
}

uint32_t ExGetTicks() {
  return Safely(0u, [](Engine& e) { return e.clock().NowMs(); });
}

void ExSleep(uint32_t ms) {
  // One call waits 10 seconds at most: a request for 60000 ms sleeps 10000.
  Safely([&](Engine& e) { e.clock().SleepMs(std::min<uint32_t>(ms, 10000)); });
}

}  // namespace

void FillExportTable(TvlExports* t) {
  *t = TvlExports{};
  // A nonzero size is also how PluginExports knows that the table has been filled.
  t->size = sizeof(TvlExports);
  t->version = TVL_EXPORTS_VERSION;
  t->TvlnGetWindow = ExGetWindow;
  t->TvlnGetWindowSize = ExGetWindowSize;
  t->TvlnGetDestDC = ExGetDestDC;
  t->TvlnGetSrcDC = ExGetSrcDC;
  t->TvlnRefreshWindow = ExRefreshWindow;
  t->TvlnDoEvents = ExDoEvents;
  t->TvlnGetFontType = ExGetFontType;
  t->DrawClear = ExDrawClear;
  t->DrawFill = ExDrawFill;
  t->DrawBG = ExDrawBG;
  t->DrawBG2 = ExDrawBG2;
  t->DrawSP = ExDrawSP;
  t->DrawSP2 = ExDrawSP2;
  t->RenderSprite = ExRenderSprite;
  t->BltSpriteTo = ExBltSpriteTo;
  t->BltBGTo = ExBltBGTo;
  t->GetSpriteData = ExGetSpriteData;
  t->AllocDIB = ExAllocDIB;
  t->FreeDIB = ExFreeDIB;
  t->TVAGetFile = ExTVAGetFile;
  t->TvlnSetLayerHidden = ExSetLayerHidden;
  t->TvlnGetTicks = ExGetTicks;
  t->TvlnSleep = ExSleep;
}


}  // namespace tvl
