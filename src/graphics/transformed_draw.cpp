// The inverse-mapping renderer: every target pixel of the area is mapped
// back into the source cell through 16.16 fixed-point steps (no per-pixel
// trigonometry or division). A pixel that samples the same source pixel as
// the previously sampled one takes that pixel's outcome unchanged; this
// memory runs on from row to row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/alpha_blend.h"
#include "graphics/blend.h"
#include "graphics/blend_avx2.h"
#include "graphics/pixel_loop.h"
#include "graphics/transformed.h"

namespace tvl {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Source positions beyond this (in 16.16) are far outside any picture.
constexpr double kPositionLimit = 4.0e18;

bool FitsStep(double v) { return std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0; }
bool FitsPosition(double v) { return std::isfinite(v) && std::fabs(v) < kPositionLimit; }

// The area x0 <= x < x1, y0 <= y < y1 about (cx, cy) with half extents rx
// and ry, cut to the target; false when empty.
bool Area(int64_t cx, int64_t cy, int64_t rx, int64_t ry, int target_w, int target_h, TransformWalk* w) {
  w->x0 = std::max<int64_t>(0, cx - rx);
  w->x1 = std::min<int64_t>(cx + rx, target_w);
  w->y0 = std::max<int64_t>(0, cy - ry);
  w->y1 = std::min<int64_t>(cy + ry, target_h);
  return w->x0 < w->x1 && w->y0 < w->y1;
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The i in [lo, hi] with 0 <= r + i * step < lim; lo > hi when none.
void Inside(int64_t r, int64_t step, int64_t lim, int64_t* lo, int64_t* hi) {
  if (step == 0) {
    if (r < 0 || r >= lim) *lo = 1, *hi = 0;
    return;
  }
  if (step > 0) {
    *lo = std::max(*lo, CeilDiv(-r, step));
    *hi = std::min(*hi, FloorDiv(lim - 1 - r, step));
  } else {
    *lo = std::max(*lo, CeilDiv(r - lim + 1, -step));
    *hi = std::min(*hi, FloorDiv(r, -step));
  }
}

// Where the pixels of the current cell are and how they blend.
struct CellSource {
  const Surface* surface = nullptr;
  const Surface* mask = nullptr;  // split alpha layout
  int mode = kTransCopy;
  bool palette = false;
  int base = 0;       // first column of the cell's colours in the surface
  int mask_base = 0;  // first column of its mask (split: in `mask`; else pixels in `surface`)
  int alpha = 255;
  bool additive = false;
  uint8_t key[3] = {0, 0, 0};
  uint8_t key_index = 0;
  bool keyed = false;

  // The outcome of the source pixel (su, sv) over the target bytes d: false
  // for a key pixel (nothing written).
  bool Outcome(int64_t su, int64_t sv, const uint8_t* d, uint8_t* out) const {
    const int y = static_cast<int>(sv);
    const int x = static_cast<int>(su);
    const uint8_t* ta = BlendRow(static_cast<uint8_t>(alpha));
    if (mode == kTransAlpha) {
      const uint8_t* s = surface->Row(y) + static_cast<size_t>(base + x) * 3;
      const uint8_t m = mask ? mask->Row(y)[mask_base + x] : surface->Row(y)[static_cast<size_t>(mask_base + x) * 3];
      const uint8_t o = ta[255 - m];  // T(255 - m, A); 255 - m when A is full
      const uint8_t* to = BlendRow(o);
      if (additive) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, d[k] + to[s[k]]));
      } else {
        const uint8_t* tr = BlendRow(static_cast<uint8_t>(255 - o));
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(tr[d[k]] + to[s[k]]);
      }
      return true;
    }
    uint8_t c[3];
    if (palette) {
      const uint8_t index = surface->Row(y)[base + x];
      if (keyed && index == key_index) return false;
      const uint8_t* p = surface->palette.data() + static_cast<size_t>(index) * 4;
      c[0] = p[0], c[1] = p[1], c[2] = p[2];
    } else {
      const uint8_t* s = surface->Row(y) + static_cast<size_t>(base + x) * 3;
      if (keyed && s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) return false;
      c[0] = s[0], c[1] = s[1], c[2] = s[2];
    }
    if (additive) {
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, d[k] + ta[c[k]]));
    } else if (mode == kTransCopy && !palette) {
      const uint8_t* tr = BlendRow(static_cast<uint8_t>(255 - alpha));
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(tr[d[k]] + ta[c[k]]);
    } else {
      // Opaque palette pictures and the key modes take T(s, A) alone.
      for (int k = 0; k < 3; ++k) out[k] = ta[c[k]];
    }
    return true;
  }
};

