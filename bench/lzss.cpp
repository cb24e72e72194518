// LZSS decoding of archive entries against zlib's inflate of the same data
// compressed with zlib, in one run: a demo background as a BMP, 4 MB of GBK
// text, a gradient BMP, and a mixed set of about 10 MB (text, pictures and
// machine code, one entry each). Both decoders run interleaved, A B A B,
// into buffers allocated once; every output is compared byte for byte with
// the original after every run (exit code 1 on a difference). Prints the
// minimum and median time of each and the speed ratio LZSS / zlib.
// Goals: >= 1.0x zlib on each of the three, >= 1.5x on the mixed set.
//
//   lzss [ROUNDS] [SOURCE_DIR]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/encoders.h"
#include "archive/lzss.h"
#include "platform/files.h"
#include "platform/image_codecs.h"
#include "platform/surface.h"

#ifndef TVL_SOURCE_DIR
#define TVL_SOURCE_DIR "."
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Entry {
  std::string name;
  Bytes data;
  Bytes lzss;
  Bytes zlib;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "lzss: %s\n", why.c_str());
  std::exit(1);
}

Bytes ReadFile(const std::string& path) {
  std::string s;
  if (!tvl::ReadHostFile(path, &s)) Die("cannot read " + path);
  return Bytes(s.begin(), s.end());
}

Bytes DemoBackground(const std::string& src) {
  Bytes png = ReadFile(src + "/examples/demo/bg/dawn.png");
  tvl::Surface s;
  std::vector<uint8_t> alpha;
  if (!tvl::DecodePng(png.data(), png.size(), &s, &alpha)) Die("cannot decode the demo background");
  return tvl::WriteBmp24(s);
}

Bytes GradientBmp() {
  tvl::Surface s;
  s.Create(800, 600);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint8_t* p = s.Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 255 / 799);
      p[1] = static_cast<uint8_t>(y * 255 / 599);
      p[2] = static_cast<uint8_t>((x + y) * 255 / 1398);
    }
  return tvl::WriteBmp24(s);
}

// Script-like GBK text: a first-order chain over the two-byte cells and
// ASCII bytes of the demo game's script files, run to the wanted size.
Bytes GbkText(const std::string& src, size_t size) {
  std::vector<std::string> cells;
  std::map<std::string, std::vector<std::string>> next;
  for (int i = 0; i <= 5; ++i) {
    Bytes t = ReadFile(src + "/examples/demo/" + std::to_string(i) + ".txt");
    std::string prev = "\n";
    for (size_t k = 0; k < t.size();) {
      size_t n = t[k] >= 0x81 && t[k] <= 0xFE && k + 1 < t.size() ? 2 : 1;
      std::string cell(reinterpret_cast<const char*>(&t[k]), n);
      next[prev].push_back(cell);
      prev = cell;
      k += n;
    }
  }
  std::mt19937 rng(2024);
  Bytes out;
  out.reserve(size + 2);
  std::string cur = "\n";
  while (out.size() < size) {
    auto it = next.find(cur);
    if (it == next.end()) it = next.find("\n");
    cur = it->second[rng() % it->second.size()];
    out.insert(out.end(), cur.begin(), cur.end());
  }
  out.resize(size);
  return out;
}

