#include "graphics/transition.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TVL_X86 1
#endif

#include "archive/archive.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/image.h"
#include "plugin/plugins.h"
#include "plugin/torvellan_plugin.h"
#include "text/click_wait.h"

namespace tvl {

// ------------------------------------------------------------- cross-fade

namespace {

// Bytes from, from + 2, ... of a row; the other bytes come from prev
// (which may be out itself).
void CrossFadeRowScalar(uint8_t* out, const uint8_t* prev, const uint8_t* fresh, const uint8_t* old, int from, int n,
                        int level) {
  if (prev != out)
    for (int i = from ^ 1; i < n; i += 2) out[i] = prev[i];
  const uint8_t* ta = BlendRow(static_cast<uint8_t>(level));
  const uint8_t* tb = BlendRow(static_cast<uint8_t>(255 - level));
  for (int i = from; i < n; i += 2) out[i] = static_cast<uint8_t>(ta[fresh[i]] + tb[old[i]]);
}

// The vector loops treat a row as 16-bit words: the bytes to change are the
// low (phase 0) or high (phase 1) byte of each word. For a byte v and a
// level a of 1 to 254, floor(a * v / 255) = (v * c) >> 16 with
// c = ceil(a * 65536 / 255): the error c adds stays below v / 65536 <
// 1 / 255, less than the distance of a * v / 255 to the next integer. So
// every term is the blend table's entry. Levels 255 and 0 (where one c
// would be 65536) take the new or the old byte itself.
enum FadeMode { kBlend, kTakeNew, kTakeOld };
uint16_t Multiplier(int level) { return static_cast<uint16_t>((level * 65536 + 254) / 255); }

#if TVL_X86
template <int Phase, int Mode>
void CrossFadeRowSse2(uint8_t* out, const uint8_t* prev, const uint8_t* fresh, const uint8_t* old, int n, int level) {
  const __m128i ca = _mm_set1_epi16(static_cast<int16_t>(Multiplier(level)));
  const __m128i cb = _mm_set1_epi16(static_cast<int16_t>(Multiplier(255 - level)));
  const __m128i low = _mm_set1_epi16(0x00ff);
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i nw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + k));
    const __m128i ow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + k));
    const __m128i cw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + k));
    const __m128i nn = Phase == 0 ? _mm_and_si128(nw, low) : _mm_srli_epi16(nw, 8);
    const __m128i oo = Phase == 0 ? _mm_and_si128(ow, low) : _mm_srli_epi16(ow, 8);
    const __m128i r =
        Mode == kTakeNew ? nn : Mode == kTakeOld ? oo : _mm_add_epi16(_mm_mulhi_epu16(nn, ca), _mm_mulhi_epu16(oo, cb));
    const __m128i res = Phase == 0 ? _mm_or_si128(_mm_andnot_si128(low, cw), r)
                                   : _mm_or_si128(_mm_and_si128(cw, low), _mm_slli_epi16(r, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), res);
  }
  CrossFadeRowScalar(out + k, prev + k, fresh + k, old + k, Phase, n - k, level);
}

template <int Phase, int Mode>
__attribute__((target("avx2"))) void CrossFadeRowAvx2(uint8_t* out, const uint8_t* prev, const uint8_t* fresh,
                                                      const uint8_t* old, int n, int level) {
  const __m256i ca = _mm256_set1_epi16(static_cast<int16_t>(Multiplier(level)));
  const __m256i cb = _mm256_set1_epi16(static_cast<int16_t>(Multiplier(255 - level)));
  const __m256i low = _mm256_set1_epi16(0x00ff);
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i nw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fresh + k));
    const __m256i ow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + k));
    const __m256i cw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + k));
    const __m256i nn = Phase == 0 ? _mm256_and_si256(nw, low) : _mm256_srli_epi16(nw, 8);
    const __m256i oo = Phase == 0 ? _mm256_and_si256(ow, low) : _mm256_srli_epi16(ow, 8);
    const __m256i r = Mode == kTakeNew   ? nn
                      : Mode == kTakeOld ? oo
                                         : _mm256_add_epi16(_mm256_mulhi_epu16(nn, ca), _mm256_mulhi_epu16(oo, cb));
    const __m256i res = Phase == 0 ? _mm256_or_si256(_mm256_andnot_si256(low, cw), r)
                                   : _mm256_or_si256(_mm256_and_si256(cw, low), _mm256_slli_epi16(r, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), res);
  }
  // The upper halves must be clean before plain SSE code runs (the compiler
  // leaves them dirty on the tail call).
  _mm256_zeroupper();
  CrossFadeRowSse2<Phase, Mode>(out + k, prev + k, fresh + k, old + k, n - k, level);
}
#endif

using CrossFadeRowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int, int);

template <int Phase, int Mode>
struct PlainRow {
  static void Run(uint8_t* out, const uint8_t* prev, const uint8_t* fresh, const uint8_t* old, int n, int level) {
    CrossFadeRowScalar(out, prev, fresh, old, Phase, n, level);
  }
};
#if TVL_X86
template <int Phase, int Mode>
struct Sse2Row {
  static void Run(uint8_t* out, const uint8_t* prev, const uint8_t* fresh, const uint8_t* old, int n, int level) {
    CrossFadeRowSse2<Phase, Mode>(out, prev, fresh, old, n, level);
  }
};
template <int Phase, int Mode>
struct Avx2Row {
  static void Run(uint8_t* out, const uint8_t* prev, const uint8_t* fresh, const uint8_t* old, int n, int level) {
    CrossFadeRowAvx2<Phase, Mode>(out, prev, fresh, old, n, level);
  }
};
#endif

template <template <int, int> class Kernel>
CrossFadeRowFn Pick(int phase, int mode) {
  static constexpr CrossFadeRowFn kRows[2][3] = {
      {Kernel<0, kBlend>::Run, Kernel<0, kTakeNew>::Run, Kernel<0, kTakeOld>::Run},
      {Kernel<1, kBlend>::Run, Kernel<1, kTakeNew>::Run, Kernel<1, kTakeOld>::Run}};
  return kRows[phase][mode];
}

CrossFadeRowFn PickRow(CrossFadeKernel kernel, int phase, int mode) {
#if TVL_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (kernel == CrossFadeKernel::Best) kernel = avx2 ? CrossFadeKernel::Avx2 : CrossFadeKernel::Sse2;
  if (kernel == CrossFadeKernel::Avx2 && !avx2) kernel = CrossFadeKernel::Sse2;
  if (kernel == CrossFadeKernel::Avx2) return Pick<Avx2Row>(phase, mode);
  if (kernel == CrossFadeKernel::Sse2) return Pick<Sse2Row>(phase, mode);
#endif
  return Pick<PlainRow>(phase, mode);
}

}  // namespace

void CrossFadeFrame(Surface& out, const Surface& fresh, const Surface& old, const Rect& area, int level, int phase,
                    CrossFadeKernel kernel) {
  CrossFadeFrameFrom(out, out, fresh, old, area, level, phase, kernel);
}

void CrossFadeFrameFrom(Surface& out, const Surface& prev, const Surface& fresh, const Surface& old, const Rect& area,
                        int level, int phase, CrossFadeKernel kernel) {
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min({area.x + area.w, out.width, prev.width, fresh.width, old.width});
  const int y1 = std::min({area.y + area.h, out.height, prev.height, fresh.height, old.height});
  if (x0 >= x1 || y0 >= y1 || out.bits != 24 || prev.bits != 24 || fresh.bits != 24 || old.bits != 24) return;
  level = std::clamp(level, 0, 255);
  const CrossFadeRowFn row = PickRow(kernel, phase & 1, level == 255 ? kTakeNew : level == 0 ? kTakeOld : kBlend);
  const int n = (x1 - x0) * 3;
  const bool in_place = &out == &prev;
  for (int y = y0; y < y1; ++y) {
    uint8_t* o = out.Row(y) + x0 * 3;
    row(o, in_place ? o : prev.Row(y) + x0 * 3, fresh.Row(y) + x0 * 3, old.Row(y) + x0 * 3, n, level);
  }
}

