// tvldemoart: draws every picture of the demo game (examples/demo) from
// shapes, gradients and seeded noise, so the demo ships no third-party art
// and anyone can rebuild its pictures byte for byte.
//
//   tvldemoart OUTDIR              writes all pictures under OUTDIR
//   tvldemoart --list              prints the file names it writes
//   tvldemoart --bmp2png IN OUT    converts a 24-bit BMP (a headless
//                                  snapshot) to PNG
//
// The output is deterministic: no clock, and every random choice comes from
// a generator with a fixed seed. PNG files go through libpng (the engine's
// own writer); the two click-wait cursors are BMP files keyed by their
// top-left pixel, the form the engine loads by default.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/bmp.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/image_codecs.h"
#include "platform/surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------ colours

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;  // straight (not premultiplied), 0..1
};

Rgba Hex(uint32_t rgb, double a = 1.0) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, a};
}

Rgba Mix(const Rgba& p, const Rgba& q, double t) {
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

Rgba WithAlpha(Rgba c, double a) {
  c.a = a;
  return c;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double SmoothStep(double e0, double e1, double x) {
  const double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A colour ramp: stops at increasing positions.
struct Ramp {
  std::vector<std::pair<double, Rgba>> stops;
  Rgba At(double t) const {
    if (t <= stops.front().first) return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i)
      if (t <= stops[i].first) {
        const double span = stops[i].first - stops[i - 1].first;
        return Mix(stops[i - 1].second, stops[i].second, span > 0 ? (t - stops[i - 1].first) / span : 0);
      }
    return stops.back().second;
  }
};

// A paint gives the colour of every point a shape covers.
using Paint = std::function<Rgba(double x, double y)>;

Paint Solid(Rgba c) {
  return [c](double, double) { return c; };
}

// Linear gradient from (x0, y0) (ramp position 0) to (x1, y1) (position 1).
Paint Linear(double x0, double y0, double x1, double y1, Ramp ramp) {
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  return [=](double x, double y) { return ramp.At(((x - x0) * dx + (y - y0) * dy) / len2); };
}

// Radial gradient around (cx, cy); position 1 at radius r (ellipse rx, ry).
Paint Radial(double cx, double cy, double rx, double ry, Ramp ramp) {
  return [=](double x, double y) {
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return ramp.At(std::sqrt(u * u + v * v));
  };
}

// ------------------------------------------------------------------ random numbers and noise

// splitmix64: a small generator with a fixed seed per picture.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  uint64_t s_;
};

double Hash2(int x, int y, int seed) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x8da6b343ull ^
               static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xd8163841ull ^
               static_cast<uint64_t>(static_cast<uint32_t>(seed)) * 0xcb1ab31full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xffffff) / 16777216.0;
}

// Value noise in 0..1 with smooth interpolation.
double Noise(double x, double y, int seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = Hash2(ix, iy, seed), b = Hash2(ix + 1, iy, seed);
  const double c = Hash2(ix, iy + 1, seed), d = Hash2(ix + 1, iy + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Fbm(double x, double y, int octaves, int seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * Noise(x, y, seed + i * 101);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// ------------------------------------------------------------------ shapes

struct Pt {
  double x, y;
};
using Poly = std::vector<Pt>;

// A set of closed polygons, filled with the non-zero winding rule (so
// polygons of the same orientation form their union).
struct Shape {
  std::vector<Poly> polys;
  Shape& Add(const Shape& o) {
    polys.insert(polys.end(), o.polys.begin(), o.polys.end());
    return *this;
  }
};

// Builds outlines from lines and Bézier curves.
class Path {
 public:
  Path& M(double x, double y) {
    Close();
    cur_.push_back({x, y});
    return *this;
  }
  Path& L(double x, double y) {
    cur_.push_back({x, y});
    return *this;
  }
  Path& C(double x1, double y1, double x2, double y2, double x, double y) {
    const Pt p0 = cur_.back();
    for (int i = 1; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps, u = 1 - t;
      cur_.push_back({u * u * u * p0.x + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x,
                      u * u * u * p0.y + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y});
    }
    return *this;
  }
  Path& Q(double x1, double y1, double x, double y) {
    const Pt p0 = cur_.back();
    for (int i = 1; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps, u = 1 - t;
      cur_.push_back({u * u * p0.x + 2 * u * t * x1 + t * t * x, u * u * p0.y + 2 * u * t * y1 + t * t * y});
    }
    return *this;
  }
  Path& Close() {
    if (cur_.size() >= 3) shape_.polys.push_back(cur_);
    cur_.clear();
    return *this;
  }
  Shape Done() {
    Close();
    return shape_;
  }
  // The points of the open subpath so far (for strokes).
  const Poly& points() const { return cur_; }

 private:
  static constexpr int kSteps = 24;
  Poly cur_;
  Shape shape_;
};

Shape Ellipse(double cx, double cy, double rx, double ry, double rot = 0) {
  const int n = std::max(24, static_cast<int>((rx + ry) * 1.2));
  Poly p;
  const double cr = std::cos(rot), sr = std::sin(rot);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    p.push_back({cx + ex * cr - ey * sr, cy + ex * sr + ey * cr});
  }
  return Shape{{p}};
}

Shape Circle(double cx, double cy, double r) { return Ellipse(cx, cy, r, r); }

Shape Rect(double x, double y, double w, double h) {
  return Shape{{Poly{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}};
}

Shape RoundRect(double x, double y, double w, double h, double r) {
  Poly p;
  const int n = 10;
  const double cx[4] = {x + w - r, x + w - r, x + r, x + r}, cy[4] = {y + r, y + h - r, y + h - r, y + r};
  const double start[4] = {-kPi / 2, 0, kPi / 2, kPi};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= n; ++i) {
      const double t = start[k] + (kPi / 2) * i / n;
      p.push_back({cx[k] + r * std::cos(t), cy[k] + r * std::sin(t)});
    }
  return Shape{{p}};
}

// Signed area > 0 for the orientation the strokes use.
double Area(const Poly& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt& u = p[i];
    const Pt& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

void Orient(Poly* p) {
  if (Area(*p) < 0) std::reverse(p->begin(), p->end());
}

// A stroke along a polyline: quads for the segments and discs at the joints,
// all of one orientation so that they fill as their union. The width may
// taper from w0 at the start to w1 at the end.
Shape Stroke(const Poly& line, double w0, double w1 = -1) {
  if (w1 < 0) w1 = w0;
  Shape s;
  const size_t n = line.size();
  double total = 0;
  for (size_t i = 1; i < n; ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  double run = 0;
  auto width_at = [&](double d) { return total > 0 ? w0 + (w1 - w0) * d / total : w0; };
  for (size_t i = 1; i < n; ++i) {
    const Pt a = line[i - 1], b = line[i];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= 1e-9) continue;
    const double ha = width_at(run) / 2, hb = width_at(run + len) / 2;
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    Poly q{{a.x + nx * ha, a.y + ny * ha}, {b.x + nx * hb, b.y + ny * hb}, {b.x - nx * hb, b.y - ny * hb},
           {a.x - nx * ha, a.y - ny * ha}};
    Orient(&q);
    s.polys.push_back(q);
    run += len;
    if (i + 1 < n && hb > 0.6) {
      Poly c = Circle(b.x, b.y, hb).polys[0];
      Orient(&c);
      s.polys.push_back(c);
    }
  }
  return s;
}

// The outline of a path's points as a stroke.
Shape StrokePath(const Path& p, double w0, double w1 = -1) { return Stroke(p.points(), w0, w1); }

Shape Transform(Shape s, double cx, double cy, double angle, double sx = 1, double sy = 1, double tx = 0,
                double ty = 0) {
  const double c = std::cos(angle), sn = std::sin(angle);
  for (Poly& p : s.polys)
    for (Pt& q : p) {
      const double x = (q.x - cx) * sx, y = (q.y - cy) * sy;
      q = {cx + tx + x * c - y * sn, cy + ty + x * sn + y * c};
    }
  return s;
}

Shape Mirror(Shape s, double axis_x) {
  for (Poly& p : s.polys) {
    for (Pt& q : p) q.x = 2 * axis_x - q.x;
    std::reverse(p.begin(), p.end());
  }
  return s;
}

// ------------------------------------------------------------------ canvas

// RGBA picture with premultiplied colour, top row first.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4, 0.0) {}
  int width() const { return w_; }
  int height() const { return h_; }
  double* At(int x, int y) { return &px_[(static_cast<size_t>(y) * w_ + x) * 4]; }
  const double* At(int x, int y) const { return &px_[(static_cast<size_t>(y) * w_ + x) * 4]; }

  // Paints every pixel (over what is there).
  void FillAll(const Paint& paint, double opacity = 1.0) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) Blend(x, y, paint(x + 0.5, y + 0.5), opacity);
  }

  // Fills a shape with anti-aliased edges: four sub-scanlines per row, exact
  // horizontal coverage of every span. The edges are sorted by their top so
  // that each row looks only at the edges that cross it.
  void Fill(const Shape& s, const Paint& paint, double opacity = 1.0) {
    struct Edge {
      double x0, y0, x1, y1;  // y0 < y1
      int dir;
    };
    std::vector<Edge> edges;
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Poly& p : s.polys)
      for (size_t i = 0; i < p.size(); ++i) {
        const Pt& a = p[i];
        const Pt& b = p[(i + 1) % p.size()];
        minx = std::min(minx, a.x);
        maxx = std::max(maxx, a.x);
        miny = std::min(miny, a.y);
        maxy = std::max(maxy, a.y);
        if (a.y == b.y) continue;
        edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
      }
    const int y0 = std::max(0, static_cast<int>(std::floor(miny)));
    const int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(maxy)));
    const int x0 = std::max(0, static_cast<int>(std::floor(minx)));
    const int x1 = std::min(w_ - 1, static_cast<int>(std::ceil(maxx)));
    if (x1 < x0 || y1 < y0 || edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& u, const Edge& v) { return u.y0 < v.y0; });
    std::vector<double> cov(static_cast<size_t>(x1 - x0 + 2));
    std::vector<std::pair<double, int>> xs;
    std::vector<const Edge*> active;
    size_t next = 0;
    constexpr int kSub = 4;
    for (int y = y0; y <= y1; ++y) {
      // Edges that reach into this row join; those that ended leave.
      while (next < edges.size() && edges[next].y0 < y + 1) active.push_back(&edges[next++]);
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 < y; }), active.end());
      if (active.empty()) continue;
      std::fill(cov.begin(), cov.end(), 0.0);
      bool any = false;
      for (int sub = 0; sub < kSub; ++sub) {
        const double sy = y + (sub + 0.5) / kSub;
        xs.clear();
        for (const Edge* e : active)
          if (e->y0 <= sy && sy < e->y1) xs.push_back({e->x0 + (sy - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir});
        if (xs.empty()) continue;
        std::sort(xs.begin(), xs.end(),
                  [](const auto& u, const auto& v) { return u.first < v.first || (u.first == v.first && u.second < v.second); });
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
          wind += xs[i].second;
          if (wind == 0) continue;
          double xa = std::max(xs[i].first, static_cast<double>(x0));
          double xb = std::min(xs[i + 1].first, static_cast<double>(x1 + 1));
          if (xb <= xa) continue;
          any = true;
          const int ia = static_cast<int>(std::floor(xa)), ib = static_cast<int>(std::floor(xb));
          const double wsub = 1.0 / kSub;
          if (ia == ib) {
            cov[ia - x0] += (xb - xa) * wsub;
          } else {
            cov[ia - x0] += (ia + 1 - xa) * wsub;
            for (int k = ia + 1; k < ib; ++k) cov[k - x0] += wsub;
            if (ib <= x1) cov[ib - x0] += (xb - ib) * wsub;
          }
        }
      }
      if (!any) continue;
      for (int x = x0; x <= x1; ++x) {
        const double c = std::min(1.0, cov[x - x0]);
        if (c > 1e-6) Blend(x, y, paint(x + 0.5, y + 0.5), c * opacity);
      }
    }
  }

  void Fill(const Shape& s, Rgba c, double opacity = 1.0) { Fill(s, Solid(c), opacity); }

  // Source over, with a coverage factor.
  void Blend(int x, int y, const Rgba& c, double cover) {
    double* d = At(x, y);
    const double a = Clamp01(c.a) * cover;
    d[0] = c.r * a + d[0] * (1 - a);
    d[1] = c.g * a + d[1] * (1 - a);
    d[2] = c.b * a + d[2] * (1 - a);
    d[3] = a + d[3] * (1 - a);
  }

  // Another canvas of the same size on top: normal (over) or screen, which
  // only brightens (glows and light).
  enum class Mode { Over, Screen };
  void Draw(const Canvas& layer, double opacity = 1.0, Mode mode = Mode::Over, int ox = 0, int oy = 0) {
    for (int y = 0; y < layer.h_; ++y) {
      const int ty = y + oy;
      if (ty < 0 || ty >= h_) continue;
      for (int x = 0; x < layer.w_; ++x) {
        const int tx = x + ox;
        if (tx < 0 || tx >= w_) continue;
        const double* s = layer.At(x, y);
        if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) continue;  // nothing to add
        double* d = At(tx, ty);
        if (mode == Mode::Over) {
          const double a = s[3] * opacity;
          for (int k = 0; k < 3; ++k) d[k] = s[k] * opacity + d[k] * (1 - a);
          d[3] = a + d[3] * (1 - a);
        } else {
          for (int k = 0; k < 3; ++k) d[k] = 1 - (1 - d[k]) * (1 - s[k] * opacity);
          d[3] = std::max(d[3], s[3] * opacity);
        }
      }
    }
  }

  // Three box blurs (close to a Gaussian of the given radius).
  void Blur(int radius) {
    if (radius < 1) return;
    for (int pass = 0; pass < 3; ++pass) {
      BlurLine(radius, true);
      BlurLine(radius, false);
    }
  }

  // Makes what a shape covers transparent (its coverage is removed).
  void Cut(const Shape& s) {
    Canvas cover(w_, h_);
    cover.Fill(s, Hex(0xffffff));
    for (size_t i = 0; i < px_.size(); i += 4) {
      const double f = 1 - cover.px_[i + 3];
      for (int k = 0; k < 4; ++k) px_[i + k] *= f;
    }
  }

  // Keeps only what another canvas covers (multiplies by its alpha): a clip.
  void MaskWith(const Canvas& m) {
    for (size_t i = 0; i < px_.size(); i += 4) {
      const double f = m.px_[i + 3];
      for (int k = 0; k < 4; ++k) px_[i + k] *= f;
    }
  }

  // Multiplies the alpha (and so the premultiplied colour) by a mask.
  void MaskBy(const std::function<double(double x, double y)>& m) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const double f = Clamp01(m(x + 0.5, y + 0.5));
        double* d = At(x, y);
        for (int k = 0; k < 4; ++k) d[k] *= f;
      }
  }

  // Changes each pixel's straight colour by a function (alpha kept).
  void Map(const std::function<Rgba(Rgba, double x, double y)>& f) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        double* d = At(x, y);
        if (d[3] <= 0) continue;
        Rgba c{d[0] / d[3], d[1] / d[3], d[2] / d[3], d[3]};
        c = f(c, x + 0.5, y + 0.5);
        d[0] = Clamp01(c.r) * d[3];
        d[1] = Clamp01(c.g) * d[3];
        d[2] = Clamp01(c.b) * d[3];
      }
  }

  // The 24-bit picture (blue, green, red) and its alpha channel, rounded.
  void ToSurface(tvl::Surface* s, std::vector<uint8_t>* alpha) const {
    s->Create(w_, h_);
    alpha->assign(static_cast<size_t>(w_) * h_, 0);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const double* p = At(x, y);
        const double a = Clamp01(p[3]);
        const uint8_t a8 = static_cast<uint8_t>(std::lround(a * 255));
        (*alpha)[static_cast<size_t>(y) * w_ + x] = a8;
        uint8_t* o = s->Row(y) + x * 3;
        for (int k = 0; k < 3; ++k) {
          const double v = a8 == 0 ? 0 : Clamp01(p[2 - k] / a);
          o[k] = static_cast<uint8_t>(std::lround(v * 255));
        }
      }
  }

 private:
  void BlurLine(int r, bool horizontal) {
    const int n = horizontal ? w_ : h_, lines = horizontal ? h_ : w_;
    std::vector<double> buf(static_cast<size_t>(n) * 4);
    for (int l = 0; l < lines; ++l) {
      auto px = [&](int i) { return horizontal ? At(i, l) : At(l, i); };
      for (int i = 0; i < n; ++i) std::memcpy(&buf[static_cast<size_t>(i) * 4], px(i), 4 * sizeof(double));
      double sum[4] = {0, 0, 0, 0};
      for (int i = -r; i <= r; ++i) {
        const int j = std::clamp(i, 0, n - 1);
        for (int k = 0; k < 4; ++k) sum[k] += buf[static_cast<size_t>(j) * 4 + k];
      }
      const double inv = 1.0 / (2 * r + 1);
      for (int i = 0; i < n; ++i) {
        double* d = px(i);
        for (int k = 0; k < 4; ++k) d[k] = sum[k] * inv;
        const int out = std::clamp(i - r, 0, n - 1), in = std::clamp(i + r + 1, 0, n - 1);
        for (int k = 0; k < 4; ++k) sum[k] += buf[static_cast<size_t>(in) * 4 + k] - buf[static_cast<size_t>(out) * 4 + k];
      }
    }
  }

  int w_, h_;
  std::vector<double> px_;
};