// The renderer's memory of the last sampled source pixel.
struct Memory {
  bool have = false;
  int64_t su = 0, sv = 0;
  bool written = false;
  uint8_t bytes[3] = {0, 0, 0};
};

bool MakeSource(const ImageRecord& src, bool additive, CellSource* cs, int* cw, int* ch) {
  if (!IsDrawable(src)) return false;
  const Surface& s = src.surface;
  const int count = std::max(src.cell_count, 1);
  const int cell = std::clamp(src.cell, 0, count - 1);
  *cw = CellWidth(src);
  *ch = src.height();
  if (*cw <= 0 || *ch <= 0) return false;
  cs->surface = &s;
  cs->mode = src.trans_mode;
  cs->palette = s.bits == 8;
  cs->additive = additive;
  cs->alpha = src.alpha == -1 ? 255 : std::clamp(src.alpha, 0, 255);
  const int full = s.width / count;
  switch (cs->mode) {
    case kTransAlpha:
      if (cs->palette) return false;
      if (src.split_mask) {
        if (!src.mask.Valid() || src.mask.height < *ch) return false;
        cs->mask = &src.mask;
        cs->base = cell * *cw;
        cs->mask_base = cell * *cw;
      } else {
        cs->base = cell * full;
        cs->mask_base = cell * full + full / 2;
      }
      return true;
    case kTransCopy:
      cs->base = cell * full;
      return true;
    case kTransLeftUp:
    case kTransRightUp:
    case kTransKey: {
      cs->base = cell * full;
      cs->keyed = true;
      const int kx = cs->mode == kTransLeftUp ? cs->base : cs->base + *cw - 1;
      if (cs->palette) {
        cs->key_index = cs->mode == kTransKey ? static_cast<uint8_t>(src.key_index) : s.Row(0)[kx];
      } else if (cs->mode == kTransKey) {
        cs->key[0] = static_cast<uint8_t>(src.key_blue);
        cs->key[1] = static_cast<uint8_t>(src.key_green);
        cs->key[2] = static_cast<uint8_t>(src.key_red);
      } else {
        std::memcpy(cs->key, s.Row(0) + static_cast<size_t>(kx) * 3, 3);
      }
      return true;
    }
    default:
      return false;
  }
}

// Per-span buffers of the vector path.
struct SpanBuffers {
  std::vector<uint8_t> colour, mask, work;
  std::vector<uint8_t> clipped;  // a copy of a span the clip cuts
  void Reserve(size_t n) {
    if (mask.size() >= n + 16) return;
    colour.resize(3 * n + 16);
    mask.resize(n + 16);
    work.resize(3 * n + 16);
    clipped.resize(3 * n + 16);
  }
};