// ------------------------------------------------------------ transitions

namespace {

void Fit(Surface& s, int w, int h) {
  if (s.width != w || s.height != h || s.bits != 24) s.Create(w, h);
}

void CopyArea(Surface& dst, const Surface& src, const Rect& a) {
  if (&dst == &src) return;
  if (a.x == 0 && a.y == 0 && a.w == dst.width && a.h == dst.height && dst.CopyWholeFrom(src)) return;
  for (int y = a.y; y < a.y + a.h; ++y)
    std::memcpy(dst.Row(y) + a.x * 3, src.Row(y) + a.x * 3, static_cast<size_t>(a.w) * 3);
}

void Show(Engine& e, const Surface& s, const Rect& a) {
  if (e.host) e.host->Present(s, a);
}

uint32_t ClampMs(int64_t ms) { return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX)); }

// Ends a frame of fixed length f: one window message, then the rest of f.
void EndFrame(Engine& e, uint32_t start, int64_t f) {
  PumpNoSleep(e);
  const uint32_t spent = e.clock().NowMs() - start;
  if (f > 0 && spent < ClampMs(f)) e.clock().SleepMs(ClampMs(f) - spent);
}

// The frame time of the level-stepping types: one window message, then the
// ms since the frame began. (The correction for coarse system timers does
// not apply: the engine clock has a 1 ms resolution.)
uint32_t SpentAfterMessage(Engine& e, uint32_t start) {
  PumpNoSleep(e);
  return e.clock().NowMs() - start;
}

// The scratch surface as a copy of what the window shows.
Surface& WindowMirror(Engine& e) {
  Surface& s = e.graphics.scratch;
  if (!e.host || !e.host->WindowPicture(&s) || s.width != e.screen_width || s.height != e.screen_height ||
      s.bits != 24)
    s = e.display;
  return s;
}

Rect WholeScreen(const Engine& e) { return Rect{0, 0, e.screen_width, e.screen_height}; }

// Types 2-5: one-pixel lines 16 apart, 16 frames.
void Blinds(Engine& e, const Rect& a, int32_t duration, bool columns, bool reverse) {
  Surface& win = WindowMirror(e);
  const Surface& scene = e.graphics.scene;
  const int64_t f = duration / 16;
  for (int k = 0; k < 16; ++k) {
    const int i = reverse ? 15 - k : k;
    const uint32_t start = e.clock().NowMs();
    if (columns) {
      for (int x = a.x + i; x < a.x + a.w; x += 16)
        for (int y = a.y; y < a.y + a.h; ++y) std::memcpy(win.Row(y) + x * 3, scene.Row(y) + x * 3, 3);
    } else {
      for (int y = a.y + i; y < a.y + a.h; y += 16)
        std::memcpy(win.Row(y) + a.x * 3, scene.Row(y) + a.x * 3, static_cast<size_t>(a.w) * 3);
    }
    Show(e, win, a);
    EndFrame(e, start, f);
  }
}

// Types 6-9: 24 lines 23 apart per frame, the band moving by 24.
void Sweep(Engine& e, const Rect& a, int32_t duration, bool columns, bool reverse) {
  Surface& win = WindowMirror(e);
  const Surface& scene = e.graphics.scene;
  const int64_t W = e.screen_width, H = e.screen_height;
  const int64_t last = columns ? W * 1170 / 640 - 1 : H * 1010 / 480 - 1;
  const int64_t f = columns ? (W * duration / 640) / 48 : (H * duration / 480) / 42;
  const int64_t lo = columns ? a.x : a.y;
  const int64_t hi = lo + (columns ? a.w : a.h) - 1;
  auto frame = [&](int64_t s) {
    const uint32_t start = e.clock().NowMs();
    for (int k = 0; k < 24; ++k) {
      const int64_t v = s - 23 * k;
      if (v < lo || v > hi) continue;
      const int line = static_cast<int>(v);
      if (columns) {
        for (int y = a.y; y < a.y + a.h; ++y) std::memcpy(win.Row(y) + line * 3, scene.Row(y) + line * 3, 3);
      } else {
        std::memcpy(win.Row(line) + a.x * 3, scene.Row(line) + a.x * 3, static_cast<size_t>(a.w) * 3);
      }
    }
    Show(e, win, a);
    EndFrame(e, start, f);
  };
  if (!reverse)
    for (int64_t s = 0; s <= last; s += 24) frame(s);
  else
    for (int64_t s = last; s >= 0; s -= 24) frame(s);
}