// ------------------------------------------------------------------ output

struct Output {
  std::string dir;  // empty: only list the names
  std::vector<std::string> names;
  bool ok = true;
};

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return tvl::WriteHostFile(path, std::string(bytes.begin(), bytes.end()));
}

// Writes a PNG: with an alpha channel, or opaque (the colour over black).
void SavePng(Output& out, const std::string& name, const Canvas& c, bool with_alpha) {
  out.names.push_back(name);
  if (out.dir.empty()) return;
  tvl::Surface s;
  std::vector<uint8_t> alpha;
  Canvas flat(c.width(), c.height());
  if (!with_alpha) {
    flat.FillAll(Solid(Hex(0x000000)));
    flat.Draw(c);
  }
  (with_alpha ? c : flat).ToSurface(&s, &alpha);
  if (!with_alpha) alpha.clear();
  std::vector<uint8_t> png;
  if (!tvl::EncodePng(s, alpha, &png) || !WriteFileBytes(out.dir + "/" + name, png)) {
    std::fprintf(stderr, "tvldemoart: cannot write %s\n", name.c_str());
    out.ok = false;
  }
}

// Writes a 24-bit BMP of the colour over the key colour; pixels with little
// coverage become exactly the key (transparent for the engine).
void SaveKeyedBmp(Output& out, const std::string& name, const Canvas& c, uint32_t key) {
  out.names.push_back(name);
  if (out.dir.empty()) return;
  Canvas flat(c.width(), c.height());
  flat.FillAll(Solid(Hex(key)));
  flat.Draw(c);
  tvl::Surface s, colour;
  std::vector<uint8_t> alpha, cov;
  c.ToSurface(&colour, &cov);
  flat.ToSurface(&s, &alpha);
  const uint8_t kb = key & 0xff, kg = (key >> 8) & 0xff, kr = (key >> 16) & 0xff;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint8_t* p = s.Row(y) + x * 3;
      if (cov[static_cast<size_t>(y) * s.width + x] < 40) {
        p[0] = kb;
        p[1] = kg;
        p[2] = kr;
      } else if (p[0] == kb && p[1] == kg && p[2] == kr) {
        p[0] = static_cast<uint8_t>(kb ^ 1);  // a covered pixel never reads as the key
      }
    }
  const std::string path = out.dir + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (!tvl::WriteBmp24(path, s)) {
    std::fprintf(stderr, "tvldemoart: cannot write %s\n", name.c_str());
    out.ok = false;
  }
}

}  // namespace