// One span of a split alpha-layout source with normal blending. The
// source pixels are gathered into rows and blended by the vector row
// kernel. A pixel that repeats the source pixel of the one before takes
// the outcome of the first pixel of its run: it is blended from the same
// source pixel over the target bytes of that first pixel, which is that
// outcome exactly, and no branch depends on the pixels.
template <typename Pos>
TVL_PIXEL_LOOP void AlphaSpanWith(const CellSource& cs, Pos u, Pos v, Pos du, Pos dv, int n, uint8_t* dp,
                                  Memory* mem, SpanBuffers* buf) {
  buf->Reserve(static_cast<size_t>(n));
  const Surface& s = *cs.surface;
  const uint8_t* pixels = s.pixels.data();
  const size_t stride = static_cast<size_t>(s.stride);
  const uint8_t* mpix = cs.mask->pixels.data();
  const size_t mstride = static_cast<size_t>(cs.mask->stride);
  const size_t base3 = static_cast<size_t>(cs.base) * 3, mbase = static_cast<size_t>(cs.mask_base);
  const Pos last_row = static_cast<Pos>(s.height - 1);
  uint8_t* colour = buf->colour.data();
  uint8_t* mask = buf->mask.data();
  uint8_t* under = buf->work.data();  // the target bytes each pixel is blended over
  const Pos su0 = u >> 16, sv0 = v >> 16;
  const bool first_repeats = mem->have && mem->su == su0 && mem->sv == sv0;
  Pos psu = su0, psv = sv0;
  int lead = 0;
  int repeats_first = 1;  // pixels from 0 on that sample the first pixel's source
  for (int k = 0; k < n; ++k, u += du, v += dv) {
    const Pos su = u >> 16, sv = v >> 16;
    const bool same = su == psu && sv == psv;
    lead = same ? lead : k;
    repeats_first += (k > 0) & same & (lead == 0);
    psu = su;
    psv = sv;
    const uint8_t* sp = pixels + static_cast<size_t>(sv) * stride + base3 + static_cast<size_t>(su) * 3;
    // Four bytes move as one; the fourth is overwritten by the next pixel
    // (the buffers have room behind). The last source row is copied by
    // three bytes: its fourth byte can lie past the picture.
    if (sv < last_row)
      std::memcpy(colour + 3 * k, sp, 4);
    else
      std::memcpy(colour + 3 * k, sp, 3);
    mask[k] = mpix[static_cast<size_t>(sv) * mstride + mbase + static_cast<size_t>(su)];
    std::memcpy(under + 3 * k, dp + 3 * lead, 3);
  }
  if (cs.alpha < 255) {
    // o = T(255 - m, A) is blended with the mask 255 - o.
    const uint8_t* ta = BlendRow(static_cast<uint8_t>(cs.alpha));
    for (int k = 0; k < n; ++k) mask[k] = static_cast<uint8_t>(255 - ta[255 - mask[k]]);
  }
  BlendMaskRow(colour, mask, under, n);  // T(s, 255 - m) + T(d, m)
  if (first_repeats)
    for (int k = 0; k < repeats_first; ++k) std::memcpy(under + 3 * k, mem->bytes, 3);
  std::memcpy(dp, under, static_cast<size_t>(n) * 3);
  mem->have = true;
  mem->su = static_cast<int64_t>(psu);
  mem->sv = static_cast<int64_t>(psv);
  mem->written = true;
  std::memcpy(mem->bytes, dp + 3 * (n - 1), 3);
}

// How many target rows ahead the source bytes are asked for. The path of a
// rotated row crosses a new cache line every few pixels in no order the
// processor foresees; the rows below cross nearly the same lines, so asking
// for them a few rows early (into the second-level cache) hides the memory
// latency that otherwise costs much of the time.
constexpr int kRowsAhead = 8;

#if defined(__x86_64__) || defined(__i386__)
#define TVL_TRANSFORM_X86 1
#include <immintrin.h>

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

using avx2::Blend32;

// Eight 4-byte loads at byte offsets, as one vector. Separate loads: the
// gather instruction is slower than them on many processors.
TVL_AVX2 inline __m256i Load8(const uint8_t* base, const int32_t* at) {
  uint32_t w[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&w[i], base + at[i], 4);
  return _mm256_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                           static_cast<int>(w[3]), static_cast<int>(w[4]), static_cast<int>(w[5]),
                           static_cast<int>(w[6]), static_cast<int>(w[7]));
}
// Eight single bytes at byte offsets, each in the low byte of its lane.
TVL_AVX2 inline __m256i LoadBytes8(const uint8_t* base, const int32_t* at) {
  return _mm256_setr_epi32(base[at[0]], base[at[1]], base[at[2]], base[at[3]], base[at[4]], base[at[5]], base[at[6]],
                           base[at[7]]);
}

