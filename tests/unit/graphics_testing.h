// Helpers of the graphics tests: tiny BMP files built byte by byte, a bare
// engine with a headless host in a private game folder, pixel access.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "graphics/image.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"

namespace tvl::gfxtest {

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// A BMP file: value(x, y) is the pixel's raw value (0xRRGGBB for 24 and 32
// bits, the 16-bit word, or the palette index), (0, 0) the top-left pixel.
// palette entries are 0xRRGGBB; colors_used is written as given.
struct BmpSpec {
  int width = 1, height = 1, bits = 24;
  std::function<uint32_t(int, int)> value = [](int, int) { return 0u; };
  std::vector<uint32_t> palette;
  uint32_t colors_used = 0;
  bool top_down = false;
  uint32_t compression = 0;
};

inline std::string Bmp(const BmpSpec& b) {
  const int stride = ((b.width * b.bits + 31) / 32) * 4;
  std::string rows;
  for (int r = 0; r < b.height; ++r) {
    const int y = b.top_down ? r : b.height - 1 - r;
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < b.width; ++x) {
      const uint32_t v = b.value(x, y);
      switch (b.bits) {
        case 24:
        case 32: {
          const int bpp = b.bits / 8;
          row[x * bpp + 0] = static_cast<char>(v & 0xff);
          row[x * bpp + 1] = static_cast<char>((v >> 8) & 0xff);
          row[x * bpp + 2] = static_cast<char>((v >> 16) & 0xff);
          break;
        }
        case 16:
          row[x * 2] = static_cast<char>(v & 0xff);
          row[x * 2 + 1] = static_cast<char>(v >> 8);
          break;
        case 8:
          row[x] = static_cast<char>(v);
          break;
        case 4:
          row[x / 2] = static_cast<char>(row[x / 2] | (x & 1 ? v & 15 : (v & 15) << 4));
          break;
        case 1:
          if (v & 1) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x & 7)));
          break;
      }
    }
    rows += row;
  }
  std::string pal;
  for (uint32_t c : b.palette) Put32(pal, c & 0xffffff);
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(54 + pal.size() + rows.size()));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(54 + pal.size()));
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(b.width));
  Put32(out, static_cast<uint32_t>(b.top_down ? -b.height : b.height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(b.bits));
  Put32(out, b.compression);
  Put32(out, static_cast<uint32_t>(rows.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, b.colors_used);
  Put32(out, 0);
  return out + pal + rows;
}

// A 24-bit picture of one colour.
inline std::string FlatBmp(int w, int h, uint32_t rgb) {
  BmpSpec b;
  b.width = w;
  b.height = h;
  b.value = [rgb](int, int) { return rgb; };
  return Bmp(b);
}

// A 24-bit picture from a function of the position.
inline std::string Bmp24(int w, int h, std::function<uint32_t(int, int)> f) {
  BmpSpec b;
  b.width = w;
  b.height = h;
  b.value = std::move(f);
  return Bmp(b);
}

// 0xRRGGBB of a 24-bit surface pixel.
inline uint32_t At(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline uint32_t Rgb(int r, int g, int b) {
  return uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

// A bare engine on a headless host in a private folder: tests call the
// graphics operations directly.
class GraphicsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir();
    e_.host = &host_;
    std::string error;
    host_.Open(640, 480, &error);
    e_.files.SetRoot(dir_);
    e_.temp_dir = dir_ + "/.tmp";
    e_.files.MakeDirectory(".tmp");
    e_.display.Create(640, 480);
    EnsureScreen(e_);
  }
  void TearDown() override { RemoveTree(dir_); }

  void File(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteHostFile(dir_ + "/" + name, bytes));
    e_.files.Refresh();
  }
  // LoadImage; the text of a script error, or "" when none.
  std::string Load(ImageRecord& r, const std::string& spec) {
    try {
      LoadImage(e_, r, spec);
    } catch (const ScriptErrorException& ex) {
      return ex.title + "|" + ex.text;
    }
    return "";
  }

  // Runs one built-in command on the given argument text; the error as
  // "title|text", or "" when none.
  std::string Command(const char* word, const std::string& args) {
    e_.script.buf = " " + args + "\n";
    e_.script.BufferChanged();
    e_.script.pos = 0;
    CommandFn fn = BuiltinCommands().Find(word);
    if (!fn) return std::string("no command ") + word;
    try {
      fn(e_);
    } catch (const ScriptErrorException& ex) {
      return ex.title + "|" + ex.text;
    }
    return "";
  }

  std::string dir_;
  HeadlessHost host_;
  Engine e_;
};

}  // namespace tvl::gfxtest