// A cross-fade frame drawn on demand: the bytes of `phase` at `level`, the
// others at `prev_level` (before the second frame: the old picture's own).
// The pictures are kept as shared copies, so a write to either one while
// the fade runs shows as a new block (Unchanged turns false).
class CrossFadeSource final : public Host::FrameSource {
 public:
  CrossFadeSource(const Surface& fresh, const Surface& old, const Rect& a) : fresh_(fresh), old_(old), a_(a) {}
  void Set(int level, int phase, int prev_level) {
    level_ = level;
    phase_ = phase;
    prev_level_ = prev_level;
  }
  bool Unchanged(const Surface& fresh, const Surface& old) const { return Same(fresh, fresh_) && Same(old, old_); }
  void DrawFrame(Surface* out) override {
    Fit(*out, old_.width, old_.height);
    if (prev_level_ < 0) {
      CrossFadeFrameFrom(*out, old_, fresh_, old_, a_, level_, phase_);
    } else {
      CrossFadeFrameFrom(*out, old_, fresh_, old_, a_, prev_level_, phase_ ^ 1);
      CrossFadeFrame(*out, fresh_, old_, a_, level_, phase_);
    }
  }

 private:
  static bool Same(const Surface& live, const Surface& kept) {
    return live.pixels.data() == kept.pixels.data() && live.width == kept.width && live.height == kept.height &&
           live.stride == kept.stride && live.bits == kept.bits;
  }
  const Surface fresh_, old_;
  const Rect a_;
  int level_ = 0, phase_ = 0, prev_level_ = -1;
};

// Type 10. Without a duration the closing step shows the scene at once.
void CrossFade(Engine& e, const Rect& a, int32_t duration) {
  if (duration <= 0) return;
  GraphicsState& g = e.graphics;
  // A host that draws frames only when they are looked at (headless) gets
  // each frame as a source; frames nobody sees are never blended. Should a
  // window message change either picture, the frames are drawn from then on.
  std::unique_ptr<CrossFadeSource> lazy;
  if (e.host && e.host->DefersFrames()) lazy = std::make_unique<CrossFadeSource>(g.scene, e.display, a);
  struct Settle {
    Engine& e;
    std::unique_ptr<CrossFadeSource>& lazy;
    ~Settle() {
      if (lazy) {
        e.host->ResolveDeferred();
        lazy.reset();  // lets go of the pictures before the closing step writes the display
      }
    }
  } settle{e, lazy};
  // Each frame is drawn into the surface the window did not get last time,
  // from the one it got: a window host that keeps the presented frame
  // shares it instead of copying, and the next frame never has to copy it
  // back out first.
  Surface* prev = &g.scratch;
  Surface* out = &g.scratch2;
  if (!lazy) {
    Fit(*prev, e.screen_width, e.screen_height);
    Fit(*out, e.screen_width, e.screen_height);
    CopyArea(*prev, e.display, a);
  }
  const int32_t q = duration / 256;
  int level = 1, phase = 1, prev_level = -1;
  for (;;) {
    const uint32_t start = e.clock().NowMs();
    if (lazy && !lazy->Unchanged(g.scene, e.display)) {
      // The frame shown last, drawn from the pictures it was made of, is
      // where the drawn frames go on from.
      e.host->ResolveDeferred();
      Fit(*prev, e.screen_width, e.screen_height);
      Fit(*out, e.screen_width, e.screen_height);
      lazy->DrawFrame(prev);
      lazy.reset();
    }
    if (lazy) {
      lazy->Set(level, phase, prev_level);
      e.host->PresentDeferred(lazy.get(), a);
    } else {
      CrossFadeFrameFrom(*out, *prev, g.scene, e.display, a, level, phase);
      Show(e, *out, a);
      std::swap(prev, out);
    }
    if (level == 255) break;
    const uint32_t spent = SpentAfterMessage(e, start);
    int64_t step = int64_t{spent} * 256 / duration;
    if (step < 1) {
      step = 1;
      if (spent < static_cast<uint32_t>(q)) e.clock().SleepMs(static_cast<uint32_t>(q) - spent);
    }
    prev_level = level;
    level = static_cast<int>(std::min<int64_t>(255, level + step));
    phase ^= 1;
  }
}

