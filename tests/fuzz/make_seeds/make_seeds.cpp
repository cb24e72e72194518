// Writes the seed inputs of the binary fuzz targets into tests/fuzz/seeds/:
// small BMP pictures of every depth and compression, archives with every
// entry kind and lead, SPB pictures and LZSS streams, each in the input
// layout its target expects. Run from the fuzz build:
//   make_seeds SEEDS_DIR        (scripts/fuzz.sh --make-seeds does this)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoders.h"
#include "platform/surface.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}

bool Write(const fs::path& p, const Bytes& b) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(o);
}

// A BMP file: information header of header_size bytes (`tail` fills the
// fields after the first 40), then `extra` (masks, palette) and the pixels.
Bytes Bmp(int32_t w, int32_t h, int bits, uint32_t compression, const Bytes& pixels, const Bytes& extra = {},
          uint32_t header_size = 40, const Bytes& tail = {}, uint32_t colors_used = 0) {
  Bytes hd;
  Put32(hd, header_size);
  Put32(hd, static_cast<uint32_t>(w));
  Put32(hd, static_cast<uint32_t>(h));
  Put16(hd, 1);
  Put16(hd, static_cast<uint32_t>(bits));
  Put32(hd, compression);
  Put32(hd, static_cast<uint32_t>(pixels.size()));
  Put32(hd, 2835);
  Put32(hd, 2835);
  Put32(hd, colors_used);
  Put32(hd, 0);
  hd.insert(hd.end(), tail.begin(), tail.end());
  hd.resize(header_size, 0);
  Bytes out = {'B', 'M'};
  Put32(out, static_cast<uint32_t>(14 + hd.size() + extra.size() + pixels.size()));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(14 + hd.size() + extra.size()));
  out.insert(out.end(), hd.begin(), hd.end());
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes Palette(int n) {
  Bytes p;
  for (int i = 0; i < n; ++i) Put32(p, static_cast<uint32_t>(i * 0x10305));
  return p;
}

// Rows of a w x h picture at the depth, padded to 4 bytes, from a pattern.
Bytes Rows(int w, int h, int bits) {
  const int stride = ((w * bits + 31) / 32) * 4;
  Bytes b(static_cast<size_t>(stride) * h);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

Bytes Words32(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v) Put32(b, x);
  return b;
}

void MakeBmp(const fs::path& dir) {
  Write(dir / "1bit.bmp", Bmp(9, 3, 1, 0, Rows(9, 3, 1), Palette(2)));
  Write(dir / "4bit.bmp", Bmp(5, 3, 4, 0, Rows(5, 3, 4), Palette(16)));
  Write(dir / "8bit-6colours.bmp", Bmp(3, 2, 8, 0, Rows(3, 2, 8), Palette(6), 40, {}, 6));
  Write(dir / "16bit-555.bmp", Bmp(3, 2, 16, 0, Rows(3, 2, 16)));
  Write(dir / "24bit.bmp", Bmp(3, 3, 24, 0, Rows(3, 3, 24)));
  Write(dir / "24bit-top-down.bmp", Bmp(2, -2, 24, 0, Rows(2, 2, 24)));
  Write(dir / "32bit.bmp", Bmp(2, 2, 32, 0, Rows(2, 2, 32)));
  Write(dir / "16bit-bitfields-565.bmp", Bmp(3, 2, 16, 3, Rows(3, 2, 16), Words32({0xf800, 0x07e0, 0x001f})));
  Write(dir / "16bit-alphabitfields.bmp",
        Bmp(2, 2, 16, 6, Rows(2, 2, 16), Words32({0x0f00, 0x00f0, 0x000f, 0xf000})));
  Bytes v5 = Words32({0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000});
  v5.insert(v5.end(), {'B', 'G', 'R', 's'});
  Write(dir / "32bit-v5-bitfields-alpha.bmp", Bmp(2, 2, 32, 3, Rows(2, 2, 32), {}, 124, v5));
  Write(dir / "32bit-bitfields-10bit.bmp",
        Bmp(2, 2, 32, 3, Rows(2, 2, 32), Words32({0x3ff00000, 0x000ffc00, 0x000003ff})));
  const Bytes rle8 = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 7, 0, 2, 1, 1, 9, 4, 0, 0, 0, 1};
  Write(dir / "rle8.bmp", Bmp(6, 4, 8, 1, rle8, Palette(16), 40, {}, 16));
  const Bytes rle4 = {5, 0x12, 0, 0, 0, 5, 0xab, 0xcd, 0xe0, 0, 0, 0, 3, 0xf0, 0, 1};
  Write(dir / "rle4.bmp", Bmp(6, 3, 4, 2, rle4, Palette(16)));
}