// A span of a split alpha-layout source with normal blending, eight pixels
// at a time and in place: the walk, the run of each pixel (the pixels that
// sample the same source pixel as the one before), the loads of the source
// colour, its mask and the target bytes of the run's first pixel, the blend
// in registers and a store of exactly those eight pixels. Every pixel of a
// run takes the outcome of the run's first pixel, whose target bytes are
// still unwritten when its group is loaded; a pixel whose run began in an
// earlier group takes that run's outcome, already written. Groups that are
// opaque throughout are the source colour alone, groups that are clear
// throughout their runs' first target bytes.
// Requires the span to miss the last row of the colour and mask surfaces
// (every 4-byte load stays inside them) and n >= 1; (ahead_u, ahead_v) moves
// a position kRowsAhead rows down.
TVL_AVX2 TVL_PIXEL_LOOP void AlphaSpanAvx2(const CellSource& cs, int32_t u, int32_t v, int32_t du, int32_t dv, int n,
                                           uint8_t* dp, Memory* mem, int32_t ahead_u, int32_t ahead_v) {
  const Surface& s = *cs.surface;
  const uint8_t* pixels = s.pixels.data();
  const uint8_t* mpix = cs.mask->pixels.data();
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i vdu = _mm256_set1_epi32(du), vdv = _mm256_set1_epi32(dv);
  __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, vdu));
  __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, vdv));
  const __m256i step_u = _mm256_set1_epi32(8 * du), step_v = _mm256_set1_epi32(8 * dv);
  const __m256i vstride = _mm256_set1_epi32(s.stride), vmstride = _mm256_set1_epi32(cs.mask->stride);
  const __m256i vbase3 = _mm256_set1_epi32(cs.base * 3), vmbase = _mm256_set1_epi32(cs.mask_base);
  const int64_t ahead_at = int64_t(ahead_v >> 16) * s.stride + int64_t(ahead_u >> 16) * 3;
  const int64_t ahead_mask_at = int64_t(ahead_v >> 16) * cs.mask->stride + int64_t(ahead_u >> 16);
  // Addresses as numbers: the ones asked for early need not lie in the picture.
  const uintptr_t colour_address = reinterpret_cast<uintptr_t>(pixels), mask_address = reinterpret_cast<uintptr_t>(mpix);
  const __m256i byte0 = _mm256_set1_epi32(0xff);
  // The mask byte of each pixel to all four bytes of its lane; the 24 bytes
  // of eight pixels out of their 32.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                          8, 8, 8, 8, 12, 12, 12, 12);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const bool partial = cs.alpha < 255;
  const __m256i va = _mm256_set1_epi32(cs.alpha);
  const __m256i one = _mm256_set1_epi32(1), m257 = _mm256_set1_epi32(257);
  __m256i index = lane;
  __m256i carry = _mm256_setzero_si256();  // the run start of the last pixel so far, in every lane
  int k0 = 0;
  // The last group is left to the pixel loop below: its 4-byte loads of the
  // target could pass the span's end.
  for (; k0 + 8 < n; k0 += 8) {
    const __m256i su = _mm256_srli_epi32(uu, 16), sv = _mm256_srli_epi32(vv, 16);
    const __m256i pu = _mm256_srai_epi32(_mm256_sub_epi32(uu, vdu), 16);
    const __m256i pv = _mm256_srai_epi32(_mm256_sub_epi32(vv, vdv), 16);
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(su, pu), _mm256_cmpeq_epi32(sv, pv));
    // Pixels that start a run give their index, the others 0; the running
    // maximum is then the start of each pixel's run.
    __m256i lead = _mm256_andnot_si256(same, index);
    lead = _mm256_max_epi32(lead, _mm256_slli_si256(lead, 4));
    lead = _mm256_max_epi32(lead, _mm256_slli_si256(lead, 8));
    const __m256i low_last = _mm256_permutevar8x32_epi32(lead, _mm256_set1_epi32(3));
    lead = _mm256_max_epi32(lead, _mm256_blend_epi32(_mm256_setzero_si256(), low_last, 0xF0));
    lead = _mm256_max_epi32(lead, carry);
    carry = _mm256_permutevar8x32_epi32(lead, _mm256_set1_epi32(7));
    const __m256i off = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sv, vstride), vbase3),
                                         _mm256_add_epi32(su, _mm256_add_epi32(su, su)));
    const __m256i moff = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sv, vmstride), vmbase), su);
    uu = _mm256_add_epi32(uu, step_u);
    vv = _mm256_add_epi32(vv, step_v);
    index = _mm256_add_epi32(index, _mm256_set1_epi32(8));
    alignas(32) int32_t at[8], mat[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), off);
    _mm256_store_si256(reinterpret_cast<__m256i*>(mat), moff);
    // Two pixels of the group kRowsAhead rows down, colour and mask (the
    // offsets of this group moved by whole rows and columns: a pixel or row
    // off at times, which the rows between need as well). The addresses may
    // lie outside the picture: a prefetch never faults.
    for (int i = 0; i < 8; i += 4) {
      _mm_prefetch(reinterpret_cast<const char*>(colour_address + static_cast<uintptr_t>(at[i] + ahead_at)), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(mask_address + static_cast<uintptr_t>(mat[i] + ahead_mask_at)),
                   _MM_HINT_T1);
    }
    const __m256i colour = Load8(pixels, at);
    __m256i m = LoadBytes8(mpix, mat);
    if (partial) {
      // o = T(255 - m, A) is blended with the mask 255 - o.
      const __m256i inv = _mm256_xor_si256(m, byte0);
      const __m256i o = _mm256_mulhi_epu16(_mm256_add_epi32(_mm256_mullo_epi16(inv, va), one), m257);
      m = _mm256_xor_si256(o, byte0);
    }
    __m256i out;
    if (_mm256_testz_si256(m, m)) {
      out = colour;
    } else {
      alignas(32) int32_t lat[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lat), _mm256_add_epi32(lead, _mm256_add_epi32(lead, lead)));
      const __m256i under = Load8(dp, lat);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(m, byte0)) == -1) {
        out = under;
      } else {
        const __m256i blended = Blend32(colour, _mm256_shuffle_epi8(m, spread), under);
        const __m256i done = _mm256_cmpgt_epi32(_mm256_set1_epi32(k0), lead);
        out = _mm256_blendv_epi8(blended, under, done);
      }
    }
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(out, pack), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 3 * k0), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dp + 3 * k0 + 16), _mm256_extracti128_si256(packed, 1));
  }
  // The last pixels one by one, going on with the run of the last group.
  int run = k0 == 0 ? 0 : _mm256_cvtsi256_si32(carry);
  _mm256_zeroupper();
  const uint8_t* ta = BlendRow(static_cast<uint8_t>(cs.alpha));
  int32_t uk = u + k0 * du, vk = v + k0 * dv;
  int32_t psu = 0, psv = 0;
  if (k0 > 0) psu = (uk - du) >> 16, psv = (vk - dv) >> 16;
  for (int k = k0; k < n; ++k, uk += du, vk += dv) {
    const int32_t su = uk >> 16, sv = vk >> 16;
    if (k == 0 || su != psu || sv != psv) run = k;
    psu = su, psv = sv;
    uint8_t* d = dp + 3 * k;
    if (run < k) {
      std::memcpy(d, dp + 3 * run, 3);
      continue;
    }
    const uint8_t* sp = pixels + static_cast<size_t>(sv) * static_cast<size_t>(s.stride) + static_cast<size_t>(cs.base) * 3 +
                        static_cast<size_t>(su) * 3;
    uint8_t m = mpix[static_cast<size_t>(sv) * static_cast<size_t>(cs.mask->stride) + static_cast<size_t>(cs.mask_base) +
                     static_cast<size_t>(su)];
    if (partial) m = static_cast<uint8_t>(255 - ta[255 - m]);
    const uint8_t* ts = BlendRow(static_cast<uint8_t>(255 - m));
    const uint8_t* td = BlendRow(m);
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(ts[sp[c]] + td[d[c]]);
  }
  // The first run repeats the last pixel sampled before the span: it takes
  // that pixel's outcome.
  const int32_t su0 = u >> 16, sv0 = v >> 16;
  if (mem->have && mem->su == su0 && mem->sv == sv0) {
    int32_t ur = u, vr = v;
    for (int k = 0; k < n && (ur >> 16) == su0 && (vr >> 16) == sv0; ++k, ur += du, vr += dv)
      std::memcpy(dp + 3 * k, mem->bytes, 3);
  }
  const int64_t ul = int64_t(u) + int64_t(n - 1) * du, vl = int64_t(v) + int64_t(n - 1) * dv;
  mem->have = true;
  mem->su = ul >> 16;
  mem->sv = vl >> 16;
  mem->written = true;
  std::memcpy(mem->bytes, dp + 3 * (n - 1), 3);
}
#endif