// Types 11-14: the window picture moves by 8 columns or 6 rows a frame and
// the scene comes in at the uncovered edge.
void Push(Engine& e, int32_t duration, bool horizontal, bool forward) {
  Surface& win = WindowMirror(e);
  const Surface& scene = e.graphics.scene;
  const int W = e.screen_width, H = e.screen_height;
  const Rect all = WholeScreen(e);
  if (horizontal) {
    const int64_t f = (int64_t{W} * duration / 640) / 80;
    auto frame = [&](int x, bool right) {
      const uint32_t start = e.clock().NowMs();
      for (int y = 0; y < H; ++y) {
        uint8_t* row = win.Row(y);
        if (right) {
          std::memmove(row + 24, row, static_cast<size_t>(W - 8) * 3);
          std::memcpy(row, scene.Row(y) + x * 3, 24);
        } else {
          std::memmove(row, row + 24, static_cast<size_t>(W - 8) * 3);
          std::memcpy(row + (W - 8) * 3, scene.Row(y) + x * 3, 24);
        }
      }
      Show(e, win, all);
      EndFrame(e, start, f);
    };
    if (forward)
      for (int x = W - 8; x >= 0; x -= 8) frame(x, true);
    else
      for (int x = 0; x < W - 7; x += 8) frame(x, false);
    return;
  }
  const int64_t f = (int64_t{H} * duration / 480) / 80;
  const size_t stride = static_cast<size_t>(win.stride);
  auto frame = [&](int y, bool down) {
    const uint32_t start = e.clock().NowMs();
    uint8_t* p = win.pixels.data();
    if (down) {
      std::memmove(p + 6 * stride, p, static_cast<size_t>(H - 6) * stride);
      for (int k = 0; k < 6; ++k) std::memcpy(win.Row(k), scene.Row(y + k), stride);
    } else {
      std::memmove(p, p + 6 * stride, static_cast<size_t>(H - 6) * stride);
      for (int k = 0; k < 6; ++k) std::memcpy(win.Row(H - 6 + k), scene.Row(y + k), stride);
    }
    Show(e, win, all);
    EndFrame(e, start, f);
  };
  if (forward)
    for (int y = H - 6; y >= 0; y -= 6) frame(y, true);
  else
    for (int y = 0; y <= H - 6; y += 6) frame(y, false);
}

// The mask of types 15 and 18: the first cell of the picture repeated over
// the scratch surface from (0, 0). A mask that did not load leaves 0 (every
// pixel turns at once).
void TileMask(Engine& e, std::string_view spec) {
  Surface& out = e.graphics.scratch;
  Fit(out, e.screen_width, e.screen_height);
  std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0});
  ImageRecord mask;
  LoadImage(e, mask, spec);
  JoinAlphaLayout(mask);  // the whole picture is the mask
  mask.trans_mode = kTransCopy;
  const int cw = CellWidth(mask), ch = mask.height();
  if (!mask.has_surface || cw <= 0 || ch <= 0) return;
  for (int ty = 0; ty < out.height; ty += ch)
    for (int tx = 0; tx < out.width; tx += cw) CopyToRgb(mask.surface, 0, 0, cw, ch, out, tx, ty);
}