// Machine code: this program and the shared libraries it runs with.
Bytes MachineCode(size_t size) {
  Bytes out = ReadFile("/proc/self/exe");
  std::string maps;
  tvl::ReadHostFile("/proc/self/maps", &maps);
  std::vector<std::string> seen;
  size_t at = 0;
  while (out.size() < size && at < maps.size()) {
    size_t eol = maps.find('\n', at);
    if (eol == std::string::npos) eol = maps.size();
    std::string line = maps.substr(at, eol - at);
    at = eol + 1;
    size_t slash = line.find('/');
    if (slash == std::string::npos || line.find(".so") == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    Bytes lib = ReadFile(path);
    out.insert(out.end(), lib.begin(), lib.end());
  }
  if (out.size() > size) out.resize(size);
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Check(const Bytes& want, const uint8_t* got, size_t n, const char* who, const std::string& set) {
  if (n != want.size() || std::memcmp(want.data(), got, n) != 0)
    Die(std::string(who) + " output differs on " + set);
}

struct Times {
  std::vector<double> lzss, zlib;
};

// One round: each entry of the set decoded by zlib, then by LZSS; the
// times of the entries add up, each output is checked outside the clock.
void Round(const std::vector<Entry*>& set, const std::string& set_name, Bytes& out, Times* t) {
  double z = 0, lz = 0;
  tvl::LzssWindow w;
  for (Entry* e : set) {
    auto t0 = Clock::now();
    uLongf n = out.size();
    int rc = uncompress(out.data(), &n, e->zlib.data(), e->zlib.size());
    auto t1 = Clock::now();
    if (rc != Z_OK) Die("inflate failed");
    Check(e->data, out.data(), n, "zlib", set_name);
    auto t2 = Clock::now();
    tvl::MemorySource src(e->lzss.data(), e->lzss.size());
    size_t m = tvl::DecodeLzssToMemory(w, out.data(), e->data.size() + 20,
                                       static_cast<uint32_t>(e->lzss.size()), src);
    auto t3 = Clock::now();
    Check(e->data, out.data(), m, "LZSS", set_name);
    z += std::chrono::duration<double, std::milli>(t1 - t0).count();
    lz += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  t->zlib.push_back(z);
  t->lzss.push_back(lz);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const std::string src = argc > 2 ? argv[2] : TVL_SOURCE_DIR;

  std::vector<Entry> entries;
  entries.push_back({"demo background BMP", DemoBackground(src), {}, {}});
  entries.push_back({"GBK text 4 MB", GbkText(src, 4u << 20), {}, {}});
  entries.push_back({"gradient BMP", GradientBmp(), {}, {}});
  entries.push_back({"machine code", MachineCode(3u << 20), {}, {}});
  size_t biggest = 0;
  for (Entry& e : entries) {
    e.lzss = tvl::EncodeLzss(e.data.data(), e.data.size());
    uLongf n = compressBound(e.data.size());
    e.zlib.resize(n);
    if (compress2(e.zlib.data(), &n, e.data.data(), e.data.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
      Die("deflate failed");
    e.zlib.resize(n);
    biggest = std::max(biggest, e.data.size() + 64);
  }
  Bytes out(biggest);

  struct Set {
    std::string name;
    std::vector<Entry*> entries;
    double goal;
  };
  std::vector<Set> sets = {
      {entries[0].name, {&entries[0]}, 1.0},
      {entries[1].name, {&entries[1]}, 1.0},
      {entries[2].name, {&entries[2]}, 1.0},
      {"mixed set", {&entries[0], &entries[1], &entries[2], &entries[3]}, 1.5},
  };
  bool all_met = true;
  for (const Set& s : sets) {
    size_t bytes = 0, packed = 0, zpacked = 0;
    for (Entry* e : s.entries) bytes += e->data.size(), packed += e->lzss.size(), zpacked += e->zlib.size();
    Times t;
    Round(s.entries, s.name, out, &t);  // warm-up, not counted
    t = Times();
    for (int r = 0; r < rounds; ++r) Round(s.entries, s.name, out, &t);
    const double mb = bytes / 1e6;
    const double lz_min = *std::min_element(t.lzss.begin(), t.lzss.end());
    const double z_min = *std::min_element(t.zlib.begin(), t.zlib.end());
    const double lz_med = Median(t.lzss), z_med = Median(t.zlib);
    const double ratio = z_med / lz_med;  // speed of LZSS over speed of zlib
    const bool met = ratio >= s.goal;
    all_met &= met;
    std::printf("lzss: %-20s %6.2f MB (LZSS %5.1f%%, zlib %5.1f%%)  LZSS min %.3f med %.3f ms (%4.0f MB/s)"
                "  zlib min %.3f med %.3f ms (%4.0f MB/s)  ratio min %.2f med %.2f (goal >= %.1f) %s\n",
                s.name.c_str(), mb, 100.0 * packed / bytes, 100.0 * zpacked / bytes, lz_min, lz_med,
                mb / (lz_med / 1e3), z_min, z_med, mb / (z_med / 1e3), z_min / lz_min, ratio, s.goal,
                met ? "ok" : "MISSED");
  }
  std::printf("lzss: %d interleaved rounds per set, outputs checked byte for byte\n", rounds);
  return 0;
}