void AlphaSpan(const CellSource& cs, int64_t u, int64_t v, int32_t du, int32_t dv, int n, uint8_t* dp, Memory* mem,
               SpanBuffers* buf, bool wide, int32_t ahead_u, int32_t ahead_v) {
#if TVL_TRANSFORM_X86
  // Inside the span every position lies within the picture: 32 bits hold
  // them and the walk's seven positions past the span unless the picture or
  // a step is very large.
  if (!wide && HasAvx2()) {
    const int64_t last_v = v + int64_t(n - 1) * dv;
    if (std::max(v, last_v) >> 16 < int64_t(std::min(cs.surface->height, cs.mask->height)) - 1) {
      AlphaSpanAvx2(cs, static_cast<int32_t>(u), static_cast<int32_t>(v), du, dv, n, dp, mem, ahead_u, ahead_v);
      return;
    }
  }
#else
  (void)ahead_u, (void)ahead_v;
#endif
  if (wide)
    AlphaSpanWith<int64_t>(cs, u, v, du, dv, n, dp, mem, buf);
  else
    AlphaSpanWith<int32_t>(cs, static_cast<int32_t>(u), static_cast<int32_t>(v), du, dv, n, dp, mem, buf);
}

}  // namespace

bool TransformedWalk(int w, int h, int target_w, int target_h, int32_t cx, int32_t cy, int32_t scale_x,
                     int32_t scale_y, int32_t rotation, TransformWalk* out) {
  if (scale_x == 0 || scale_y == 0 || w <= 0 || h <= 0 || target_w <= 0 || target_h <= 0) return false;
  const double theta = -static_cast<double>(rotation % 360) * kPi / 180.0;
  const double kx = 100.0 / scale_x, ky = 100.0 / scale_y;
  const double a = std::cos(theta) * kx, b = std::sin(theta) * kx;
  const double c = -std::sin(theta) * ky, d = std::cos(theta) * ky;
  // |kx|, |ky| <= 100: every step fits.
  out->du_x = static_cast<int32_t>(std::trunc(a * 65536));
  out->du_y = static_cast<int32_t>(std::trunc(b * 65536));
  out->dv_x = static_cast<int32_t>(std::trunc(c * 65536));
  out->dv_y = static_cast<int32_t>(std::trunc(d * 65536));
  const double sw = w * (scale_x * 0.01), sh = h * (scale_y * 0.01);
  const double r = std::trunc(0.5 * std::sqrt(sw * sw + sh * sh));
  // The area is cut to the target anyway: a larger reach changes nothing.
  const int64_t R = static_cast<int64_t>(std::min(r, 1.0e12));
  if (!Area(cx, cy, R, R, target_w, target_h, out)) return false;
  const double px = static_cast<double>(out->x0 - cx), py = static_cast<double>(out->y0 - cy);
  const double u = (w / 2 + a * px + b * py) * 65536, v = (h / 2 + c * px + d * py) * 65536;
  if (!FitsPosition(u) || !FitsPosition(v)) return false;
  out->u0 = static_cast<int64_t>(std::trunc(u));
  out->v0 = static_cast<int64_t>(std::trunc(v));
  return true;
}