// Type 15: pixels whose mask is at most the level are copied; the level
// advances by the time spent.
void MaskWipe(Engine& e, const Rect& a, int32_t duration, std::string_view mask) {
  TileMask(e, mask);
  Surface& m = e.graphics.scratch;
  const Surface& scene = e.graphics.scene;
  Surface& d = e.display;
  const int64_t q = duration / 256;
  int64_t level = 1;
  do {
    const uint32_t start = e.clock().NowMs();
    for (int y = a.y; y < a.y + a.h; ++y) {
      uint8_t* mp = m.Row(y);
      uint8_t* dp = d.Row(y);
      const uint8_t* sp = scene.Row(y);
      for (int x = a.x; x < a.x + a.w; ++x) {
        if (mp[x * 3] > level) continue;
        std::memcpy(dp + x * 3, sp + x * 3, 3);
        mp[x * 3] = 255;
      }
    }
    Show(e, d, a);
    const uint32_t spent = SpentAfterMessage(e, start);
    int64_t step = spent / std::max<int64_t>(1, q);
    if (step < 1) {
      step = 1;
      if (spent < q) e.clock().SleepMs(ClampMs(q - spent));
    }
    level += step;
  } while (level < 255);
}

// Type 18: each pixel fades over 255 level units once the level passes its
// mask value.
void SoftMaskWipe(Engine& e, const Rect& a, int32_t duration, std::string_view mask) {
  if (duration <= 0) return;
  TileMask(e, mask);
  const Surface& m = e.graphics.scratch;
  const Surface& scene = e.graphics.scene;
  Surface& d = e.display;
  const Surface old = d;
  const int W = e.screen_width;
  std::vector<uint8_t> done(static_cast<size_t>(W) * e.screen_height, 0);
  const bool whole = a.x == 0 && a.y == 0 && a.w == W && a.h == e.screen_height;
  const int64_t q = duration / 512;
  int64_t level = 1;
  do {
    const uint32_t start = e.clock().NowMs();
    for (int y = a.y; y < a.y + a.h; ++y) {
      const uint8_t* mp = m.Row(y);
      const uint8_t* sp = scene.Row(y);
      const uint8_t* op = old.Row(y);
      uint8_t* dp = d.Row(y);
      uint8_t* fin = done.data() + static_cast<size_t>(y) * W;
      for (int x = a.x; x < a.x + a.w; ++x) {
        if (fin[x]) continue;
        const int64_t dl = level - mp[x * 3];
        if (dl >= 255) {
          std::memcpy(dp + x * 3, sp + x * 3, 3);
          fin[x] = 1;
        } else if (dl > 0 || (!whole && dl == 0)) {
          const uint8_t* tn = BlendRow(static_cast<uint8_t>(dl));
          const uint8_t* to = BlendRow(static_cast<uint8_t>(255 - dl));
          for (int c = 0; c < 3; ++c) dp[x * 3 + c] = static_cast<uint8_t>(tn[sp[x * 3 + c]] + to[op[x * 3 + c]]);
        }
      }
    }
    Show(e, d, a);
    const uint32_t spent = SpentAfterMessage(e, start);
    int64_t step = int64_t{spent} * 512 / duration;
    if (step < 1) {
      step = 1;
      if (spent < q) e.clock().SleepMs(ClampMs(q - spent));
    }
    level += step;
  } while (level < 512);
}

// Blocks of b x b pixels laid out from the bottom-left corner, each filled
// with the colour of its bottom-left pixel in src.
void MosaicFrame(Surface& d, const Surface& src, int b) {
  const int W = d.width;
  for (int bottom = d.height - 1; bottom >= 0; bottom -= b) {
    const int top = std::max(0, bottom - b + 1);
    for (int x0 = 0; x0 < W; x0 += b) {
      const int x1 = std::min(W, x0 + b);
      const uint8_t* c = src.Row(bottom) + x0 * 3;
      for (int y = top; y <= bottom; ++y) {
        uint8_t* p = d.Row(y) + x0 * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
          p[0] = c[0];
          p[1] = c[1];
          p[2] = c[2];
        }
      }
    }
  }
}