namespace {

constexpr int kW = 640, kH = 480;

// A ridge line across the picture closed down to the bottom edge.
Shape Ridge(const std::function<double(double)>& y_of_x, double bottom = kH + 2, double step = 4) {
  Poly p;
  for (double x = -4; x <= kW + 4; x += step) p.push_back({x, y_of_x(x)});
  p.push_back({kW + 4, bottom});
  p.push_back({-4, bottom});
  return Shape{{p}};
}

Poly RidgeLine(const std::function<double(double)>& y_of_x, double x0 = -4, double x1 = kW + 4, double step = 4) {
  Poly p;
  for (double x = x0; x <= x1; x += step) p.push_back({x, y_of_x(x)});
  return p;
}

// Darkens the corners a little, as a lens would.
void Vignette(Canvas& c, double strength) {
  const double cx = c.width() / 2.0, cy = c.height() / 2.0;
  c.Map([=](Rgba p, double x, double y) {
    const double u = (x - cx) / cx, v = (y - cy) / cy;
    const double f = 1 - strength * SmoothStep(0.45, 1.5, std::sqrt(u * u + v * v));
    return Rgba{p.r * f, p.g * f, p.b * f, p.a};
  });
}

// A soft round glow (screen blend) around a point.
void Glow(Canvas& c, double x, double y, double r, Rgba col, double strength) {
  const int x0 = std::max(0, static_cast<int>(x - r) - 1), x1 = std::min(c.width(), static_cast<int>(x + r) + 2);
  const int y0 = std::max(0, static_cast<int>(y - r) - 1), y1 = std::min(c.height(), static_cast<int>(y + r) + 2);
  if (x1 <= x0 || y1 <= y0) return;
  Canvas g(x1 - x0, y1 - y0);
  const Ramp ramp{{{0, WithAlpha(col, 1)}, {0.25, WithAlpha(col, 0.55)}, {1, WithAlpha(col, 0)}}};
  g.Fill(Circle(x - x0, y - y0, r), Radial(x - x0, y - y0, r, r, ramp));
  c.Draw(g, strength, Canvas::Mode::Screen, x0, y0);
}

// A five-petal flower of radius r.
Shape Flower(double x, double y, double r, double rot) {
  Shape s;
  for (int k = 0; k < 5; ++k) {
    const double a = rot + 2 * kPi * k / 5;
    Poly p = Ellipse(x + std::cos(a) * r * 0.55, y + std::sin(a) * r * 0.55, r * 0.5, r * 0.32, a).polys[0];
    Orient(&p);
    s.polys.push_back(p);
  }
  return s;
}

// One cherry petal: a rounded drop with a small notch at its wide end,
// about 2 units long, centred on the origin.
Shape PetalShape() {
  Path p;
  p.M(-1.0, 0).C(-0.7, -0.75, 0.45, -0.8, 0.9, -0.25).L(0.72, 0).L(0.9, 0.25).C(0.45, 0.8, -0.7, 0.75, -1.0, 0);
  return p.Done();
}

// ------------------------------------------------------------------ backgrounds

// Dawn: a violet-to-peach sky, the sun rising behind layered hills, a path
// winding up the meadow and a cherry tree in bloom on the left.
Canvas DrawDawn() {
  Canvas c(kW, kH);
  c.FillAll(Linear(0, 0, 0, 320,
                   Ramp{{{0, Hex(0x2b3566)}, {0.28, Hex(0x55508e)}, {0.55, Hex(0xb07c9e)}, {0.8, Hex(0xf2a682)}, {1, Hex(0xffd9a4)}}}));
  const double sun_x = 452, sun_y = 252;
  Glow(c, sun_x, sun_y, 330, Hex(0xffc890), 0.55);
  Glow(c, sun_x, sun_y, 110, Hex(0xfff0c8), 0.7);

  // Clouds: clusters of flat ellipses, blurred, lit pink from below.
  {
    Canvas cl(kW, kH);
    Rng rng(11);
    struct Band {
      double y, x0, x1;
      int n;
    } bands[] = {{70, 300, 640, 14}, {118, -20, 260, 12}, {160, 360, 660, 12}, {205, 120, 420, 10}, {236, 470, 660, 8}};
    for (const Band& b : bands) {
      for (int i = 0; i < b.n; ++i) {
        const double x = rng.Range(b.x0, b.x1), y = b.y + rng.Range(-7, 7);
        const double rx = rng.Range(26, 62), ry = rng.Range(5, 11);
        cl.Fill(Ellipse(x, y, rx, ry),
                Linear(0, y - ry, 0, y + ry, Ramp{{{0, Hex(0xc496b8)}, {0.6, Hex(0xf6b9a6)}, {1, Hex(0xffe0c0)}}}), 0.75);
      }
    }
    cl.Blur(3);
    c.Draw(cl, 0.85);
  }
  Glow(c, sun_x, sun_y, 40, Hex(0xffffff), 0.6);
  c.Fill(Circle(sun_x, sun_y, 21), Hex(0xfff7de));

  // Far mountains, hazy violet.
  c.Fill(Ridge([](double x) { return 262 - 46 * (Fbm(x / 150.0, 0.5, 4, 3) - 0.35) - 10 * std::sin(x / 60.0); }),
         Linear(0, 230, 0, 320, Ramp{{{0, Hex(0x8a7aa8)}, {1, Hex(0xc8a0b0)}}}));
  // Morning haze in front of them.
  {
    Canvas h(kW, kH);
    h.Fill(Rect(0, 255, kW, 80), Linear(0, 255, 0, 335, Ramp{{{0, Hex(0xffe0c8, 0)}, {0.5, Hex(0xffe0c8, 0.55)}, {1, Hex(0xffe0c8, 0)}}}));
    c.Draw(h, 0.8);
  }
  // Middle hills, blue-green, their tops lit by the sun.
  auto mid = [](double x) { return 318 - 16 * std::sin(x / 95.0 + 1.0) - 8 * std::sin(x / 37.0 + 0.3) + 6 * (Fbm(x / 50.0, 2, 3, 5) - 0.5); };
  c.Fill(Ridge(mid), Linear(0, 295, 0, 380, Ramp{{{0, Hex(0x7d86a6)}, {1, Hex(0x56708a)}}}));
  {
    Canvas rim(kW, kH);
    rim.Fill(Stroke(RidgeLine(mid), 2.5), Hex(0xffc8a0, 0.8));
    rim.Blur(1);
    c.Draw(rim, 0.6, Canvas::Mode::Screen);
  }
  // The meadow in front.
  auto near = [](double x) { return 352 + 22 * std::sin(x / 170.0 - 0.4) - 10 * std::sin(x / 70.0 + 2) + 4 * (Fbm(x / 40.0, 7, 3, 9) - 0.5); };
  c.Fill(Ridge(near), Linear(0, 330, 0, 480, Ramp{{{0, Hex(0x8fb46a)}, {0.3, Hex(0x5f9455)}, {1, Hex(0x2e5a38)}}}));
  {
    Canvas rim(kW, kH);
    rim.Fill(Stroke(RidgeLine(near), 3), Hex(0xf0e0a0, 0.9));
    rim.Blur(2);
    c.Draw(rim, 0.55, Canvas::Mode::Screen);
  }
  // Sunlight sweeping across the meadow from the right.
  {
    Canvas l(kW, kH);
    l.Fill(Ridge(near), Radial(sun_x, 330, 380, 160, Ramp{{{0, Hex(0xffd890, 0.45)}, {1, Hex(0xffd890, 0)}}}));
    c.Draw(l, 1.0, Canvas::Mode::Screen);
  }

  // The path: a centre line and a width for every row, from the bottom edge
  // up to the ridge, narrowing with the distance.
  const double path_top = near(468) + 1;
  auto path_at = [path_top](double y, double* cx, double* half) {
    const double s = Clamp01((482 - y) / (482 - path_top));
    *cx = 296 + 172 * s - 80 * std::sin(s * kPi) + 20 * std::sin(s * 2 * kPi);
    *half = (200 * std::pow(1 - s, 1.7) + 4) / 2;
  };
  {
    Poly left, right;
    for (double y = 482; y >= path_top; y -= 2) {
      double cx, half;
      path_at(y, &cx, &half);
      left.push_back({cx - half, y});
      right.push_back({cx + half, y});
    }
    Poly path = left;
    path.insert(path.end(), right.rbegin(), right.rend());
    Canvas pl(kW, kH);
    pl.Fill(Shape{{path}}, Linear(0, path_top, 0, 480, Ramp{{{0, Hex(0xf6dab4)}, {0.4, Hex(0xdcb58c)}, {1, Hex(0xb48a66)}}}));
    // Darker edges where the grass meets the earth.
    Shape edges = Stroke(left, 7, 1.5);
    edges.Add(Stroke(right, 7, 1.5));
    Canvas ed(kW, kH);
    ed.Fill(edges, Hex(0x6e7a45, 0.6));
    ed.Blur(2);
    pl.Draw(ed);
    c.Draw(pl);
    Rng rng(23);
    for (int i = 0; i < 46; ++i) {
      const double y = rng.Range(path_top + 10, 480);
      double cx, half;
      path_at(y, &cx, &half);
      const double x = cx + rng.Range(-0.8, 0.8) * half;
      const double r = 0.6 + 4.5 * (y - path_top) / (480 - path_top) * rng.Range(0.5, 1.0);
      c.Fill(Ellipse(x, y, r, r * 0.6), Hex(0x9c7a5c, 0.8));
      c.Fill(Ellipse(x - r * 0.2, y - r * 0.2, r * 0.6, r * 0.3), Hex(0xf0dcc0, 0.6));
    }
  }

  // Grass blades and small flowers, larger towards the viewer.
  {
    Rng rng(37);
    Shape dark, light;
    for (int i = 0; i < 2600; ++i) {
      const double x = rng.Range(-10, kW + 10);
      const double y = rng.Range(near(x) + 4, kH + 6);
      const double depth = (y - 340) / 140.0;
      double cx, half;  // keep the path clear
      path_at(y, &cx, &half);
      if (y > path_top - 2 && std::fabs(x - cx) < half * 0.8) continue;
      const double len = 3 + 12 * depth * rng.Range(0.6, 1.2), lean = rng.Range(-0.5, 0.5);
      Poly blade{{x - 0.6 - depth * 0.6, y}, {x + lean * len, y - len}, {x + 0.6 + depth * 0.6, y}};
      Orient(&blade);
      (rng.Uniform() < 0.5 ? dark : light).polys.push_back(blade);
    }
    c.Fill(dark, Hex(0x2f5c34, 0.8));
    c.Fill(light, Hex(0x9cc474, 0.7));
    const uint32_t colours[] = {0xfff6f0, 0xffc8d8, 0xffe27a, 0xf7a8c8};
    for (int i = 0; i < 120; ++i) {
      const double x = rng.Range(0, kW), y = rng.Range(near(x) + 8, kH);
      double cx, half;
      path_at(y, &cx, &half);
      if (std::fabs(x - cx) < half * 1.05) continue;
      const double r = 1.2 + 4.0 * (y - 340) / 140.0;
      c.Fill(Flower(x, y, r, rng.Range(0, kPi)), Hex(colours[rng.Int(0, 3)], 0.95));
      c.Fill(Circle(x, y, r * 0.22), Hex(0xffc040));
    }
  }

  // The cherry tree: a trunk, tapering branches and clusters of blossom.
  {
    Path trunk;
    trunk.M(34, 482).C(52, 420, 58, 360, 72, 300).C(80, 262, 70, 220, 60, 190).L(84, 186)
        .C(96, 230, 104, 268, 98, 304).C(94, 360, 104, 420, 122, 482).Close();
    c.Fill(trunk.Done(), Linear(30, 0, 125, 0, Ramp{{{0, Hex(0x2e1d1e)}, {0.7, Hex(0x4e3230)}, {1, Hex(0x7a5044)}}}));
    struct Branch {
      std::vector<Pt> pts;
      double w;
    } branches[] = {{{{72, 200}, {110, 140}, {180, 96}, {250, 70}}, 9},
                    {{{66, 196}, {40, 130}, {14, 80}, {-10, 50}}, 8},
                    {{{80, 250}, {130, 230}, {190, 200}, {230, 196}}, 6},
                    {{{70, 170}, {80, 100}, {90, 40}, {100, -10}}, 7},
                    {{{110, 140}, {140, 160}, {170, 150}}, 3.5}};
    for (const Branch& b : branches) {
      Path p;
      p.M(b.pts[0].x, b.pts[0].y);
      for (size_t i = 1; i < b.pts.size(); ++i) {
        const Pt m{(b.pts[i - 1].x + b.pts[i].x) / 2, (b.pts[i - 1].y + b.pts[i].y) / 2};
        p.Q(b.pts[i - 1].x, b.pts[i - 1].y, m.x, m.y);
      }
      p.L(b.pts.back().x, b.pts.back().y);
      c.Fill(StrokePath(p, b.w, 1.5), Hex(0x3a2626));
    }
    // Blossom clusters around the branch tips and along them.
    Rng rng(41);
    struct Cluster {
      double x, y, rx, ry;
      int n;
    } clusters[] = {{40, 50, 90, 70, 260}, {150, 95, 95, 55, 240}, {240, 75, 50, 35, 110},
                    {200, 190, 50, 30, 100}, {95, 10, 70, 40, 150}, {10, 150, 40, 50, 100}};
    Canvas back(kW, kH), front(kW, kH);
    for (const Cluster& cl : clusters)
      for (int i = 0; i < cl.n; ++i) {
        const double a = rng.Range(0, 2 * kPi), d = std::sqrt(rng.Uniform());
        const double x = cl.x + std::cos(a) * cl.rx * d, y = cl.y + std::sin(a) * cl.ry * d;
        const double r = rng.Range(4, 10);
        const double lit = Clamp01(0.5 + (x - cl.x) / (2 * cl.rx) - (y - cl.y) / (3 * cl.ry));
        if (rng.Uniform() < 0.45) {
          back.Fill(Circle(x, y + 4, r * 1.1), Mix(Hex(0xb86a90), Hex(0xd88aa8), lit));
        } else {
          front.Fill(Circle(x, y, r), Mix(Hex(0xeaa0bc), Hex(0xffe4ee), lit), 0.95);
          if (rng.Uniform() < 0.12) front.Fill(Flower(x, y, r * 0.7, rng.Range(0, kPi)), Hex(0xfff4f8, 0.8));
        }
      }
    back.Blur(1);
    c.Draw(back);
    c.Draw(front);
    // Petals lying in the grass below the tree.
    for (int i = 0; i < 60; ++i) {
      const double x = rng.Range(0, 260), y = rng.Range(near(x) + 10, kH);
      const double s = 1.5 + 3.5 * (y - 340) / 140.0;
      c.Fill(Transform(PetalShape(), 0, 0, rng.Range(0, 2 * kPi), s, s * 0.7, x, y), Hex(0xffd0de, 0.9));
    }
  }
  Vignette(c, 0.25);
  return c;
}

// A row of book spines standing on a shelf board, bottom at y.
void DrawBooks(Canvas& c, Rng& rng, double x0, double x1, double y, double max_h) {
  const uint32_t palette[] = {0x7a2a2e, 0x2e4a3a, 0x27365e, 0x8a6a2e, 0x5a3a2a, 0x6a2e4e, 0x3a5a6a, 0x9a4a2a, 0x44304a, 0x2a2a2a};
  double x = x0 + rng.Range(0, 6);
  while (x < x1 - 6) {
    if (rng.Uniform() < 0.06) {  // a gap
      x += rng.Range(8, 20);
      continue;
    }
    const double w = rng.Range(7, 16), h = max_h * rng.Range(0.72, 0.97);
    if (x + w > x1) break;
    const Rgba base = Hex(palette[rng.Int(0, 9)]);
    const Rgba dark = Mix(base, Hex(0x000000), 0.45), lit = Mix(base, Hex(0xffffff), 0.22);
    Shape spine = Rect(x, y - h, w, h);
    if (rng.Uniform() < 0.08 && x + w + 14 < x1) {  // a book leaning on its neighbour
      spine = Transform(spine, x + w, y, 0.22);
      x += 6;
    }
    c.Fill(spine, Linear(x, 0, x + w, 0, Ramp{{{0, dark}, {0.35, lit}, {1, dark}}}));
    const Rgba gold = Hex(0xe0c070, 0.55);
    if (rng.Uniform() < 0.7) {
      c.Fill(Rect(x + 1, y - h + 5, w - 2, 2), gold);
      c.Fill(Rect(x + 1, y - 9, w - 2, 2), gold);
    }
    if (rng.Uniform() < 0.4) c.Fill(Rect(x + 2, y - h * 0.6, w - 4, h * 0.18), Hex(0xf0e0c0, 0.25));
    x += w + rng.Range(0, 1.5);
  }
}

// A quiet library in the late afternoon: bookshelves on both sides, an
// arched window with the sky behind it and a beam of light on the floor.
Canvas DrawLibrary() {
  Canvas c(kW, kH);
  c.FillAll(Linear(0, 0, 0, kH, Ramp{{{0, Hex(0x4a3028)}, {0.45, Hex(0x6e4c3a)}, {1, Hex(0x3c2820)}}}));
  // Wall panels.
  for (int i = 0; i < 3; ++i) {
    const double x = 200 + i * 80.0;
    c.Fill(Rect(x, 0, 2, 430), Hex(0x2e1c16, 0.5));
  }
  c.Fill(Rect(0, 350, kW, 80), Linear(0, 350, 0, 430, Ramp{{{0, Hex(0x4a2e22)}, {1, Hex(0x34201a)}}}));
  c.Fill(Rect(0, 348, kW, 5), Hex(0x8a6040));

  // The window: sky and far hills through the glass, then the frame.
  const double wx = 232, wy = 70, ww = 176, wh = 262;  // arch centre (320, wy + ww/2)
  Path glass;
  glass.M(wx, wy + ww / 2);
  for (int i = 0; i <= 32; ++i) {
    const double a = kPi + kPi * i / 32;
    glass.L(320 + std::cos(a) * ww / 2, wy + ww / 2 + std::sin(a) * ww / 2);
  }
  glass.L(wx + ww, wy + wh).L(wx, wy + wh);
  Shape glass_shape = glass.Done();
  Canvas view(kW, kH);
  view.Fill(glass_shape, Linear(0, wy, 0, wy + wh, Ramp{{{0, Hex(0x6f8cc8)}, {0.55, Hex(0xc8b0c0)}, {0.85, Hex(0xffd2a0)}, {1, Hex(0xffe6b8)}}}));
  view.Fill(Circle(360, 262, 16), Hex(0xfff4d8));
  view.Fill(Ridge([](double x) { return 282 - 14 * std::sin(x / 30.0) - 6 * std::sin(x / 11.0 + 1); }), Hex(0x7a7aa0));
  view.Fill(Ridge([](double x) { return 300 - 8 * std::sin(x / 22.0 + 2); }), Hex(0x5a6a80));
  for (int i = 0; i < 3; ++i)
    view.Fill(Ellipse(270 + i * 45.0, 130 + i * 22.0, 30, 5), Hex(0xffe8e0, 0.55));
  view.MaskBy([&](double x, double y) {  // keep only what the glass shows
    const double dx = x - 320, dy = y - (wy + ww / 2);
    const bool in_arch = y >= wy + ww / 2 ? (x >= wx && x <= wx + ww) : (dx * dx + dy * dy <= ww * ww / 4);
    return in_arch && y <= wy + wh ? 1.0 : 0.0;
  });
  c.Draw(view);
  Glow(c, 340, 240, 200, Hex(0xffd8a0), 0.35);
  // Frame and mullions.
  Poly outline = glass_shape.polys[0];
  outline.push_back(outline.front());
  const Rgba wood = Hex(0x3a2418), wood_lit = Hex(0x6a4630);
  c.Fill(Stroke(outline, 14), wood);
  c.Fill(Stroke(outline, 4), wood_lit, 0.6);
  c.Fill(Rect(317, wy, 6, wh), wood);
  c.Fill(Rect(wx, 190, ww, 6), wood);
  c.Fill(Rect(wx, 262, ww, 6), wood);
  {
    Poly arc;
    for (int i = 0; i <= 24; ++i) {
      const double a = kPi + kPi * i / 24;
      arc.push_back({320 + std::cos(a) * 60, 190 + std::sin(a) * 60});
    }
    c.Fill(Stroke(arc, 5), wood);
  }
  c.Fill(Rect(wx - 18, wy + wh, ww + 36, 12), Linear(0, wy + wh, 0, wy + wh + 12, Ramp{{{0, Hex(0x9a7050)}, {1, Hex(0x4a3020)}}}));
  // Curtains on both sides, with soft folds.
  for (int side = 0; side < 2; ++side) {
    Path cu;
    cu.M(206, 50).L(238, 50).C(236, 160, 226, 260, 244, 350).L(196, 350).C(206, 250, 202, 150, 206, 50);
    Shape s = cu.Done();
    if (side == 1) s = Mirror(s, 320);
    const double x0 = side == 0 ? 196 : 396;
    c.Fill(s, [x0](double x, double y) {
      const double f = 0.5 + 0.5 * std::sin((x - x0) / 5.5);
      return Mix(Hex(0x5a1e24), Hex(0x9a3a3e), f * 0.8 + 0.1 * (y / 480.0));
    });
  }
  c.Fill(Rect(190, 44, 260, 8), Hex(0x2a1a12));

  // Bookshelves.
  Rng rng(53);
  for (int side = 0; side < 2; ++side) {
    const double x0 = side == 0 ? -10 : 440, x1 = side == 0 ? 186 : 650;
    c.Fill(Rect(x0, 10, x1 - x0, 420), Hex(0x24150f));
    const double boards[] = {82, 164, 246, 328, 410};
    double top = 18;
    for (double by : boards) {
      DrawBooks(c, rng, x0 + 12, x1 - 12, by, by - top - 6);
      c.Fill(Rect(x0, by, x1 - x0, 9), Linear(0, by, 0, by + 9, Ramp{{{0, Hex(0x8a5e3e)}, {1, Hex(0x3e2619)}}}));
      top = by + 9;
    }
    c.Fill(Rect(x0, 4, x1 - x0, 12), Hex(0x4a2e20));
    const double post = side == 0 ? x1 - 12 : x0;
    c.Fill(Rect(post, 4, 12, 428), Linear(post, 0, post + 12, 0, Ramp{{{0, Hex(0x5a3a28)}, {0.5, Hex(0x8a5e40)}, {1, Hex(0x3a2418)}}}));
  }

  // The floor: planks running towards the window.
  c.Fill(Rect(0, 430, kW, 50), Linear(0, 430, 0, 480, Ramp{{{0, Hex(0x6a4630)}, {1, Hex(0x3a2418)}}}));
  for (int i = -8; i <= 8; ++i) {
    Poly line{{320 + i * 22.0, 430}, {320 + i * 70.0, 482}};
    c.Fill(Stroke(line, 1.2), Hex(0x2a180f, 0.6));
  }
  // The beam of light from the window, with dust in it.
  {
    Canvas beam(kW, kH);
    Poly b{{wx + 10, wy + wh}, {wx + ww - 10, wy + wh}, {560, 482}, {250, 482}};
    Orient(&b);
    beam.Fill(Shape{{b}}, Linear(0, wy + wh, 0, 482, Ramp{{{0, Hex(0xffe0a8, 0.35)}, {1, Hex(0xffe0a8, 0.12)}}}));
    Poly b2{{wx + 30, 120}, {wx + ww - 20, 110}, {wx + ww + 120, 480}, {wx + 60, 480}};
    Orient(&b2);
    beam.Fill(Shape{{b2}}, Linear(0, 100, 0, 480, Ramp{{{0, Hex(0xffe8c0, 0.0)}, {0.5, Hex(0xffe8c0, 0.14)}, {1, Hex(0xffe8c0, 0.04)}}}));
    beam.Blur(6);
    c.Draw(beam, 1.0, Canvas::Mode::Screen);
    for (int i = 0; i < 50; ++i) {
      const double t = rng.Uniform();
      const double y = 140 + t * 300, x = wx + 60 + t * 90 + rng.Range(0, 110);
      c.Fill(Circle(x, y, rng.Range(0.6, 1.4)), Hex(0xfff0d0, rng.Range(0.3, 0.7)));
    }
  }
  // A reading table with an open book and a small lamp.
  c.Fill(Rect(150, 438, 340, 10), Linear(0, 438, 0, 448, Ramp{{{0, Hex(0xa07050)}, {1, Hex(0x5a3a26)}}}));
  c.Fill(Rect(150, 448, 340, 34), Hex(0x3a2418));
  {
    Poly l{{262, 440}, {318, 434}, {320, 439}, {262, 443}}, r{{322, 434}, {380, 440}, {380, 443}, {320, 439}};
    Orient(&l);
    Orient(&r);
    c.Fill(Shape{{l, r}}, Hex(0xf4e6c8));
    c.Fill(Rect(424, 400, 6, 38), Hex(0x6a4a2a));
    c.Fill(Ellipse(427, 402, 16, 10), Hex(0xffe0a0));
    Glow(c, 427, 402, 90, Hex(0xffc070), 0.6);
  }
  Vignette(c, 0.45);
  return c;
}

// Night on the hill: a deep sky full of stars with the Milky Way, a crescent
// moon, far town lights, a lone tree on the hilltop.
Canvas DrawNight() {
  Canvas c(kW, kH);
  c.FillAll(Linear(0, 0, 0, 360, Ramp{{{0, Hex(0x060a1e)}, {0.5, Hex(0x121c48)}, {0.85, Hex(0x2a3a72)}, {1, Hex(0x44508a)}}}));
  // The Milky Way: a diagonal band of soft, uneven light.
  {
    Canvas mw(kW, kH);
    for (int y = 0; y < 380; ++y)
      for (int x = 0; x < kW; ++x) {
        const double d = ((x - 60) * 0.47 - (y - 0) * 0.88 + 40) / 75.0;  // distance from the band's axis
        const double band = std::exp(-d * d);
        const double n = Fbm(x / 70.0, y / 70.0, 5, 71);
        const double v = band * SmoothStep(0.35, 0.8, n) * 0.9;
        if (v > 0.002) mw.Blend(x, y, Hex(0xa8b4f0), v);
      }
    mw.Blur(1);
    c.Draw(mw, 0.55, Canvas::Mode::Screen);
  }
  Rng rng(97);
  for (int i = 0; i < 520; ++i) {
    const double x = rng.Range(0, kW), y = rng.Range(0, 360);
    const double d = ((x - 60) * 0.47 - y * 0.88 + 40) / 75.0;
    if (rng.Uniform() > 0.35 + 0.65 * std::exp(-d * d)) continue;  // denser along the band
    const double b = rng.Range(0.25, 1.0);
    const Rgba tint = Mix(Hex(0xffffff), Hex(rng.Uniform() < 0.5 ? 0xa8c8ff : 0xffe0b0), rng.Uniform() * 0.6);
    c.Fill(Circle(x, y, rng.Range(0.45, 1.1)), tint, b);
  }
  // A few bright stars with a glow and four spikes.
  const Pt bright[] = {{92, 64}, {214, 38}, {300, 120}, {388, 58}, {148, 182}, {590, 170}, {40, 240}, {262, 230}};
  for (const Pt& s : bright) {
    Glow(c, s.x, s.y, 14, Hex(0xc8d8ff), 0.55);
    c.Fill(Circle(s.x, s.y, 1.8), Hex(0xffffff));
    Shape spikes = Stroke(Poly{{s.x - 8, s.y}, {s.x + 8, s.y}}, 1.0);
    spikes.Add(Stroke(Poly{{s.x, s.y - 8}, {s.x, s.y + 8}}, 1.0));
    c.Fill(spikes, Hex(0xe0e8ff, 0.5));
  }
  // A shooting star.
  {
    Canvas sh(kW, kH);
    sh.Fill(Stroke(Poly{{430, 170}, {540, 128}}, 0.4, 2.2), Linear(430, 170, 540, 128, Ramp{{{0, Hex(0xffffff, 0)}, {1, Hex(0xffffff, 0.9)}}}));
    sh.Blur(1);
    c.Draw(sh, 1.0, Canvas::Mode::Screen);
  }
  // The crescent moon and its halo.
  const double mx = 512, my = 92, mr = 30;
  Glow(c, mx, my, 150, Hex(0x8090d0), 0.5);
  Glow(c, mx, my, 55, Hex(0xfff0c8), 0.45);
  c.Fill(Circle(mx, my, mr), [=](double x, double y) {
    const double d = std::hypot(x - (mx - 13), y - (my - 9));
    return Hex(0xfff4d6, SmoothStep(mr * 0.93 - 0.7, mr * 0.93 + 0.7, d));
  });
  // Far hills with town lights in the valley.
  auto far = [](double x) { return 332 - 20 * std::sin(x / 110.0 + 0.5) - 8 * std::sin(x / 41.0) + 8 * (Fbm(x / 60.0, 1, 3, 81) - 0.5); };
  c.Fill(Ridge(far), Linear(0, 300, 0, 420, Ramp{{{0, Hex(0x26305c)}, {1, Hex(0x141a36)}}}));
  for (int i = 0; i < 34; ++i) {
    const double x = rng.Range(40, 420), y = far(x) + rng.Range(6, 40);
    const Rgba col = Hex(rng.Uniform() < 0.7 ? 0xffd890 : 0xfff4d0);
    Glow(c, x, y, 5, col, 0.6);
    c.Fill(Circle(x, y, rng.Range(0.6, 1.2)), col);
  }
  // The near hill, rising to the right, with a rim of moonlight.
  auto hill = [](double x) {
    return 430 - 90 * SmoothStep(0, 520, x) + 18 * std::sin(x / 60.0) * (1 - x / 900) + 4 * (Fbm(x / 25.0, 3, 3, 83) - 0.5);
  };
  c.Fill(Ridge(hill), Linear(0, 330, 0, 480, Ramp{{{0, Hex(0x141c38)}, {1, Hex(0x070a16)}}}));
  {
    Canvas rim(kW, kH);
    rim.Fill(Stroke(RidgeLine(hill), 2), Hex(0x7080c0, 0.8));
    rim.Blur(1);
    c.Draw(rim, 0.45, Canvas::Mode::Screen);
    Shape grass;
    for (int i = 0; i < 500; ++i) {
      const double x = rng.Range(-5, kW + 5), y = hill(x) + rng.Range(0, 3);
      const double len = rng.Range(3, 9), lean = rng.Range(-0.6, 0.6);
      Poly blade{{x - 1.0, y + 1}, {x + lean * len, y - len}, {x + 1.0, y + 1}};
      Orient(&blade);
      grass.polys.push_back(blade);
    }
    c.Fill(grass, Hex(0x0c1228));
  }
  // The lone tree on the hilltop.
  {
    const double tx = 560, ty = hill(560);
    Path trunk;
    trunk.M(tx - 7, ty + 2).C(tx - 4, ty - 30, tx - 10, ty - 60, tx - 4, ty - 86).L(tx + 4, ty - 86)
        .C(tx + 2, ty - 60, tx + 6, ty - 30, tx + 9, ty + 2).Close();
    const Rgba sil = Hex(0x080c1c);
    c.Fill(trunk.Done(), sil);
    c.Fill(StrokePath(Path().M(tx - 2, ty - 60).Q(tx - 30, ty - 80, tx - 44, ty - 104), 4, 1), sil);
    c.Fill(StrokePath(Path().M(tx + 2, ty - 70).Q(tx + 30, ty - 86, tx + 40, ty - 112), 4, 1), sil);
    Rng tr(101);
    Shape crown;
    for (int i = 0; i < 60; ++i) {
      const double a = tr.Range(0, 2 * kPi), d = std::sqrt(tr.Uniform());
      Poly p = Circle(tx + std::cos(a) * 62 * d, ty - 118 + std::sin(a) * 34 * d, tr.Range(10, 20)).polys[0];
      Orient(&p);
      crown.polys.push_back(p);
    }
    c.Fill(crown, sil);
    // Moonlight on the crown's upper left edge.
    Canvas lit(kW, kH);
    lit.Fill(crown, Hex(0x5a6aa8));
    lit.Cut(Transform(crown, 0, 0, 0, 1, 1, 3, 4));
    lit.Blur(1);
    c.Draw(lit, 0.6, Canvas::Mode::Screen);
  }
  Vignette(c, 0.35);
  return c;
}

}  // namespace