bool MatrixWalk(int w, int h, int target_w, int target_h, int32_t cx, int32_t cy, int32_t a, int32_t b,
                int32_t c, int32_t d, TransformWalk* out) {
  if (w <= 0 || h <= 0 || target_w <= 0 || target_h <= 0) return false;
  const double det = static_cast<double>(int64_t(a) * d) * 0.000001 - static_cast<double>(int64_t(b) * c) * 0.000001;
  if (!(std::fabs(det) >= 0.001)) return false;
  const double P = d / det * 0.001, Q = b / det * 0.001, R = c / det * 0.001, S = a / det * 0.001;
  const double sp = std::trunc(P * 65536), sq = std::trunc(Q * 65536), sr = std::trunc(R * 65536),
               ss = std::trunc(S * 65536);
  if (!FitsStep(sp) || !FitsStep(sq) || !FitsStep(sr) || !FitsStep(ss)) return false;
  out->du_x = static_cast<int32_t>(sp);
  out->du_y = static_cast<int32_t>(sq);
  out->dv_x = static_cast<int32_t>(sr);
  out->dv_y = static_cast<int32_t>(ss);
  const int64_t hx = std::llabs(int64_t(w) * a / 2000) + std::llabs(int64_t(h) * b / 2000) + 2;
  const int64_t hy = std::llabs(int64_t(w) * c / 2000) + std::llabs(int64_t(h) * d / 2000) + 2;
  if (!Area(cx, cy, hx, hy, target_w, target_h, out)) return false;
  const double px = static_cast<double>(out->x0 - cx), py = static_cast<double>(out->y0 - cy);
  const double u = (w / 2 + P * px + Q * py) * 65536, v = (h / 2 + R * px + S * py) * 65536;
  if (!FitsPosition(u) || !FitsPosition(v)) return false;
  out->u0 = static_cast<int64_t>(std::trunc(u));
  out->v0 = static_cast<int64_t>(std::trunc(v));
  return true;
}