// Types 16 (the old picture breaks up) and 17 (the new one forms).
void Mosaic(Engine& e, int32_t duration, bool in) {
  GraphicsState& g = e.graphics;
  const int W = e.screen_width;
  const int largest = W >= 640 ? 160 : 80;
  const int64_t f = W >= 640 ? duration / 10 : int64_t{duration / 10} * 2;
  if (!in) g.scratch = e.display;
  const Surface& src = in ? g.scene : g.scratch;
  auto frame = [&](int b) {
    const uint32_t start = e.clock().NowMs();
    MosaicFrame(e.display, src, b);
    Show(e, e.display, WholeScreen(e));
    EndFrame(e, start, f);
  };
  if (in)
    for (int b = largest; b >= 5; b /= 2) frame(b);
  else
    for (int b = 5; b <= largest; b *= 2) frame(b);
}

// Type 90: the old picture stays for the duration.
void Hold(Engine& e, int32_t duration) {
  e.graphics.scratch = e.display;
  const int64_t f = duration / 10;
  for (int k = 0; k < 10; ++k) {
    const uint32_t start = e.clock().NowMs();
    for (int i = 0; i < e.screen_height && PumpNoSleep(e); ++i) {
    }
    Show(e, e.display, WholeScreen(e));
    const uint32_t spent = e.clock().NowMs() - start;
    if (f > 0 && spent < ClampMs(f)) e.clock().SleepMs(ClampMs(f) - spent);
  }
}

void SleepBlank(Engine& e) {
  if (e.graphics.effect_blank > 0) e.clock().SleepMs(static_cast<uint32_t>(e.graphics.effect_blank));
}

// ------------------------------------------------------- effect libraries

struct LibraryCall {
  Engine* engine;
  std::exception_ptr error;
};

void LibraryPresent(void* host, int32_t x, int32_t y, int32_t w, int32_t h) {
  auto* call = static_cast<LibraryCall*>(host);
  Engine& e = *call->engine;
  const Rect all = WholeScreen(e);
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + w, all.w), y1 = std::min<int64_t>(int64_t{y} + h, all.h);
  if (x0 >= x1 || y0 >= y1) return;
  Show(e, e.graphics.scratch,
       Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
}

// Errors and the end of the run must not unwind through the library: they
// are kept and raised again when Effect has returned.
int32_t LibraryDoEvents(void* host) {
  auto* call = static_cast<LibraryCall*>(host);
  if (call->error) return 1;
  try {
    PumpNoSleep(*call->engine);
  } catch (...) {
    call->error = std::current_exception();
    return 1;
  }
  return call->engine->walker.leave_flag ? 1 : 0;
}

TvlDrawTarget TargetOf(Surface& s) {
  TvlDrawTarget t{};
  t.width = s.width;
  t.height = s.height;
  t.stride = s.stride;
  t.pixels = s.pixels.data();
  return t;
}

void LibraryEffect(Engine& e, int32_t duration, std::string_view mask, const DirtyRect* rect, bool skipping) {
  GraphicsState& g = e.graphics;
  const int W = e.screen_width, H = e.screen_height;
  int64_t l, t, r, b;
  ClampToScreen(e, rect, 0, &l, &t, &r, &b);
  if (g.effect_speed == 1) duration /= 2;
  if (skipping && !g.effect_cut) duration /= 8;
  const size_t slash = mask.find('/');
  const std::string library(mask.substr(0, slash));
  const std::string parameters(slash == std::string_view::npos ? std::string_view() : mask.substr(slash + 1));
  auto fn = reinterpret_cast<TvlEffectFn>(GetLibraryProc(e, library, "Effect"));
  if (!fn) ScriptError(e, "错误", "エフェクトに指定したDLLが不正です");

  EnsureScreen(e);
  Fit(e.display, W, H);
  if (l <= r && t <= b) {
    Surface& win = WindowMirror(e);
    LibraryCall call{&e, nullptr};
    TvlDrawTarget window = TargetOf(win);
    window.present = LibraryPresent;
    window.do_events = LibraryDoEvents;
    window.host = &call;
    TvlDrawTarget display = TargetOf(e.display);
    TvlDrawTarget scene = TargetOf(g.scene);
    const TvlRect area{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                       static_cast<int32_t>(b)};
    // Guarded: a fault in the library is a clear error, and errors kept by
    // exported functions the effect called are raised once it returned.
    CallPlugin(e, library, "Effect", [&] {
      fn(&window, &display, &scene, display.pixels, scene.pixels, &area, parameters.c_str(), duration);
    });
    if (call.error) std::rethrow_exception(call.error);
    const Rect a{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l + 1), static_cast<int>(b - t + 1)};
    CopyArea(e.display, g.scene, a);
    Show(e, e.display, a);
  }
  g.dirty = DirtyRect();
  SleepBlank(e);
}