namespace {

// ------------------------------------------------------------------ the standing character

enum class Face { Calm, Smile, Surprised };

constexpr int kCharW = 300, kCharH = 440;

// The outline of every polygon of a shape as a closed stroke.
Shape Outline(const Shape& s, double w) {
  Shape out;
  for (Poly p : s.polys) {
    p.push_back(p.front());
    out.Add(Stroke(p, w));
  }
  return out;
}

// A filled shape with a drawn outline, the usual look of the figure.
void Ink(Canvas& c, const Shape& s, const Paint& paint, Rgba line, double w) {
  c.Fill(s, paint);
  c.Fill(Outline(s, w), line);
}

Shape Star(double cx, double cy, double r_out, double r_in, int points, double rot) {
  Poly p;
  for (int i = 0; i < points * 2; ++i) {
    const double a = rot - kPi / 2 + kPi * i / points, r = i % 2 == 0 ? r_out : r_in;
    p.push_back({cx + std::cos(a) * r, cy + std::sin(a) * r});
  }
  Orient(&p);
  return Shape{{p}};
}

// One eye; side -1 is the figure's right eye (on the left of the picture),
// +1 the other. Shapes are written for the left one and mirrored.
void DrawEye(Canvas& c, Face face, int side) {
  auto place = [side](Shape s) { return side < 0 ? s : Mirror(s, 150); };
  const Rgba lash = Hex(0x2a1f2e), lid = Hex(0xb07868, 0.6);
  if (face == Face::Smile) {  // closed, smiling eyes
    Path arc;
    arc.M(108, 128).Q(125, 113, 142, 127);
    c.Fill(place(StrokePath(arc, 3.6, 1.6)), lash);
    c.Fill(place(Stroke(Poly{{109, 127}, {102, 124}}, 2.4, 0.5)), lash);
    c.Fill(place(StrokePath(Path().M(112, 121).Q(125, 110, 138, 117), 0.8)), lid);
    return;
  }
  const double grow = face == Face::Surprised ? 3.5 : 0;
  Path sc;
  sc.M(107, 119 - grow * 0.4).C(112, 109 - grow, 135, 108 - grow, 142, 116 - grow * 0.4)
      .C(141, 131 + grow, 134, 139 + grow, 125, 139 + grow).C(115, 139 + grow, 108, 131 + grow, 107, 119 - grow * 0.4);
  const Shape sclera = place(sc.Done());
  c.Fill(sclera, Linear(0, 108, 0, 128, Ramp{{{0, Hex(0xd6dcee)}, {1, Hex(0xffffff)}}}));
  // The iris, clipped by the white of the eye.
  {
    Canvas iris(kCharW, kCharH), clip(kCharW, kCharH);
    clip.Fill(sclera, Hex(0xffffff));
    const double ix = side < 0 ? 126 : 174, iy = 126 + grow * 0.3;
    const double rx = face == Face::Surprised ? 8.6 : 10.2, ry = face == Face::Surprised ? 11 : 12.8;
    iris.Fill(Ellipse(ix, iy, rx, ry),
              Linear(0, iy - ry, 0, iy + ry, Ramp{{{0, Hex(0x1a2c50)}, {0.5, Hex(0x2e6a98)}, {1, Hex(0x74d0e0)}}}));
    iris.Fill(Outline(Ellipse(ix, iy, rx, ry), 1.3), Hex(0x14213e));
    iris.Fill(Ellipse(ix, iy + 1, rx * 0.45, ry * 0.48), Hex(0x0e1830));
    iris.Fill(Ellipse(ix, iy + ry * 0.55, rx * 0.6, ry * 0.22), Hex(0xa8f4ff, 0.45));
    iris.Fill(Circle(ix - rx * 0.45, iy - ry * 0.5, 3.4), Hex(0xffffff));
    iris.Fill(Circle(ix + rx * 0.45, iy + ry * 0.45, 1.7), Hex(0xffffff, 0.85));
    iris.MaskWith(clip);
    c.Draw(iris);
  }
  // Lashes (heavy at the outer corner, thin at the inner one) and the
  // crease of the lid.
  Path up1, up2;
  up1.M(105, 122 - grow * 0.4).Q(110, 110 - grow, 125, 107.5 - grow);
  up2.M(125, 107.5 - grow).Q(138, 107 - grow, 144, 115 - grow * 0.4);
  c.Fill(place(StrokePath(up1, 3.4, 4.0)), lash);
  c.Fill(place(StrokePath(up2, 4.0, 1.2)), lash);
  c.Fill(place(Stroke(Poly{{106, 120 - grow * 0.4}, {99, 116 - grow * 0.4}}, 2.4, 0.5)), lash);
  c.Fill(place(StrokePath(Path().M(113, 137 + grow).Q(125, 142 + grow, 136, 135 + grow), 1.0)), Hex(0x7a5058, 0.7));
  c.Fill(place(StrokePath(Path().M(110, 108 - grow).Q(124, 100 - grow, 138, 105 - grow), 0.9)), lid);
}

// Xiaoxing, the girl of the demo: long dark-blue hair with a star pin, a
// sailor collar with a red ribbon; three faces.
Canvas DrawCharacter(Face face) {
  Canvas c(kCharW, kCharH);
  const Rgba hair_line = Hex(0x1b1d3a), skin = Hex(0xfde6d6), skin_line = Hex(0xb07868);
  const Paint hair_paint = Linear(0, 20, 0, 330, Ramp{{{0, Hex(0x2a2f5e)}, {0.5, Hex(0x333b74)}, {1, Hex(0x3f4a8a)}}});

  // Hair behind the head and shoulders.
  Path back;
  back.M(150, 20).C(92, 18, 62, 62, 64, 122).C(66, 190, 50, 262, 46, 330).Q(60, 342, 76, 332).Q(92, 345, 108, 335)
      .L(192, 335).Q(208, 345, 224, 332).Q(240, 342, 254, 330).C(250, 262, 234, 190, 236, 122).C(238, 62, 208, 18, 150, 20);
  Ink(c, back.Done(), hair_paint, hair_line, 1.6);

  // Neck, and the skin in the opening of the collar.
  Path neck;
  neck.M(134, 150).L(134, 200).L(150, 238).L(166, 200).L(166, 150);
  c.Fill(neck.Done(), Linear(0, 160, 0, 200, Ramp{{{0, Hex(0xe6b4a2)}, {1, skin}}}));

  // Blouse with the arms at the sides.
  Path body;
  body.M(128, 196).C(100, 200, 72, 206, 60, 226).C(50, 242, 46, 270, 44, 300).L(38, 442).L(262, 442).L(256, 300)
      .C(254, 270, 250, 242, 240, 226).C(228, 206, 200, 200, 172, 196).L(150, 238);
  const Shape body_shape = body.Done();
  Ink(c, body_shape,
      Linear(38, 0, 262, 0, Ramp{{{0, Hex(0xc6cee4)}, {0.18, Hex(0xeef1f8)}, {0.5, Hex(0xfbfcff)}, {0.82, Hex(0xeef1f8)}, {1, Hex(0xc6cee4)}}}),
      Hex(0x5a607e), 1.6);
  const Rgba fold = Hex(0x9ca6c4, 0.9);
  c.Fill(StrokePath(Path().M(80, 282).Q(76, 360, 82, 442), 2.0, 1.2), fold);
  c.Fill(StrokePath(Path().M(220, 282).Q(224, 360, 218, 442), 2.0, 1.2), fold);
  c.Fill(StrokePath(Path().M(110, 330).Q(118, 370, 112, 400), 1.0, 0.4), Hex(0xb8c0d8, 0.8));
  c.Fill(StrokePath(Path().M(188, 330).Q(182, 370, 190, 400), 1.0, 0.4), Hex(0xb8c0d8, 0.8));
  // Pleated skirt at the waist.
  Path skirt;
  skirt.M(82, 404).Q(150, 413, 218, 404).L(226, 442).L(74, 442);
  Ink(c, skirt.Done(), Linear(0, 404, 0, 442, Ramp{{{0, Hex(0x2a3564)}, {1, Hex(0x384680)}}}), Hex(0x161c3a), 1.4);
  for (int i = 0; i < 6; ++i) {
    const double x = 98 + i * 21.0;
    c.Fill(Stroke(Poly{{x, 410}, {x - 3 + i * 1.2, 442}}, 1.1), Hex(0x1a2248, 0.8));
  }

  // Sailor collar with its white stripe.
  Path collar;
  collar.M(126, 193).C(104, 200, 76, 208, 62, 228).C(70, 250, 92, 262, 114, 258).L(150, 300).L(186, 258)
      .C(208, 262, 230, 250, 238, 228).C(224, 208, 196, 200, 174, 193).L(150, 238);
  Ink(c, collar.Done(), Linear(0, 193, 0, 300, Ramp{{{0, Hex(0x2a3668)}, {1, Hex(0x3a4886)}}}), Hex(0x161c3a), 1.5);
  c.Fill(StrokePath(Path().M(70, 231).C(78, 248, 96, 254, 115, 251).L(150, 291).L(185, 251).C(204, 254, 222, 248, 230, 231), 2.4),
         Hex(0xf4f6ff));
  // The ribbon.
  {
    const Rgba line = Hex(0x7a1e28);
    const Paint red = Linear(0, 248, 0, 300, Ramp{{{0, Hex(0xf0626c)}, {1, Hex(0xc23442)}}});
    Path tail;
    tail.M(146, 262).L(134, 304).L(143, 299).L(151, 266);
    Ink(c, tail.Done(), red, line, 1.1);
    Ink(c, Mirror(tail.Done(), 150), red, line, 1.1);
    Ink(c, Ellipse(135, 257, 15, 8.5, -0.28), red, line, 1.2);
    Ink(c, Ellipse(165, 257, 15, 8.5, 0.28), red, line, 1.2);
    c.Fill(Ellipse(137, 254, 8, 3, -0.28), Hex(0xff9aa0, 0.6));
    c.Fill(Ellipse(163, 254, 8, 3, 0.28), Hex(0xff9aa0, 0.6));
    Ink(c, Ellipse(150, 259, 6.5, 7.5), Solid(Hex(0xb8303c)), line, 1.2);
  }

  // The face.
  Path fp;
  fp.M(97, 96).C(97, 140, 120, 168, 150, 180).C(180, 168, 203, 140, 203, 96).C(203, 52, 97, 52, 97, 96);
  const Shape face_shape = fp.Done();
  Ink(c, face_shape, Linear(0, 90, 0, 180, Ramp{{{0, skin}, {1, Hex(0xfcdccc)}}}), skin_line, 1.5);

  // Bangs: clumps of hair swept a little to the left, each a rounded point
  // between two shallow valleys.
  const Pt tips[] = {{213, 118}, {203, 90}, {195, 116}, {184, 86}, {171, 113}, {160, 84}, {146, 111},
                     {135, 84}, {121, 112}, {110, 88}, {99, 115}, {87, 116}};
  Path bangs;
  bangs.M(150, 21).C(196, 21, 224, 58, 213, 118);
  for (size_t i = 1; i < std::size(tips); ++i) {
    const Pt a = tips[i - 1], b = tips[i];
    if (b.y < a.y)  // from a tip up into the valley: the clump's left side
      bangs.C(a.x - 2, a.y - 12, b.x + 2, b.y + 10, b.x, b.y);
    else  // from a valley down to the tip: the right side, bulging out
      bangs.C(a.x - 2, a.y + 8, b.x + 7, b.y - 12, b.x, b.y);
  }
  bangs.C(76, 58, 104, 21, 150, 21);
  const Shape bangs_shape = bangs.Done();

  // The bangs' shadow on the forehead, clipped to the face.
  {
    Canvas sh(kCharW, kCharH), clip(kCharW, kCharH);
    clip.Fill(face_shape, Hex(0xffffff));
    sh.Fill(Transform(bangs_shape, 150, 60, 0, 1, 1, 0, 7), Hex(0xe8b8a8));
    sh.Blur(1);
    sh.MaskWith(clip);
    c.Draw(sh, 0.9);
  }

  DrawEye(c, face, -1);
  DrawEye(c, face, +1);
  // Nose, mouth, cheeks.
  c.Fill(Stroke(Poly{{151.5, 145}, {149, 150}}, 1.5, 0.8), Hex(0xd09080));
  if (face == Face::Calm) {
    c.Fill(StrokePath(Path().M(142, 160).Q(150, 165, 158, 160), 1.7), Hex(0xa05560));
  } else if (face == Face::Smile) {
    Path m;
    m.M(139, 157).Q(150, 173, 161, 157).Q(150, 160, 139, 157);
    const Shape mouth = m.Done();
    c.Fill(mouth, Hex(0xb84a58));
    Canvas t(kCharW, kCharH), clip(kCharW, kCharH);
    clip.Fill(mouth, Hex(0xffffff));
    t.Fill(Ellipse(150, 167, 6, 3.2), Hex(0xf08a92));
    t.MaskWith(clip);
    c.Draw(t);
    c.Fill(Outline(mouth, 1.2), Hex(0x8a3040));
  } else {
    Ink(c, Ellipse(150, 162, 4.2, 5.2), Solid(Hex(0xa8484f)), Hex(0x7a2a36), 1.1);
  }
  {
    Canvas blush(kCharW, kCharH);
    const double a = face == Face::Smile ? 0.55 : 0.38;
    blush.Fill(Ellipse(114, 149, 13, 5.5), Hex(0xff8ca0, a));
    blush.Fill(Ellipse(186, 149, 13, 5.5), Hex(0xff8ca0, a));
    blush.Blur(3);
    c.Draw(blush);
    for (int side = 0; side < 2; ++side)
      for (int k = 0; k < 3; ++k) {
        const double x = (side == 0 ? 108 : 180) + k * 5.0;
        c.Fill(Stroke(Poly{{x + 2.5, 145}, {x, 151}}, 0.9), Hex(0xe07080, a * 0.9));
      }
  }

  // Hair in front: the bangs and two locks framing the face.
  {
    Canvas front(kCharW, kCharH);
    Path lock;
    lock.M(101, 68).C(86, 110, 84, 176, 74, 246).Q(84, 240, 89, 230).Q(92, 246, 101, 252).C(100, 200, 104, 150, 113, 100);
    const Shape lock_l = lock.Done(), lock_r = Mirror(lock.Done(), 150);
    front.Fill(lock_l, hair_paint);
    front.Fill(lock_r, hair_paint);
    front.Fill(StrokePath(Path().M(96, 88).Q(90, 160, 80, 236), 1.2, 0.3), Hex(0x1e2248, 0.5));
    front.Fill(StrokePath(Path().M(204, 88).Q(210, 160, 220, 236), 1.2, 0.3), Hex(0x1e2248, 0.5));
    front.Fill(StrokePath(Path().M(96, 150).Q(92, 180, 88, 200), 3, 1), Hex(0x8c9ae0, 0.3));
    front.Fill(StrokePath(Path().M(204, 150).Q(208, 180, 212, 200), 3, 1), Hex(0x8c9ae0, 0.3));
    front.Fill(Outline(lock_l, 1.5), hair_line);
    front.Fill(Outline(lock_r, 1.5), hair_line);
    // The bangs over the locks; strands and the sheen across the crown are
    // kept inside them.
    Canvas fringe(kCharW, kCharH), detail(kCharW, kCharH);
    fringe.Fill(bangs_shape, Linear(0, 21, 0, 114, Ramp{{{0, Hex(0x2c3262)}, {1, Hex(0x46529a)}}}));
    for (size_t i = 0; i < std::size(tips); i += 2) {
      const Pt t = tips[i];
      detail.Fill(StrokePath(Path().M(150 + (t.x - 150) * 0.3, 32).Q(t.x + (150 - t.x) * 0.1, 60, t.x, t.y - 4), 1.4, 0.3),
                  Hex(0x1e2248, 0.55));
    }
    Canvas sheen(kCharW, kCharH);
    sheen.Fill(StrokePath(Path().M(100, 64).Q(150, 36, 200, 64), 7, 7), Hex(0x8c9ae0, 0.55));
    sheen.Blur(1);
    detail.Draw(sheen);
    detail.MaskWith(fringe);
    fringe.Draw(detail);
    fringe.Fill(Outline(bangs_shape, 1.6), hair_line);
    front.Draw(fringe);
    c.Draw(front);
  }
  if (face == Face::Surprised) {  // raised brows show through the bangs
    c.Fill(StrokePath(Path().M(110, 95).Q(124, 87, 138, 92), 2.2, 1.0), Hex(0x2a2f5e, 0.75));
    c.Fill(StrokePath(Path().M(190, 95).Q(176, 87, 162, 92), 2.2, 1.0), Hex(0x2a2f5e, 0.75));
  }
  // The star hairpin.
  Ink(c, Star(196, 66, 10, 4.2, 5, 0.2), Linear(0, 56, 0, 76, Ramp{{{0, Hex(0xfff0a0)}, {1, Hex(0xf0b030)}}}), Hex(0x9a6a10), 1.1);
  c.Fill(Circle(193, 63, 1.8), Hex(0xffffff, 0.9));
  return c;
}

}  // namespace