tvl::Surface Picture(int w, int h) {
  tvl::Surface s;
  s.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) s.Row(y)[x] = static_cast<uint8_t>((x / 3 < w / 2 ? 40 : 200) + y * 7 + x % 3);
  return s;
}

Bytes Text(const char* s, int times) {
  Bytes b;
  for (int i = 0; i < times; ++i)
    for (const char* p = s; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
  return b;
}

void MakeArchive(const fs::path& dir) {
  // fuzz_archive: byte 0 picks the format (4: plain) and the lead bytes (0-3).
  const Bytes text = Text("*start\nmov %1,2\n", 8);
  const Bytes bmp = Bmp(3, 2, 24, 0, Rows(3, 2, 24));
  std::vector<tvl::ArchiveInput> entries(3);
  entries[0] = {"script\\0.txt", tvl::kEntryStored, static_cast<uint32_t>(text.size()), text};
  entries[1] = {"bg\\title.bmp", tvl::kEntrySpb, static_cast<uint32_t>(bmp.size()), tvl::EncodeSpb(Picture(3, 2))};
  entries[2] = {"notes.txt", tvl::kEntryLzss, static_cast<uint32_t>(text.size()), tvl::EncodeLzss(text.data(), text.size())};
  for (int lead = 0; lead <= 3; ++lead) {
    Bytes arc;
    std::string error;
    if (!tvl::BuildArchive(entries, tvl::ArchiveFormat::Resource, lead, &arc, &error)) {
      std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
      continue;
    }
    arc.insert(arc.begin(), static_cast<uint8_t>(lead));
    Write(dir / ("resource-lead" + std::to_string(lead) + ".bin"), arc);
  }
  Bytes plain;
  std::string error;
  std::vector<tvl::ArchiveInput> stored = {{"a.txt", 0, 0, text}, {"sub\\b.bmp", 0, 0, bmp}};
  if (tvl::BuildArchive(stored, tvl::ArchiveFormat::Plain, 0, &plain, &error)) {
    plain.insert(plain.begin(), uint8_t{4});
    Write(dir / "plain.bin", plain);
  }
}

void MakeSpb(const fs::path& dir) {
  // fuzz_spb: the SPB bytes themselves (its bytes 0 and 1 also size a picture
  // for the encoder round trip).
  const int sizes[][2] = {{1, 1}, {3, 2}, {16, 9}, {40, 3}};
  for (const auto& s : sizes)
    Write(dir / ("picture-" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + ".spb"),
          tvl::EncodeSpb(Picture(s[0], s[1])));
  tvl::Surface flat;
  flat.Create(8, 8);
  flat.Fill(0x336699);
  Write(dir / "flat-8x8.spb", tvl::EncodeSpb(flat));
}

void MakeLzss(const fs::path& dir) {
  // fuzz_lzss: byte 0 sizes the output buffer (x 8 + 1), byte 1 the stored
  // length (x 16, 255: all of it), then the LZSS stream.
  auto seed = [&](const char* name, uint8_t capacity, uint8_t stored, const Bytes& plain) {
    Bytes b = {capacity, stored};
    const Bytes enc = tvl::EncodeLzss(plain.data(), plain.size());
    b.insert(b.end(), enc.begin(), enc.end());
    Write(dir / name, b);
  };
  seed("text.lzss", 255, 255, Text("line of script text\n", 12));
  seed("short-output.lzss", 2, 255, Text("abcabcabcabcabcabcabc", 4));
  seed("stored-cut.lzss", 255, 3, Text("0123456789", 20));
  Bytes noise(300);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 3));
  seed("noise.lzss", 60, 255, noise);
  seed("empty.lzss", 1, 0, {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds SEEDS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* t : {"bmp", "archive", "spb", "lzss"}) fs::create_directories(root / t);
  MakeBmp(root / "bmp");
  MakeArchive(root / "archive");
  MakeSpb(root / "spb");
  MakeLzss(root / "lzss");
  return 0;
}