bool KnownType(int32_t type) { return (type >= 1 && type <= 18) || type == kTransitionHold; }

}  // namespace

void Transition(Engine& e, int32_t type, int32_t duration, std::string_view mask, const DirtyRect* rect) {
  GraphicsState& g = e.graphics;
  // A negative duration would make every frame wait for ever.
  duration = std::max(duration, 0);
  // The skip key is sampled once, before the transition starts.
  const bool skipping = SkipActive(e);
  if (type == kTransitionLibrary && g.effect_speed != 2 && !(g.effect_cut && skipping)) {
    LibraryEffect(e, duration, mask, rect, skipping);
    return;
  }
  if (type == kTransitionUndefined) ScriptError(e, "错误", "使用了未定义的特效");
  if (type == kTransitionNone) return;

  const int W = e.screen_width, H = e.screen_height;
  int64_t l = 0, t = 0, r = W - 1, b = H - 1;
  if (rect) {
    l = std::max<int32_t>(rect->left, 0);
    t = std::max<int32_t>(rect->top, 0);
    r = rect->right;
    b = rect->bottom;
  }
  g.dirty = DirtyRect();
  const int64_t w = std::min<int64_t>(r - l + 1, W - l);
  const int64_t h = std::min<int64_t>(b - t + 1, H - t);

  if (g.effect_speed == 1) duration /= 2;
  if (g.effect_speed == 2) {
    type = kTransitionInstant;
  } else if ((type == kTransitionMaskWipe || type == kTransitionSoftMaskWipe) && mask.empty()) {
    ScriptError(e, "错误", "エフェクトの三番目の画像指定がありません。");
  }
  if (skipping) {
    if (!g.effect_cut)
      duration /= 8;
    else
      type = kTransitionInstant;
  }
  if (w < 1 || h < 1) return;
  if (!KnownType(type)) ScriptError(e, "错误", "特效编号无效。请检查EFFECT指令。");

  EnsureScreen(e);
  Fit(e.display, W, H);
  const Rect a{static_cast<int>(l), static_cast<int>(t), static_cast<int>(w), static_cast<int>(h)};
  Rect closing = a;
  switch (type) {
    case 1:
      break;
    case 2:
    case 3:
      Blinds(e, a, duration, true, type == 3);
      break;
    case 4:
    case 5:
      Blinds(e, a, duration, false, type == 5);
      break;
    case 6:
    case 7:
      Sweep(e, a, duration, true, type == 7);
      break;
    case 8:
    case 9:
      Sweep(e, a, duration, false, type == 9);
      break;
    case kTransitionCrossFade:
      CrossFade(e, a, duration);
      break;
    case 11:
    case 12:
      Push(e, duration, true, type == 11);
      break;
    case 13:
    case 14:
      Push(e, duration, false, type == 13);
      break;
    case kTransitionMaskWipe:
      MaskWipe(e, a, duration, mask);
      break;
    case kTransitionSoftMaskWipe:
      SoftMaskWipe(e, a, duration, mask);
      break;
    case kTransitionMosaicOut:
      Mosaic(e, duration, false);
      SleepBlank(e);
      MarkWholeScreen(e);
      return;
    case kTransitionMosaicIn:
      Mosaic(e, duration, true);
      closing = WholeScreen(e);
      break;
    case kTransitionHold:
      Hold(e, duration);
      SleepBlank(e);
      MarkWholeScreen(e);
      return;
    default:
      break;
  }
  // The closing step: the scene's area becomes the display and is shown.
  CopyArea(e.display, g.scene, closing);
  Show(e, e.display, closing);
  if (type != kTransitionInstant) SleepBlank(e);
}

}  // namespace tvl