namespace {

// ------------------------------------------------------------------ animated sprites and frames

// Lays the cells side by side: cell i is drawn by draw(i, canvas) on a
// canvas of one cell, so nothing spills into the neighbours.
Canvas CellStrip(int cells, int cw, int ch, const std::function<void(int, Canvas&)>& draw) {
  Canvas strip(cw * cells, ch);
  for (int i = 0; i < cells; ++i) {
    Canvas cell(cw, ch);
    draw(i, cell);
    strip.Draw(cell, 1.0, Canvas::Mode::Over, i * cw, 0);
  }
  return strip;
}

// Cherry petals falling through a 256 x 288 area, one loop in 24 cells:
// every motion (fall, sway, spin, tumble) repeats exactly once per loop.
Canvas DrawPetals() {
  constexpr int kCells = 24, kCw = 256, kCh = 288;
  struct Petal {
    double x, y0, sway, sway_phase, angle, tumble_phase, size;
    int sway_turns, spin, tumble;
  };
  std::vector<Petal> petals;
  Rng rng(131);
  for (int i = 0; i < 9; ++i)
    petals.push_back({rng.Range(24, kCw - 24), rng.Range(0, 1), rng.Range(8, 22), rng.Uniform(), rng.Range(0, 2 * kPi),
                      rng.Uniform(), rng.Range(6.5, 10), rng.Int(1, 2), rng.Uniform() < 0.5 ? 1 : -1, rng.Int(1, 2)});
  const Shape petal = PetalShape();
  return CellStrip(kCells, kCw, kCh, [&](int cell, Canvas& c) {
    const double t = static_cast<double>(cell) / kCells;
    for (const Petal& p : petals) {
      const double span = kCh + 30;
      const double y = std::fmod(p.y0 + t, 1.0) * span - 15;
      const double x = p.x + p.sway * std::sin(2 * kPi * (p.sway_turns * t + p.sway_phase));
      const double angle = p.angle + 2 * kPi * p.spin * t;
      const double flat = 0.3 + 0.7 * std::fabs(std::cos(2 * kPi * (p.tumble * t + p.tumble_phase)));
      const Shape s = Transform(petal, 0, 0, angle, p.size, p.size * 0.72 * flat, x, y);
      c.Fill(s, Radial(x, y, p.size, p.size, Ramp{{{0, Hex(0xfff0f4)}, {1, Hex(0xf2a2bc)}}}), 0.95);
    }
  });
}

// A firefly's glow rising and falling (played back and forth).
Canvas DrawFirefly() {
  constexpr int kCells = 6, kSize = 32;
  return CellStrip(kCells, kSize, kSize, [](int cell, Canvas& c) {
    const double l = 0.12 + 0.88 * cell / (kCells - 1.0), m = kSize / 2.0;
    const double r = 5 + 10 * l;
    c.Fill(Circle(m, m, r), Radial(m, m, r, r, Ramp{{{0, Hex(0xe8ffa0, 0.75 * l)}, {0.35, Hex(0xb8f070, 0.35 * l)}, {1, Hex(0x90e060, 0)}}}));
    c.Fill(Circle(m, m, 1.4 + 1.0 * l), Hex(0xffffe8, 0.35 + 0.65 * l));
  });
}

// A four-pointed star twinkling (played back and forth).
Canvas DrawTwinkle() {
  constexpr int kCells = 5, kSize = 48;
  return CellStrip(kCells, kSize, kSize, [](int cell, Canvas& c) {
    const double k = 0.4 + 0.6 * cell / (kCells - 1.0), m = kSize / 2.0;
    c.Fill(Circle(m, m, 14 * k), Radial(m, m, 14 * k, 14 * k, Ramp{{{0, Hex(0xfff4c0, 0.6)}, {1, Hex(0xfff4c0, 0)}}}));
    c.Fill(Star(m, m, 21 * k, 2.4 * k, 4, 0), Hex(0xfffbe8, 0.95));
    c.Fill(Star(m, m, 9 * k, 1.6 * k, 4, kPi / 4), Hex(0xfff0b0, 0.7));
    c.Fill(Circle(m, m, 2.2 * k), Hex(0xffffff));
  });
}

// The text window: a dark translucent panel with a thin golden border and
// little stars at the corners. 600 x 150.
Canvas DrawWindowFrame() {
  constexpr int kWw = 600, kWh = 150;
  Canvas c(kWw, kWh);
  Canvas shadow(kWw, kWh);
  shadow.Fill(RoundRect(8, 9, kWw - 16, kWh - 16, 16), Hex(0x000000, 0.45));
  shadow.Blur(3);
  c.Draw(shadow);
  const Shape panel = RoundRect(6, 6, kWw - 12, kWh - 12, 16);
  c.Fill(panel, Linear(0, 6, 0, kWh - 6, Ramp{{{0, Hex(0x1c2658, 0.80)}, {1, Hex(0x0c1030, 0.88)}}}));
  // A faint sheen over the upper half.
  c.Fill(RoundRect(8, 8, kWw - 16, 50, 14), Linear(0, 8, 0, 58, Ramp{{{0, Hex(0xffffff, 0.10)}, {1, Hex(0xffffff, 0)}}}));
  c.Fill(Outline(RoundRect(11, 11, kWw - 22, kWh - 22, 12), 1.6), Hex(0xe8d49a, 0.85));
  c.Fill(Outline(RoundRect(16, 16, kWw - 32, kWh - 32, 9), 0.8), Hex(0xe8d49a, 0.35));
  const Pt corners[] = {{16, 16}, {kWw - 16.0, 16}, {16, kWh - 16.0}, {kWw - 16.0, kWh - 16.0}};
  for (const Pt& p : corners) {
    c.Fill(Star(p.x, p.y, 7, 1.8, 4, 0), Hex(0xfff0c0));
    c.Fill(Circle(p.x, p.y, 1.4), Hex(0xffffff));
  }
  // A small ornament in the middle of the top border.
  c.Fill(Star(kWw / 2.0, 11, 6, 2.2, 4, 0), Hex(0xfff0c0));
  c.Fill(Stroke(Poly{{kWw / 2.0 - 60, 11}, {kWw / 2.0 - 10, 11}}, 0.3, 2.2), Hex(0xfff0c0, 0.9));
  c.Fill(Stroke(Poly{{kWw / 2.0 + 10, 11}, {kWw / 2.0 + 60, 11}}, 2.2, 0.3), Hex(0xfff0c0, 0.9));
  return c;
}

// The title emblem behind the title text: a crescent moon, a trail of stars
// curving across like a path in the sky, and a flourish below. 460 x 190.
Canvas DrawLogo() {
  constexpr int kLw = 460, kLh = 190;
  Canvas c(kLw, kLh);
  // A dark halo behind the text keeps it readable on any sky.
  Canvas halo(kLw, kLh);
  halo.Fill(Ellipse(230, 100, 200, 62), Radial(230, 100, 200, 62, Ramp{{{0, Hex(0x0a0e28, 0.55)}, {1, Hex(0x0a0e28, 0)}}}));
  c.Draw(halo);
  // Crescent moon at the upper left.
  const double mx = 62, my = 52, mr = 30;
  Canvas glow(kLw, kLh);
  glow.Fill(Circle(mx, my, 60), Radial(mx, my, 60, 60, Ramp{{{0, Hex(0xffe8a8, 0.5)}, {1, Hex(0xffe8a8, 0)}}}));
  c.Draw(glow);
  c.Fill(Circle(mx, my, mr), [=](double x, double y) {
    const double d = std::hypot(x - (mx + 12), y - (my - 8));
    const Rgba col = Mix(Hex(0xfff6d0), Hex(0xf0c060), Clamp01((y - (my - mr)) / (2 * mr)));
    return WithAlpha(col, SmoothStep(mr * 0.86 - 0.7, mr * 0.86 + 0.7, d));
  });
  // The trail of stars: along a curve from the moon to the right edge.
  for (int i = 0; i <= 14; ++i) {
    const double t = i / 14.0;
    const double x = 100 + t * 330, y = 40 + 26 * std::sin(t * kPi) - 18 * t;
    const double r = 2.0 + 4.5 * std::sin(t * kPi * 0.9 + 0.2);
    c.Fill(Circle(x, y, r * 2.2), Radial(x, y, r * 2.2, r * 2.2, Ramp{{{0, Hex(0xfff0c0, 0.45)}, {1, Hex(0xfff0c0, 0)}}}));
    c.Fill(Star(x, y, r * 1.6, r * 0.5, 4, 0), Hex(0xfff6d8));
  }
  c.Fill(Star(418, 26, 13, 3.5, 4, 0), Hex(0xffffff));
  // The flourish under the text.
  Canvas fl(kLw, kLh);
  fl.Fill(StrokePath(Path().M(70, 160).Q(150, 150, 222, 160), 0.4, 2.2), Hex(0xf0d890));
  fl.Fill(StrokePath(Path().M(238, 160).Q(310, 150, 390, 160), 2.2, 0.4), Hex(0xf0d890));
  fl.Fill(Star(230, 160, 8, 3, 4, 0), Hex(0xfff0c0));
  c.Draw(fl);
  return c;
}

// The light behind a title button while it is lit. 240 x 56.
Canvas DrawButtonGlow() {
  constexpr int kGw = 240, kGh = 56;
  Canvas c(kGw, kGh);
  c.Fill(Ellipse(kGw / 2.0, kGh / 2.0, 116, 24),
         Radial(kGw / 2.0, kGh / 2.0, 116, 24, Ramp{{{0, Hex(0xffe8a0, 0.55)}, {0.6, Hex(0xf0c870, 0.25)}, {1, Hex(0xf0c870, 0)}}}));
  for (double y : {6.0, kGh - 6.0}) {
    c.Fill(Stroke(Poly{{30, y}, {kGw / 2.0, y}}, 0.2, 1.6), Hex(0xfff0c0, 0.9));
    c.Fill(Stroke(Poly{{kGw / 2.0, y}, {kGw - 30.0, y}}, 1.6, 0.2), Hex(0xfff0c0, 0.9));
  }
  c.Fill(Star(22, kGh / 2.0, 7, 2, 4, 0), Hex(0xfff4d0));
  c.Fill(Star(kGw - 22.0, kGh / 2.0, 7, 2, 4, 0), Hex(0xfff4d0));
  return c;
}

// The mask of the soft mask wipe: dark pixels change first. The picture
// opens from the middle like a flower of six petals. 640 x 480, grey.
Canvas DrawMask() {
  Canvas c(kW, kH);
  std::vector<double> v(static_cast<size_t>(kW) * kH);
  double lo = 1e9, hi = -1e9;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dx = (x - kW / 2.0) / (kW / 2.0), dy = (y - kH / 2.0) / (kW / 2.0);
      const double d = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
      const double val = d + 0.12 * std::sin(6 * a + 5 * d) * std::min(1.0, d * 3) + 0.08 * Fbm(x / 90.0, y / 90.0, 3, 151);
      v[static_cast<size_t>(y) * kW + x] = val;
      lo = std::min(lo, val);
      hi = std::max(hi, val);
    }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double g = (v[static_cast<size_t>(y) * kW + x] - lo) / (hi - lo);
      c.Blend(x, y, Rgba{g, g, g, 1}, 1.0);
    }
  return c;
}