TVL_PIXEL_LOOP void RenderWalk(const ImageRecord& src, Surface& target, const TransformWalk& walk, bool additive,
                               const DirtyRect* clip, TransformKernel kernel) {
  if (target.bits != 24 || !target.Valid()) return;
  CellSource cs;
  int cw = 0, ch = 0;
  if (!MakeSource(src, additive, &cs, &cw, &ch)) return;
  int64_t cl = 0, ct = 0, cr = target.width - 1, cb = target.height - 1;
  if (clip) {
    cl = std::max<int64_t>(cl, clip->left);
    ct = std::max<int64_t>(ct, clip->top);
    cr = std::min<int64_t>(cr, clip->right);
    cb = std::min<int64_t>(cb, clip->bottom);
  }
  if (cl > cr || ct > cb) return;
  const int64_t x0 = std::max<int64_t>(walk.x0, 0), x1 = std::min<int64_t>(walk.x1, target.width);
  const int64_t y0 = std::max<int64_t>(walk.y0, 0), y1 = std::min<int64_t>(walk.y1, target.height);
  if (x0 >= x1 || y0 >= y1 || x0 != walk.x0 || y0 != walk.y0) return;
  const int64_t n = x1 - x0;
  const int64_t wl = int64_t(cw) << 16, hl = int64_t(ch) << 16;
  const bool vector = kernel == TransformKernel::Best && cs.mode == kTransAlpha && !additive && cs.mask;
  // Positions and byte offsets in 32 bits for the vector gather.
  const bool wide = wl > (int64_t(1) << 30) || hl > (int64_t(1) << 30) || std::abs(int64_t(walk.du_x)) > (1 << 26) ||
                    std::abs(int64_t(walk.dv_x)) > (1 << 26) ||
                    int64_t(cs.surface->stride) * cs.surface->height > INT32_MAX ||
                    (cs.mask && int64_t(cs.mask->stride) * cs.mask->height > INT32_MAX);
  thread_local SpanBuffers buffers;
  Memory mem;
  // A position kRowsAhead rows down, for the vector loop's prefetch (none
  // where the step does not fit).
  const int64_t au = int64_t(walk.du_y) * kRowsAhead, av = int64_t(walk.dv_y) * kRowsAhead;
  const bool ahead_fits = std::abs(au) < (int64_t(1) << 30) && std::abs(av) < (int64_t(1) << 30);
  const int32_t ahead_u = ahead_fits ? static_cast<int32_t>(au) : 0, ahead_v = ahead_fits ? static_cast<int32_t>(av) : 0;
  for (int64_t y = y0; y < y1 && y <= cb; ++y) {
    const int64_t j = y - y0;
    const int64_t ur = walk.u0 + j * walk.du_y, vr = walk.v0 + j * walk.dv_y;
    int64_t lo = 0, hi = n - 1;
    Inside(ur, walk.du_x, wl, &lo, &hi);
    Inside(vr, walk.dv_x, hl, &lo, &hi);
    if (lo > hi) continue;
    uint8_t* row = target.Row(static_cast<int>(y));
    if (y < ct) {
      // Above the clip only the memory moves on: the row's last sampled pixel.
      const int64_t su = (ur + hi * walk.du_x) >> 16, sv = (vr + hi * walk.dv_x) >> 16;
      if (!(mem.have && mem.su == su && mem.sv == sv)) {
        mem.written = cs.Outcome(su, sv, row + (x0 + hi) * 3, mem.bytes);
        mem.have = true;
        mem.su = su;
        mem.sv = sv;
      }
      continue;
    }
    int64_t u = ur + lo * walk.du_x, v = vr + lo * walk.dv_x;
    const int64_t first = x0 + lo, last = x0 + hi;
    if (vector) {
      const int count = static_cast<int>(hi - lo + 1);
      if (first >= cl && last <= cr) {
        AlphaSpan(cs, u, v, walk.du_x, walk.dv_x, count, row + first * 3, &mem, &buffers, wide, ahead_u, ahead_v);
      } else {
        // Blend a copy of the span and keep the part inside the clip.
        buffers.Reserve(static_cast<size_t>(count));
        uint8_t* span = buffers.clipped.data();
        std::memcpy(span, row + first * 3, static_cast<size_t>(count) * 3);
        AlphaSpan(cs, u, v, walk.du_x, walk.dv_x, count, span, &mem, &buffers, wide, ahead_u, ahead_v);
        const int64_t l = std::max(first, cl), r = std::min(last, cr);
        if (l <= r) std::memcpy(row + l * 3, span + (l - first) * 3, static_cast<size_t>(r - l + 1) * 3);
      }
      continue;
    }
    for (int64_t x = first; x <= last; ++x, u += walk.du_x, v += walk.dv_x) {
      const int64_t su = u >> 16, sv = v >> 16;
      uint8_t* dp = row + x * 3;
      if (!(mem.have && mem.su == su && mem.sv == sv)) {
        mem.written = cs.Outcome(su, sv, dp, mem.bytes);
        mem.have = true;
        mem.su = su;
        mem.sv = sv;
      }
      if (mem.written && x >= cl && x <= cr) std::memcpy(dp, mem.bytes, 3);
    }
  }
}

void DrawImageTransformed(const ImageRecord& src, Surface& target, int32_t cx, int32_t cy, int32_t scale_x,
                          int32_t scale_y, int32_t rotation, bool additive, const DirtyRect* clip,
                          TransformKernel kernel) {
  if (!IsDrawable(src) || target.bits != 24 || !target.Valid()) return;
  TransformWalk walk;
  if (!TransformedWalk(CellWidth(src), src.height(), target.width, target.height, cx, cy, scale_x, scale_y, rotation,
                       &walk))
    return;
  RenderWalk(src, target, walk, additive, clip, kernel);
}

void DrawImageMatrix(const ImageRecord& src, Surface& target, int32_t cx, int32_t cy, int32_t a, int32_t b,
                     int32_t c, int32_t d, const DirtyRect* clip, TransformKernel kernel) {
  if (!IsDrawable(src) || target.bits != 24 || !target.Valid()) return;
  TransformWalk walk;
  if (!MatrixWalk(CellWidth(src), src.height(), target.width, target.height, cx, cy, a, b, c, d, &walk)) return;
  RenderWalk(src, target, walk, false, clip, kernel);
}

}  // namespace tvl