// The click-wait cursor: a golden drop pointing down, bobbing in 3 cells.
Canvas DrawClickCursor() {
  return CellStrip(3, 24, 24, [](int cell, Canvas& c) {
    const double y = 4 + cell * 2.0;
    Path p;
    p.M(4, y).Q(12, y - 2, 20, y).Q(17, y + 8, 12, y + 13).Q(7, y + 8, 4, y);
    const Shape s = p.Done();
    c.Fill(s, Linear(0, y, 0, y + 13, Ramp{{{0, Hex(0xfff0b0)}, {1, Hex(0xe8a838)}}}));
    c.Fill(Outline(s, 1.2), Hex(0x6a4410));
    c.Fill(Ellipse(9.5, y + 3, 3, 1.5), Hex(0xffffff, 0.8));
  });
}

// The page-wait cursor: a pale four-pointed star turning in 3 cells.
Canvas DrawPageCursor() {
  return CellStrip(3, 24, 24, [](int cell, Canvas& c) {
    const Shape s = Star(12, 12, 10 - cell * 0.6, 3.2, 4, cell * kPi / 12);
    c.Fill(s, Radial(12, 12, 10, 10, Ramp{{{0, Hex(0xffffff)}, {1, Hex(0x9ad8ff)}}}));
    c.Fill(Outline(s, 1.1), Hex(0x1e4a78));
  });
}

}  // namespace

namespace {

void WriteAll(Output& out) {
  SavePng(out, "bg/dawn.png", DrawDawn(), false);
  SavePng(out, "bg/library.png", DrawLibrary(), false);
  SavePng(out, "bg/night.png", DrawNight(), false);
  SavePng(out, "chara/xing_calm.png", DrawCharacter(Face::Calm), true);
  SavePng(out, "chara/xing_smile.png", DrawCharacter(Face::Smile), true);
  SavePng(out, "chara/xing_surprised.png", DrawCharacter(Face::Surprised), true);
  SavePng(out, "pic/petals.png", DrawPetals(), true);
  SavePng(out, "pic/firefly.png", DrawFirefly(), true);
  SavePng(out, "pic/twinkle.png", DrawTwinkle(), true);
  SavePng(out, "pic/window.png", DrawWindowFrame(), true);
  SavePng(out, "pic/logo.png", DrawLogo(), true);
  SavePng(out, "pic/glow.png", DrawButtonGlow(), true);
  SavePng(out, "pic/mask.png", DrawMask(), false);
  SaveKeyedBmp(out, "cursor0.bmp", DrawClickCursor(), 0x000000);
  SaveKeyedBmp(out, "cursor1.bmp", DrawPageCursor(), 0x000000);
}

const char kUsage[] =
    "Usage: tvldemoart OUTDIR\n"
    "       tvldemoart --list\n"
    "       tvldemoart --bmp2png IN.bmp OUT.png\n"
    "Draws the pictures of the demo game into OUTDIR (the demo keeps them in\n"
    "examples/demo), lists their names, or converts a BMP picture (such as a\n"
    "headless snapshot) to PNG.\n";

int Bmp2Png(const char* in, const char* out) {
  std::string data;
  if (!tvl::ReadHostStream(in, &data)) {
    std::fprintf(stderr, "tvldemoart: cannot read %s\n", in);
    return 1;
  }
  tvl::Surface s;
  tvl::BmpHeaderInfo info;
  if (!tvl::DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info) || s.bits != 24) {
    std::fprintf(stderr, "tvldemoart: %s is no 24-bit BMP picture\n", in);
    return 1;
  }
  std::vector<uint8_t> png;
  if (!tvl::EncodePng(s, {}, &png) || !WriteFileBytes(out, png)) {
    std::fprintf(stderr, "tvldemoart: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--bmp2png") == 0) return Bmp2Png(argv[2], argv[3]);
  if (argc != 2 || (argv[1][0] == '-' && std::strcmp(argv[1], "--list") != 0)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  Output out;
  if (std::strcmp(argv[1], "--list") != 0) out.dir = argv[1];
  WriteAll(out);
  if (out.dir.empty())
    for (const std::string& n : out.names) std::printf("%s\n", n.c_str());
  return out.ok ? 0 : 1;
}
