// Archives: LZSS and SPB codecs, the archive formats, lookup, extraction,
// the archive commands and the library cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "archive/encoders.h"
#include "archive/lzss.h"
#include "archive/spb.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/os.h"
#include "../../tools/tvapack_core.h"
#include "engine_harness.h"

namespace tvl {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps embedded zero bytes when the view holds them, but a plain literal such as B("text") stops
// at its terminator, which is not included: four bytes here.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// MSB-first bit writer for hand-made streams.
struct Bits {
  // Unfilled low bits of the last byte stay zero, so a stream that ends off a byte boundary has
  // zero padding. Several tests count on that padding.
  Bytes out;
  // Bits already taken in the last byte, 0 to 7. Zero means the next bit opens a new byte, which
  // also covers the empty stream.
  int used = 0;
  // Writes the low n bits of v, highest first. Put(1, 1) then Put('a', 8) with 'a' = 0x61 gives
  // the nine bits 1 01100001, stored as 0xB0 0x80.
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
};

// Decodes with a fresh window and cuts the result to the length the decoder reports. Output beyond
// capacity is lost, so a test with a larger result has to pass its own capacity.
Bytes Lzss(const Bytes& stream, uint32_t stored, size_t capacity = 1 << 16) {
  LzssWindow w;
  Bytes out(capacity);
  MemorySource src(stream.data(), stream.size());
  out.resize(DecodeLzssToMemory(w, out.data(), out.size(), stored, src));
  return out;
}

// ---------------------------------------------------------------- LZSS

TEST(Lzss, HandMadeStreams) {
  // Each case lists raw tokens. A set flag bit is followed by an 8-bit literal; a clear one by an
  // 8-bit ring position and a 4-bit count, which copies count + 2 bytes. Output enters the ring
  // from position 239, and the positions below that start as spaces.
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int>> tokens;  // (value, bits)
    std::string expected;
  };
  // In the second case the copy reads the space at 238 and stores it at 239, then reads 239, and
  // so on for 15 + 2 = 17 bytes. In the third, 'a' and 'b' sit at 239 and 240, so four bytes from
  // 239 give "abab" after the two literals.
  const Case cases[] = {
      {"match at 0, count 0: two spaces", {{0, 1}, {0, 8}, {0, 4}}, "  "},
      {"match at 238, count 15 reads back its own output",
       {{0, 1}, {238, 8}, {15, 4}},
       std::string(17, ' ')},
      {"literals then a match copying them",
       {{1, 1}, {'a', 8}, {1, 1}, {'b', 8}, {0, 1}, {239, 8}, {2, 4}},
       "ababab"},
      {"overlapping match repeats one byte", {{1, 1}, {'x', 8}, {0, 1}, {239, 8}, {3, 4}}, "xxxxxx"},
  };
  for (const Case& c : cases) {
    Bits b;
    for (auto [v, n] : c.tokens) b.Put(v, n);
    // The stored size counts whole bytes, so the zero padding is part of the input. It reads as
    // the flag of a match that cannot be completed and adds no output.
    Bytes got = Lzss(b.out, static_cast<uint32_t>(b.out.size()));
    EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.what;
  }
}

TEST(Lzss, StoredSizeBoundsTheInput) {
  // Six literals of 9 bits make 54 bits, so the stream is 7 bytes long with two padding bits.
  Bits b;
  for (char c : std::string("abcdef")) b.Put(1, 1), b.Put(static_cast<uint8_t>(c), 8);
  EXPECT_TRUE(Lzss(b.out, 0).empty());
  // 3 bytes = 24 bits: two 9-bit literals; the third token is cut.
  EXPECT_EQ(Lzss(b.out, 3), B("ab"));
  EXPECT_EQ(Lzss(b.out, 1000), B("abcdef"));  // the input's end also ends decoding
}

TEST(Lzss, MemoryDecodeStopsAtTheBufferEnd) {
  Bytes data(5000, 'q');
  Bytes enc = EncodeLzss(data.data(), data.size());
  // The capacities stop the decoder after one byte, just before and exactly at the longest match
  // of 17 bytes, and one byte short of the full output.
  for (size_t cap : {size_t{1}, size_t{16}, size_t{17}, size_t{4999}}) {
    // Eight guard bytes follow the capacity the decoder is told about. A copy that runs on to the
    // end of its match would change them.
    Bytes buf(cap + 8, 0xEE);
    LzssWindow w;
    MemorySource src(enc.data(), enc.size());
    size_t n = DecodeLzssToMemory(w, buf.data(), cap, static_cast<uint32_t>(enc.size()), src);
    EXPECT_EQ(n, cap);
    for (size_t i = 0; i < cap; ++i) ASSERT_EQ(buf[i], 'q');
    for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << "wrote past the buffer";
  }
}

TEST(Lzss, MaxOutputIsReachedByAllMatchStreams) {
  Bits b;
  // A match with count 15 is the densest token: 13 bits give 17 bytes, while a literal needs 9
  // bits for one. Eight of them fill 13 bytes without padding and give 8 * 17 = 136.
  for (int i = 0; i < 8; ++i) b.Put(0, 1), b.Put(0, 8), b.Put(15, 4);  // 8 tokens, 104 bits
  ASSERT_EQ(b.out.size(), 13u);
  EXPECT_EQ(Lzss(b.out, 13).size(), LzssMaxOutput(13));
  EXPECT_EQ(LzssMaxOutput(13), 136u);
  EXPECT_EQ(LzssMaxOutput(0), 0u);
}

TEST(Lzss, RoundTripThroughTheEncoder) {
  std::mt19937 rng(7);
  // The fixed inputs cover no data, a lone literal, repeated text, a long run of a byte that the
  // initial ring lacks, and a run of the spaces it already holds.
  std::vector<Bytes> inputs = {{}, {'A'}, B("hello hello hello hello"), Bytes(3000, 0), Bytes(300, ' ')};
  // Small alphabets give many short matches, while 256 gives close to random bytes that mostly
  // stay literals.
  for (int alphabet : {2, 16, 256}) {
    Bytes d(4096);
    for (auto& c : d) c = static_cast<uint8_t>(rng() % alphabet);
    inputs.push_back(d);
  }
  for (const Bytes& in : inputs) {
    Bytes enc = EncodeLzss(in.data(), in.size());
    // The encoder must not depend on what a previous decode left in 239..255.
    LzssWindow w;
    // Random contents expose a match that refers to a position in 239..255 before the stream
    // itself has written it. Spaces there would hide such a mistake.
    for (auto& c : w.bytes) c = static_cast<uint8_t>(rng());
    std::vector<uint8_t> sink_bytes;
    VectorSink sink(&sink_bytes);
    MemorySource src(enc.data(), enc.size());
    uint64_t written = 0;
    ASSERT_TRUE(DecodeLzssToFile(w, static_cast<uint32_t>(enc.size()), src, sink, &written));
    EXPECT_EQ(sink_bytes, in) << "input size " << in.size();
    EXPECT_EQ(written, in.size());
  }
  Bytes runs(3000, 0);
  // At best, 3000 zeros take one 9-bit literal and 177 matches of 13 bits, 2310 bits or 289 bytes.
  // The limit of 375 leaves some room but still demands long matches.
  EXPECT_LT(EncodeLzss(runs.data(), runs.size()).size(), runs.size() / 8);
}

// The decoder as the format describes it: one bit at a time, one byte at a
// time through the 256-byte ring. The real decoder must agree with it on
// every stream, every limit and every buffer size, including the ring it
// leaves behind.
size_t ReferenceLzss(uint8_t ring[256], const Bytes& in, uint32_t stored, size_t capacity,
                     Bytes* out) {
  // Only the positions below the start are reset. The rest keep what the caller passed in, so a
  // stream can read bytes carried over from an earlier decode.
  std::memset(ring, 0x20, kLzssStart);
  unsigned r = kLzssStart;
  // A stored size larger than the input is harmless to the reference: whichever of the two is
  // smaller ends the reading.
  const size_t limit = std::min<size_t>(stored, in.size());
  size_t byte = 0;
  int mask = 0;
  uint8_t cur = 0;
  // Returns false when the input ends inside a value, and the loop then drops the whole unfinished
  // token. The value collected so far is not used.
  auto read = [&](int n, unsigned* v) {
    *v = 0;
    for (int i = 0; i < n; ++i) {
      // The next byte is fetched when its first bit is needed, not earlier, so a token that ends
      // exactly on the limit still counts.
      if (mask == 0) {
        if (byte >= limit) return false;
        cur = in[byte++];
        mask = 0x80;
      }
      *v = (*v << 1) | ((cur & mask) ? 1 : 0);
      mask >>= 1;
    }
    return true;
  };
  // Stores the byte in the ring and the output before it tests the capacity. The byte that fills
  // the buffer is therefore in the ring too, which the ring comparison depends on.
  auto emit = [&](uint8_t c) {
    ring[r] = c;
    r = (r + 1) & 0xff;
    out->push_back(c);
    return out->size() < capacity;
  };
  out->clear();
  // The ring has been reset by now, but emit must not run: it appends before it checks and would
  // give one byte for a capacity of zero.
  if (capacity == 0) return 0;
  for (;;) {
    unsigned flag, v, p, c;
    if (!read(1, &flag)) break;
    if (flag) {
      if (!read(8, &v) || !emit(static_cast<uint8_t>(v))) break;
    } else {
      if (!read(8, &p) || !read(4, &c)) break;
      bool more = true;
      // Each source byte is read after the previous one was stored, so a match may overlap its own
      // output. The position wraps at 256, and a full buffer stops the copy in the middle.
      for (unsigned i = 0; i < c + 2 && more; ++i) more = emit(ring[(p + i) & 0xff]);
      if (!more) break;
    }
  }
  return out->size();
}

TEST(Lzss, AgreesWithTheBitByBitDecoder) {
  // A fixed seed keeps the streams the same on each run, so a reported stream size and capacity
  // can be reproduced.
  std::mt19937 rng(99);
  std::vector<Bytes> streams;
  // Random bits: every token kind, distance and overlap, cut anywhere.
  for (size_t n : {1, 2, 7, 8, 9, 13, 100, 1000, 70000, 200000}) {
    Bytes s(n);
    for (auto& c : s) c = static_cast<uint8_t>(rng());
    streams.push_back(s);
  }
  // Mostly matches (flag bits clear): long overlapping runs, short distances.
  for (int density : {1, 4}) {
    Bytes s(30000);
    // With density 1 each byte is masked with 0x6d, since a remainder of division by 1 is zero.
    // With density 4 about one byte in four is masked and the others stay random.
    for (auto& c : s) c = static_cast<uint8_t>(rng() % 256 & (rng() % density ? 0xff : 0x6d));
    streams.push_back(s);
  }
  // Encoded data of several kinds.
  for (int alphabet : {1, 3, 40, 256}) {
    Bytes d(150000);
    // Alphabets below 256 give a ramp that steps every 7 bytes with noise on top, reduced modulo
    // 251. Alphabet 1 has no noise and repeats regularly; 256 is plain random data.
    for (size_t i = 0; i < d.size(); ++i)
      d[i] = static_cast<uint8_t>(alphabet == 256 ? rng() : (i / 7 + rng() % alphabet) % 251);
    streams.push_back(EncodeLzss(d.data(), d.size()));
  }
  for (const Bytes& s : streams) {
    const uint32_t whole = static_cast<uint32_t>(s.size());
    // The stored size is tried as the exact length, as a cut about halfway that can fall inside a
    // token, and as a value far beyond the input.
    for (uint32_t stored : {whole, whole / 2 + 1, 0xffffffffu}) {
      // Both decoders must start from the same leftover ring, because a random stream can refer to
      // positions 239..255 before writing them.
      uint8_t carried[256];
      for (auto& c : carried) c = static_cast<uint8_t>(rng());
      uint8_t ref_ring[256];
      std::memcpy(ref_ring, carried, 256);
      Bytes want;
      // With no practical capacity limit this gives the full output, from which the capacities
      // below are derived.
      ReferenceLzss(ref_ring, s, stored, SIZE_MAX, &want);

      LzssWindow w;
      std::memcpy(w.bytes, carried, 256);
      Bytes file_out;
      VectorSink sink(&file_out);
      MemorySource src(s.data(), s.size());
      ASSERT_TRUE(DecodeLzssToFile(w, stored, src, sink));
      ASSERT_EQ(file_out, want) << "file decode, stream of " << s.size();
      ASSERT_EQ(0, std::memcmp(w.bytes, ref_ring, 256)) << "ring after the file decode";

      // The sizes lie around the longest match and the ring size, then inside, exactly at and
      // beyond the full output. They make the decoder stop in a literal, in a copy and at the end
      // of the input.
      for (size_t cap : {size_t{1}, size_t{17}, size_t{255}, size_t{256}, size_t{300},
                         want.size() / 3 + 5, want.size(), want.size() + 20}) {
        // A one-byte stream holds 8 bits, fewer than the shortest token of 9, so its output is
        // empty and want.size() is 0.
        if (cap == 0) continue;
        std::memcpy(ref_ring, carried, 256);
        Bytes want_cap;
        ReferenceLzss(ref_ring, s, stored, cap, &want_cap);
        // The previous decode changed the window, so the leftover contents are put back before
        // each capacity, as was done for the reference ring.
        std::memcpy(w.bytes, carried, 256);
        Bytes buf(cap + 32, 0xA5);
        MemorySource src2(s.data(), s.size());
        size_t n = DecodeLzssToMemory(w, buf.data(), cap, stored, src2);
        ASSERT_EQ(n, want_cap.size()) << "capacity " << cap << ", stream of " << s.size();
        ASSERT_TRUE(std::equal(want_cap.begin(), want_cap.end(), buf.begin()))
            << "capacity " << cap << ", stream of " << s.size() << ", first difference at "
            << std::mismatch(want_cap.begin(), want_cap.end(), buf.begin()).first - want_cap.begin();
        // When the input ends first, the decoder clears up to 24 bytes after its output but stays
        // within the capacity. With n = 100 and cap = 300, bytes 100 to 123 are zero and 124 to
        // 299 keep 0xA5.
        for (size_t i = n; i < cap; ++i) ASSERT_EQ(buf[i], i < n + 24 ? 0 : 0xA5) << "byte " << i;
        for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "wrote past capacity";
        ASSERT_EQ(0, std::memcmp(w.bytes, ref_ring, 256)) << "ring, capacity " << cap;
      }
    }
  }
}

// ---------------------------------------------------------------- SPB

Surface Picture(int w, int h, uint32_t seed) {
  // The same size and seed give the same picture, so a test can rebuild it. A seed divisible by 3
  // gives pure noise; the others give a gradient with noise of 0 to 4, whose small differences
  // suit the delta codes.
  std::mt19937 rng(seed);
  Surface s;
  s.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x)
      s.Row(y)[x] = static_cast<uint8_t>(seed % 3 == 0 ? rng() : (x * 7 + y * 3 + rng() % 5));
  return s;
}

// Compares the three bytes of each pixel and leaves the row padding out, since strides may differ.
// A failed ASSERT leaves just this helper; the calling test goes on.
void ExpectSamePixels(const Surface& a, const Surface& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int y = 0; y < a.height; ++y)
    ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), a.width * 3), 0) << "row " << y;
}

TEST(Spb, RoundTripThroughTheEncoder) {
  // A plane holds its first value and then groups of four, so the sizes vary the remainder: 1x1
  // has no group, 5x5 has 24 values in 6 full groups, and 2x3 has 5 values in 2 groups. Seeds 3
  // and 6 make the 2x3 and 64x33 pictures noise.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {2, 3}, {7, 1}, {5, 5}, {64, 33}, {3, 100}};
  uint32_t seed = 1;
  for (auto [w, h] : sizes) {
    Surface in = Picture(w, h, seed++);
    Bytes enc = EncodeSpb(in);
    Surface out;
    ASSERT_TRUE(DecodeSpb(enc.data(), enc.size(), &out)) << w << "x" << h;
    ExpectSamePixels(in, out);
    EXPECT_EQ(out.stride % 4, 0);
  }
}

// A plane of raw values (t = 6, w = 8) shows the order of the positions.
TEST(Spb, SerpentineOrderOfTwoByThree) {
  Bits b;
  b.Put(2, 16);
  b.Put(3, 16);
  for (int plane = 0; plane < 3; ++plane) {
    // Each plane begins with its first value as 8 plain bits. Plane 0 starts at 0 so that its
    // values equal their place in the visiting order.
    b.Put(plane == 0 ? 0 : 9, 8);
    for (int g = 0; g < 2; ++g) {  // 5 values after the first: two groups
      // A group opens with a 3-bit t. Here 6 means four raw 8-bit values follow, and 0 means the
      // previous value is repeated with no further bits.
      b.Put(plane == 0 ? 6 : 0, 3);
      if (plane == 0)
        for (int j = 1; j <= 4; ++j) b.Put(g * 4 + j, 8);
    }
  }
  Surface s;
  ASSERT_TRUE(DecodeSpb(b.out.data(), b.out.size(), &s));
  // Visiting order (row, column): (0,0) (0,1) (1,1) (1,0) (2,0) (2,1).
  const int expected[3][2] = {{0, 1}, {3, 2}, {4, 5}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(s.Row(y)[x * 3], expected[y][x]) << y << "," << x;
      EXPECT_EQ(s.Row(y)[x * 3 + 1], 9);  // flat plane: every group t = 0
    }
}

TEST(Spb, DeltaCodes) {
  // An odd code 2k - 1 adds k and an even code 2k subtracts k, so 19 means +10 and 6 means -3.
  // Each delta applies to the value before it, modulo 256: 250 + 10 = 260 becomes 4, and 1 - 3
  // becomes 254.
  struct Case {
    const char* what;
    // For t = 2 and t = 3 the codes are t + 2 bits wide. For t = 7 one more bit b selects 1-bit or
    // 2-bit codes; b = -1 marks the cases that have no such bit.
    int t, b, width;             // group header and value width
    std::vector<uint32_t> codes;  // four codes
    uint8_t first;
    std::vector<uint8_t> expected;  // the four values
  };
  const Case cases[] = {
      {"2-bit deltas: 0, +1, -1, +2", 7, 1, 2, {0, 1, 2, 3}, 100, {100, 101, 100, 102}},
      {"1-bit deltas", 7, 0, 1, {1, 1, 0, 1}, 5, {6, 7, 7, 8}},
      {"values wrap: 250 + 10 gives 4", 3, -1, 5, {19, 0, 0, 0}, 250, {4, 4, 4, 4}},
      {"wrap below zero", 2, -1, 4, {6, 0, 0, 0}, 1, {254, 254, 254, 254}},
  };
  for (const Case& c : cases) {
    Bits b;
    b.Put(5, 16);  // 5x1: four values after the first, one group per plane
    b.Put(1, 16);
    b.Put(c.first, 8);
    b.Put(static_cast<uint32_t>(c.t), 3);
    if (c.b >= 0) b.Put(static_cast<uint32_t>(c.b), 1);
    for (uint32_t code : c.codes) b.Put(code, c.width);
    // The other two planes still have to be present: a first value of 0 and one group header with
    // t = 0, which stays flat.
    for (int plane = 1; plane < 3; ++plane) b.Put(0, 8), b.Put(0, 3);
    Surface s;
    ASSERT_TRUE(DecodeSpb(b.out.data(), b.out.size(), &s)) << c.what;
    EXPECT_EQ(s.Row(0)[0], c.first) << c.what;
    for (int x = 1; x < 5; ++x) EXPECT_EQ(s.Row(0)[x * 3], c.expected[x - 1]) << c.what << " x=" << x;
  }
}

TEST(Spb, BitsPastTheEndReadAsOne) {
  Bits b;
  b.Put(2, 16);
  b.Put(1, 16);
  b.Put(10, 8), b.Put(0, 3);
  b.Put(20, 8), b.Put(0, 3);
  // The header takes 32 bits and each plane 11, 65 in all, so the ninth byte has 7 padding bits.
  // The raw value is made of those seven zeros and a single one from past the end: 00000001.
  b.Put(30, 8), b.Put(6, 3);  // raw 8-bit values: 7 zero pad bits, then past the end
  // Without the value bits the stream is exactly at the accepted minimum of 9 bytes. One byte less
  // would be refused and would not show how missing bits are read.
  ASSERT_EQ(b.out.size(), SpbMinStreamBytes(2, 1));
  Surface s;
  ASSERT_TRUE(DecodeSpb(b.out.data(), b.out.size(), &s));
  EXPECT_EQ(s.Row(0)[3 + 2], 1);
}

TEST(Spb, RefusesBadHeaders) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  // A 40 x 30 picture needs 300 groups per plane, so even a flat one takes 32 + 3 * (8 + 900) =
  // 2756 bits, or 345 bytes. The 40 bytes kept below are far too few.
  Bytes good = EncodeSpb(Picture(40, 30, 5));
  const Case cases[] = {
      {"zero width", {0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"zero height", {0, 5, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"header only: 65535 x 65535 past the end", {}},
      {"huge picture from a short stream", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
      {"truncated stream", Bytes(good.begin(), good.begin() + 40)},
  };
  for (const Case& c : cases) {
    Surface s;
    // The surface starts with a picture in it, so the checks show that a refusal clears the old
    // contents and does not leave them for the caller.
    s.Create(3, 3);
    EXPECT_FALSE(DecodeSpb(c.stream.data(), c.stream.size(), &s)) << c.what;
    EXPECT_EQ(s.width, 0) << c.what;
    EXPECT_TRUE(s.pixels.empty()) << c.what;
  }
}

TEST(Spb, BmpConversionOfThePacker) {
  // A row of 5 pixels is 15 bytes and is padded to 16 in a BMP, so this width also tests the
  // padding in both directions.
  Surface in = Picture(5, 3, 11);
  Bytes bmp = WriteBmp24(in);
  Surface back;
  BmpInfo info;
  ASSERT_TRUE(ReadBmp(bmp.data(), bmp.size(), &back, &info));
  EXPECT_EQ(info.bits_per_pixel, 24);
  ExpectSamePixels(in, back);
  // One missing byte at the end is enough for the reader to refuse the file.
  bmp.resize(bmp.size() - 1);
  EXPECT_FALSE(ReadBmp(bmp.data(), bmp.size(), &back));
}

// ---------------------------------------------------------------- formats

TEST(ArchiveFormat, BucketFunction) {
  // The bucket is the sum of each lower-cased byte, taken as signed, times its index, cut to the
  // low 8 bits. "abc" gives 98 + 198 = 296, which is bucket 40; -384 & 0xff gives 128.
  struct Case {
    std::string name;
    int bucket;
  };
  const Case cases[] = {
      {"a", 0},                 // the first byte has weight 0
      {"ab", 98},               // 'b' * 1
      {"abc", (98 + 99 * 2) & 0xff},
      {"ABC", (98 + 99 * 2) & 0xff},  // lower-cased first
      {"x\xff", 255},           // -1 * 1
      {"x\x80\x80", 128},       // -128 * 1 + -128 * 2 = -384
      {"bg\\title.bmp", 0},     // computed below
  };
  for (const Case& c : cases) {
    int expected = c.bucket;
    // This name's bucket is summed here by the plain formula, so the 0 in the table is a
    // placeholder and not the expected value. The name is already in lower case, so no conversion
    // is needed.
    if (c.name == "bg\\title.bmp") {
      int s = 0;
      for (size_t i = 0; i < c.name.size(); ++i) s += static_cast<int8_t>(c.name[i]) * static_cast<int>(i);
      expected = s & 0xff;
    }
    EXPECT_EQ(ArchiveBucket(c.name), expected) << c.name;
  }
}

// The value 99 differs on purpose from the 7 data bytes: it shows that the resource format stores
// the field as given, while the plain format reports the data size. The bytes are not encoded, as
// the format tests do not decode them.
std::vector<ArchiveInput> SampleEntries() {
  std::vector<ArchiveInput> v(2);
  v[0].name = "bg\\title.bmp";
  v[0].kind = 1;
  v[0].data = B("PICTURE");
  v[0].unpacked = 99;
  v[1].name = "a.txt";
  v[1].kind = 0;
  v[1].data = B("text");
  v[1].unpacked = 4;
  return v;
}

TEST(ArchiveFormat, LeadByteVariantsAndPlainFormatParse) {
  const std::vector<ArchiveInput> entries = SampleEntries();
  for (ArchiveFormat fmt : {ArchiveFormat::Resource, ArchiveFormat::Plain}) {
    for (int lead = 0; lead <= 3; ++lead) {
      Bytes arc;
      std::string err;
      ASSERT_TRUE(BuildArchive(entries, fmt, lead, &arc, &err)) << err;
      // The plain format has no lead bytes even when a lead is passed in, so its data positions
      // must not be shifted.
      const int L = fmt == ArchiveFormat::Plain ? 0 : lead;
      ParsedArchive p = ParseArchive(arc.data(), arc.size(), fmt, lead);
      ASSERT_TRUE(p.complete);
      ASSERT_EQ(p.records.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        const ArchiveRecord& r = p.records[i];
        const ArchiveInput& in = entries[i];
        EXPECT_EQ(r.name, in.name);
        EXPECT_EQ(r.kind, fmt == ArchiveFormat::Plain ? 0 : in.kind);
        EXPECT_EQ(r.unpacked, fmt == ArchiveFormat::Plain ? in.data.size() : in.unpacked);
        ASSERT_EQ(r.stored, in.data.size());
        // Resource data at L + D + offset; plain data at D + offset.
        size_t at = L + p.data_start + r.offset;
        ASSERT_LE(at + r.stored, arc.size());
        EXPECT_EQ(Bytes(arc.begin() + at, arc.begin() + at + r.stored), in.data);
      }
    }
  }
}

TEST(ArchiveFormat, TruncatedAndCorruptArchives) {
  Bytes arc;
  std::string err;
  ASSERT_TRUE(BuildArchive(SampleEntries(), ArchiveFormat::Resource, 2, &arc, &err));
  // After 2 lead bytes and a 6-byte header, a record is its name, a zero and 13 bytes of fields.
  // That puts the ends at 2 + 6 + 12 + 1 + 13 = 34 and 34 + 5 + 1 + 13 = 53.
  const size_t rec1 = 2 + 6 + std::strlen("bg\\title.bmp") + 1 + 13;  // end of the first record
  const size_t rec2 = rec1 + std::strlen("a.txt") + 1 + 13;
  struct Case {
    size_t cut;
    bool header_ok;
    size_t records;
    bool complete;
  };
  // The header counts from cut 8 on, and a record counts once its last field byte is there. At
  // rec2 the archive is complete although all the data is cut off, because the parser judges the
  // record table alone.
  const Case cases[] = {
      {0, false, 0, false}, {1, false, 0, false},   {2, false, 0, false},
      {7, false, 0, false}, {8, true, 0, false},    {9, true, 0, false},
      {rec1 - 1, true, 0, false}, {rec1, true, 1, false}, {rec2 - 4, true, 1, false},
      {rec2, true, 2, true},
  };
  for (const Case& c : cases) {
    ParsedArchive p = ParseArchive(arc.data(), c.cut, ArchiveFormat::Resource, 2);
    EXPECT_EQ(p.header_ok, c.header_ok) << "cut " << c.cut;
    EXPECT_EQ(p.records.size(), c.records) << "cut " << c.cut;
    EXPECT_EQ(p.complete, c.complete) << "cut " << c.cut;
  }
  // A count larger than the records present; a name without its zero.
  Bytes more = arc;
  // Offset 2 is the high byte of the count, right after the lead bytes. The count becomes 0x1202,
  // or 4610, with two records present.
  more[2] = 0x12;
  EXPECT_FALSE(ParseArchive(more.data(), more.size(), ArchiveFormat::Resource, 2).complete);
  // A header that announces one record, followed by a name of 300 letters. The name does have its
  // zero and its fields, so it is the length that gets it refused.
  Bytes longname = {0, 1, 0, 0, 0, 0};
  longname.insert(longname.end(), 300, 'n');
  longname.push_back(0);
  longname.insert(longname.end(), 13, 0);
  EXPECT_TRUE(ParseArchive(longname.data(), longname.size(), ArchiveFormat::Resource, 0).records.empty());
  // The packer refuses what the reader would refuse.
  std::vector<ArchiveInput> bad(1);
  bad[0].name = std::string(252, 'x');
  EXPECT_FALSE(BuildArchive(bad, ArchiveFormat::Resource, 0, &arc, &err));
}

// ---------------------------------------------------------------- engine side

class ArchiveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own game folder, with the temp folder inside it, so removing the one tree
    // in TearDown cleans up both.
    dir_ = MakePrivateTempDir();
    ASSERT_FALSE(dir_.empty());
    e_.files.SetRoot(dir_);
    e_.temp_dir = dir_ + "/tmp";
    std::filesystem::create_directory(e_.temp_dir);
  }
  void TearDown() override { RemoveTree(dir_); }

  // Writes a resource archive of (name, bytes, kind) entries; kind 2 and 1
  // entries are encoded here.
  void Archive(const std::string& path, std::vector<std::tuple<std::string, Bytes, int>> entries,
               int lead = 0, size_t cut = 0) {
    std::vector<ArchiveInput> in;
    for (auto& [name, data, kind] : entries) {
      ArchiveInput x;
      x.name = name;
      x.kind = static_cast<uint8_t>(kind);
      x.unpacked = static_cast<uint32_t>(data.size());
      // Kind 2 is encoded here. Kind 1 data has to be an SPB stream already and is stored as it
      // comes, so its unpacked field is the size of that stream.
      x.data = kind == 2 ? EncodeLzss(data.data(), data.size()) : data;
      in.push_back(std::move(x));
    }
    Bytes arc;
    std::string err;
    ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, lead, &arc, &err)) << err;
    // A cut of 0 keeps the whole archive; other values are the length of the file in bytes, lead
    // bytes included.
    if (cut) arc.resize(cut);
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + path).parent_path());
    ASSERT_TRUE(WriteHostFile(dir_ + "/" + path, std::string(arc.begin(), arc.end())));
  }

  // Gives the archive's name as the engine spells it, or "-" when the lookup fails, so one
  // comparison covers both outcomes.
  std::string Found(const std::string& name) {
    ArchiveHit hit;
    if (!FindArchiveEntry(e_, name, &hit)) return "-";
    return hit.archive;
  }

  // Both ways of lookup: scanning (no index yet), then through the index.
  std::pair<std::string, std::string> ScanAndIndex(const std::string& name) {
    // The scan has to come first. Once the index is built it stays in use, so later calls to Found
    // in the same test go through it as well.
    std::string scan = Found(name);
    BuildArchiveIndex(e_);
    return {scan, Found(name)};
  }

  std::string dir_;
  Engine e_;
};

TEST_F(ArchiveEngineTest, NumbersAreConsecutiveAndLowerNumbersWin) {
  Archive("arc.tva", {{"dup.txt", B("zero"), 0}, {"dup.txt", B("second"), 0}});
  Archive("arc1.tva", {{"dup.txt", B("one"), 0}, {"one.txt", B("1"), 0}});
  Archive("arc3.tva", {{"three.txt", B("3"), 0}});  // arc2.tva is missing
  // The first pass scans and the second uses the index built at the end of the first. Both must
  // give the same answers.
  for (int pass = 0; pass < 2; ++pass) {
    ArchiveHit hit;
    ASSERT_TRUE(FindArchiveEntry(e_, "dup.txt", &hit));
    EXPECT_EQ(hit.archive, "arc.tva");
    EXPECT_EQ(hit.unpacked, 4u);  // the first entry of the archive
    EXPECT_EQ(Found("one.txt"), "arc1.tva");
    EXPECT_EQ(Found("three.txt"), "-");
    BuildArchiveIndex(e_);
  }
}

TEST_F(ArchiveEngineTest, NameSpellingsAndTheScanQuirk) {
  Archive("arc.tva", {{"bg\\title.bmp", B("x"), 0}, {"Data\\Caps.TXT", B("y"), 0}});
  // The query is lower-cased and its slash becomes a backslash, which matches the first entry
  // exactly as stored.
  EXPECT_EQ(Found("BG/Title.BMP"), "arc.tva");
  // The scan compares a lower-cased query with the stored name as it is.
  EXPECT_EQ(Found("data\\caps.txt"), "-");
  EXPECT_EQ(Found("Data\\Caps.TXT"), "-");
  BuildArchiveIndex(e_);
  EXPECT_EQ(Found("BG/Title.BMP"), "arc.tva");
  // The index lower-cases the stored names too, so the entry that the scan missed is found.
  EXPECT_EQ(Found("data/CAPS.txt"), "arc.tva");
}

TEST_F(ArchiveEngineTest, ArchiveDirectoriesAndAdditionalDirectory) {
  // The folder on disk is "pack". The lookup ignores case, while the hit reports the archive under
  // the configured spelling "Pack".
  e_.archive.dir = "Pack";
  e_.archive.add_dir = "extra";
  Archive("pack/arc.tva", {{"main.txt", B("m"), 0}});
  Archive("extra/arc.tva", {{"add0.txt", B("a"), 0}});
  Archive("extra/arc1.tva", {{"add1.txt", B("b"), 0}});
  EXPECT_EQ(ScanAndIndex("main.txt"), std::make_pair(std::string("Pack\\arc.tva"), std::string("Pack\\arc.tva")));
  EXPECT_EQ(Found("add0.txt"), "extra\\arc.tva");   // indexed as number 10
  EXPECT_EQ(Found("add1.txt"), "extra\\arc1.tva");  // a miss scans the additional directory
  EXPECT_EQ(Found("none.txt"), "-");
}

TEST_F(ArchiveEngineTest, DamagedArchives) {
  // arc.tva ends inside its second record; arc1.tva is fine.
  const size_t cut = 2 + 6 + 6 + 13 + 3;
  // The cut is at byte 30: 6 header bytes and 19 for the first record make 25, and the last five
  // are "b.txt" without its closing zero.
  Archive("arc.tva", {{"a.txt", B("a"), 0}, {"b.txt", B("b"), 0}}, 0, cut);
  Archive("arc1.tva", {{"c.txt", B("c"), 0}});
  // A scan ends at the damage: later archives are not read.
  EXPECT_EQ(Found("a.txt"), "arc.tva");
  EXPECT_EQ(Found("c.txt"), "-");
  // Indexing stops there too, keeping what it had.
  BuildArchiveIndex(e_);
  EXPECT_EQ(Found("a.txt"), "arc.tva");
  EXPECT_EQ(Found("c.txt"), "-");
}

TEST_F(ArchiveEngineTest, LeadBytesAndTVAGetFile) {
  struct Case {
    bool one, two;
    int lead;
  };
  for (const Case& c : {Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}}) {
    Archive("arc.tva", {{"x.bin", B("hello"), 0}}, c.lead);
    e_.archive.one_lead_byte = c.one;
    // The two flags stand for one and two lead bytes and add up, so both together mean 3. They
    // must agree with the archive just written.
    e_.archive.two_lead_bytes = c.two;
    ASSERT_EQ(e_.archive.LeadBytes(), c.lead);
    std::string path;
    uint32_t offset = 0, size = 0;
    ASSERT_EQ(TVAGetFile(e_, "X.BIN", &path, &offset, &size), 1) << c.lead;
    // Header 6, name with its zero 6 and fields 13 put the data at 25. The caller has to add the
    // lead bytes itself, as the check on the host file does.
    EXPECT_EQ(offset, 6u + 6 + 13);  // D + 0, without the lead bytes
    EXPECT_EQ(size, 5u);
    std::string all;
    ASSERT_TRUE(ReadHostFile(path, &all));
    EXPECT_EQ(all.substr(c.lead + offset, 5), "hello");
    EXPECT_EQ(TVAGetFile(e_, "y.bin", &path, &offset, &size), 0);
  }
}

TEST_F(ArchiveEngineTest, IndexIsBuiltByTheResetStepOnlyInArchiveMode) {
  Archive("arc.tva", {{"Caps.txt", B("c"), 0}});
  InitArchiveSubsystem(e_);
  GameReset(e_);
  // The reset ran while archive mode was still off, so it left the index unbuilt.
  EXPECT_FALSE(e_.archive.index_built);
  e_.archive.mode = true;
  GameReset(e_);
  EXPECT_TRUE(e_.archive.index_built);
  EXPECT_EQ(Found("caps.txt"), "arc.tva");  // only the index finds a capitalised name
}

std::string HostFile(const std::string& path) {
  // The result of the read is dropped, so it is left to the comparison in the calling test to show
  // a failed read.
  std::string s;
  ReadHostFile(path, &s);
  return s;
}

TEST_F(ArchiveEngineTest, ExtractToTempDecodesEachKind) {
  Bytes text(2000, 'z');
  // Letters scattered through the run of 'z' give the LZSS entry both literals and matches to
  // decode.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<uint8_t>('a' + i % 26);
  Archive("arc.tva", {{"snd\\loop.wav", B("RIFF-stored"), 0}, {"doc\\notes.txt", text, 2},
                      {"bg.bmp", EncodeSpb(Picture(3, 3, 1)), 1}});
  e_.archive.mode = true;
  // The name is input and output: on success the host path of the extracted file replaces it. The
  // archive folder is dropped, and the file keeps the spelling of the request, not that of the
  // entry.
  std::string name = "SND/Loop.WAV";
  ASSERT_TRUE(ExtractToTemp(e_, &name));
  EXPECT_EQ(name, e_.temp_dir + "/Loop.WAV");
  EXPECT_EQ(HostFile(name), "RIFF-stored");
  name = "doc/notes.txt";
  ASSERT_TRUE(ExtractToTemp(e_, &name));
  EXPECT_EQ(HostFile(name), std::string(text.begin(), text.end()));

  // A name that is not found returns false and is left untouched, so the caller can go on with it.
  name = "missing.txt";
  EXPECT_FALSE(ExtractToTemp(e_, &name));
  EXPECT_EQ(name, "missing.txt");
  name = "bg.bmp";
  // A picture entry raises a script error where a missing name returns false. ADD_FAILURE runs
  // just when nothing was thrown.
  try {
    ExtractToTemp(e_, &name);
    ADD_FAILURE() << "a picture entry was extracted";
  } catch (const ScriptErrorException& ex) {
    EXPECT_EQ(ex.title, "错误");
    EXPECT_EQ(ex.text, "bg.bmpが開けませんでした。");
  }
  // This same name was extracted a moment ago. No extractor is registered in this test, so turning
  // the mode off leaves nowhere to look.
  e_.archive.mode = false;  // without archive mode only the extractors are asked
  name = "doc/notes.txt";
  EXPECT_FALSE(ExtractToTemp(e_, &name));
}

TEST_F(ArchiveEngineTest, LoaderHelpersDecodeEntries) {
  Surface pic = Picture(9, 4, 3);
  Bytes text = B("BM-ish bytes that repeat repeat repeat repeat");
  Archive("arc.tva", {{"p.bmp", EncodeSpb(pic), 1}, {"q.bmp", text, 2}}, 1);
  // The flag has to match the lead of 1 used for writing, or the header and the data would be read
  // one byte off.
  e_.archive.one_lead_byte = true;
  ArchiveHit hit;
  ASSERT_TRUE(FindArchiveEntry(e_, "p.bmp", &hit));
  Surface out;
  ASSERT_TRUE(DecodeArchiveSpb(e_, hit, &out));
  ExpectSamePixels(pic, out);
  ASSERT_TRUE(FindArchiveEntry(e_, "q.bmp", &hit));
  std::vector<uint8_t> buf;
  size_t n = DecodeArchiveLzss(e_, hit, &buf);
  // The buffer is 20 bytes larger than the entry's unpacked size. The length of the data is
  // therefore the returned n, not buf.size().
  EXPECT_EQ(buf.size(), text.size() + 20);
  ASSERT_EQ(n, text.size());
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), text);
}

// Runs one archive command with its argument text as the script.
void RunCommand(Engine& e, const char* word, const std::string& args) {
  // Built on the first call and shared by the later ones, which is enough because the commands
  // take their state from the engine they are given.
  static const CommandTable table = [] {
    CommandTable t;
    RegisterArchiveCommands(t);
    return t;
  }();
  // The script starts just behind the command word, as if the word had been read already: a space,
  // the arguments and the line end. A script error thrown by the command passes through to the
  // test.
  e.script.buf = " " + args + "\n";
  e.script.BufferChanged();
  e.script.pos = 0;
  CommandFn fn = table.Find(word);
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

TEST_F(ArchiveEngineTest, Commands) {
  RunCommand(e_, "tv3", "");
  EXPECT_TRUE(e_.archive.mode);
  EXPECT_EQ(e_.archive.LeadBytes(), 2);
  // The lead bytes of the two commands add up: tv3 set two, and tv2 adds one to make three.
  RunCommand(e_, "tv2", "");
  EXPECT_EQ(e_.archive.LeadBytes(), 3);
  // The script text is "data\" with a single backslash, and that closing separator is removed.
  RunCommand(e_, "tvadir", "\"data\\\"");
  EXPECT_EQ(e_.archive.dir, "data");
  RunCommand(e_, "addtvadir", "\"dlc\\\\\"");
  EXPECT_EQ(e_.archive.add_dir, "dlc\\");  // only one separator is removed
  // Fifty extractors are the limit. Their strings are stored in lower case.
  for (int i = 0; i < 50; ++i) RunCommand(e_, "arc", "\"A" + std::to_string(i) + ".PAK|X.SPI\"");
  EXPECT_EQ(e_.archive.extractors[0], "a0.pak|x.spi");
  try {
    RunCommand(e_, "arc", "\"last.pak|x.spi\"");
    ADD_FAILURE() << "the 51st extractor was accepted";
  } catch (const ScriptErrorException& ex) {
    EXPECT_EQ(ex.title, "错误");
    EXPECT_EQ(ex.text, "SPI設定が多すぎます。");
  }
  // The refused string was not added, so the list is still at its limit after the error.
  EXPECT_EQ(e_.archive.extractors.size(), 50u);
}

TEST_F(ArchiveEngineTest, PlainArchiveExtractor) {
  std::vector<ArchiveInput> in(2);
  in[0].name = "movie\\op.mpg";
  in[0].data = B("MPEGDATA");
  in[1].name = "Upper.txt";  // stored with a capital: never matches the lower-cased query
  in[1].data = B("u");
  Bytes arc;
  std::string err;
  ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Plain, 0, &arc, &err));
  ASSERT_TRUE(WriteHostFile(dir_ + "/Video.PAK", std::string(arc.begin(), arc.end())));
  // The first string names an archive that does not exist, so the search has to move on to the
  // second. That one also shows that the case and folder of the DLL name do not matter for
  // choosing the built-in extractor.
  RunCommand(e_, "arc", "\"nothere.pak|tvlunarc.dll\"");
  RunCommand(e_, "arc", "\"video.pak|Plugins\\TVLUNARC.DLL\"");
  std::string name = "Movie/OP.MPG";
  ASSERT_TRUE(ExtractToTemp(e_, &name));
  // The written file is in lower case here, whereas entries from the engine's own archives keep
  // the spelling of the request.
  EXPECT_EQ(name, e_.temp_dir + "/op.mpg");
  EXPECT_EQ(HostFile(name), "MPEGDATA");
  name = "Upper.txt";
  EXPECT_FALSE(ExtractToTemp(e_, &name));
}

// ---------------------------------------------------------------- packer

// An 8-bit palette BMP (the packer keeps such pictures as LZSS).
Bytes PaletteBmp(int w, int h) {
  // Rows are padded to a multiple of four, so a width of 5 takes 8 bytes. A 5 x 4 picture is then
  // 54 + 1024 + 32 = 1110 bytes long.
  const int stride = (w + 3) & ~3;
  Bytes b(54 + 1024 + stride * h, 0);
  // BMP fields are little-endian, so the lowest byte goes first. The calls below fill the file
  // size, the pixel offset, the header size, the width and the height.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54 + 1024);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1, b[28] = 8;
  // A grey palette: entry i has i in its three colour bytes and leaves the fourth at zero.
  for (int i = 0; i < 256; ++i) b[54 + i * 4] = b[54 + i * 4 + 1] = b[54 + i * 4 + 2] = static_cast<uint8_t>(i);
  for (int i = 0; i < stride * h; ++i) b[54 + 1024 + i] = static_cast<uint8_t>(i % 7);
  return b;
}

TEST_F(ArchiveEngineTest, PackerOutputReadsBackThroughTheEngine) {
  std::mt19937 rng(3);
  Bytes noise(700);
  for (auto& c : noise) c = static_cast<uint8_t>(rng());
  Bytes text;
  // Forty equal lines compress well, so the automatic rule picks LZSS. The random bytes of noise
  // do not, and stay stored as kind 0.
  for (int i = 0; i < 40; ++i) for (char c : std::string("line of script text\n")) text.push_back(c);
  Surface pic = Picture(13, 6, 2);
  const std::vector<std::tuple<std::string, std::string, Bytes, int>> files = {
      // file below the folder, entry name, bytes, kind chosen by the auto rule
      {"BG/Title.bmp", "bg\\title.bmp", WriteBmp24(pic), 1},
      {"Pal.BMP", "pal.bmp", PaletteBmp(5, 4), 2},
      {"sub/Notes.TXT", "sub\\notes.txt", text, 2},
      {"voice.ogg", "voice.ogg", noise, 0},
      {"noise.dat", "noise.dat", noise, 0},  // LZSS would be larger
  };
  for (const auto& [file, entry, bytes, kind] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/src/" + file).parent_path());
    ASSERT_TRUE(WriteHostFile(dir_ + "/src/" + file, std::string(bytes.begin(), bytes.end())));
  }
  std::ostringstream log;
  std::string err;
  tvapack::CreateOptions opt;
  opt.out = dir_ + "/arc.tva";
  opt.folder = dir_ + "/src";
  opt.lead = 3;
  ASSERT_TRUE(tvapack::Create(opt, log, &err)) << err;

  // All three are needed: the mode for ExtractToTemp and both flags for the lead of 3 the archive
  // was packed with.
  e_.archive.mode = e_.archive.one_lead_byte = e_.archive.two_lead_bytes = true;
  for (const auto& [file, entry, bytes, kind] : files) {
    ArchiveHit hit;
    // No index exists, so this is a scan with the mixed-case source name. It succeeds because the
    // packer stored the entry names in lower case.
    ASSERT_TRUE(FindArchiveEntry(e_, file, &hit)) << file;
    EXPECT_EQ(hit.kind, kind) << file;
    // For the picture too, this is the size of the source BMP and not that of the SPB stream.
    EXPECT_EQ(hit.unpacked, bytes.size()) << file;
    // ExtractToTemp raises an error for pictures, so these are decoded straight from the hit and
    // compared by pixels.
    if (kind == 1) {
      Surface out;
      ASSERT_TRUE(DecodeArchiveSpb(e_, hit, &out));
      ExpectSamePixels(pic, out);
      continue;
    }
    std::string name = file;
    ASSERT_TRUE(ExtractToTemp(e_, &name)) << file;
    EXPECT_EQ(HostFile(name), std::string(bytes.begin(), bytes.end())) << file;
  }

  // The tool's own extraction, with format detection.
  tvapack::OpenedArchive opened;
  ASSERT_TRUE(tvapack::Open(opt.out, tvapack::FormatChoice{}, &opened, &err)) << err;
  EXPECT_EQ(opened.lead, 3);
  EXPECT_FALSE(opened.plain);
  // An empty name extracts everything, and the result is the number of files written. The picture
  // must come back as the same BMP bytes that went in.
  ASSERT_EQ(tvapack::Extract(opened, "", dir_ + "/out", log, &err), 5) << err;
  for (const auto& [file, entry, bytes, kind] : files) {
    std::string path = entry;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(HostFile(dir_ + "/out/" + path), std::string(bytes.begin(), bytes.end())) << entry;
  }

  // A plain archive read by the built-in plain-archive extractor.
  opt.out = dir_ + "/data.pak";
  opt.plain = true;
  ASSERT_TRUE(tvapack::Create(opt, log, &err)) << err;
  ASSERT_TRUE(tvapack::Open(opt.out, tvapack::FormatChoice{}, &opened, &err)) << err;
  EXPECT_TRUE(opened.plain);
  // With the mode off the engine skips arc.tva, which holds the same names, so the result has to
  // come from data.pak.
  e_.archive.mode = false;
  e_.archive.extractors = {"data.pak|tvlunarc.dll"};
  std::string name = "BG/Title.bmp";
  ASSERT_TRUE(ExtractToTemp(e_, &name));
  EXPECT_EQ(name, e_.temp_dir + "/title.bmp");
  // A plain archive keeps the picture as its original BMP bytes, so it can be extracted where the
  // resource archive's entry could not.
  EXPECT_EQ(HostFile(name), std::string(std::get<2>(files[0]).begin(), std::get<2>(files[0]).end()));
}

// Shift-JIS names whose second byte is a backslash (0x5C) survive packing
// and extraction: the tool does not split them into folders there, and the
// engine finds them in the archive under their script names.
TEST_F(ArchiveEngineTest, PackerKeepsDoubleByteNamesWhole) {
  const std::string hyouji = FromUtf8("表示", CodePage::Sjis);  // 95 5C 8E A6
  const std::string soft = FromUtf8("ソフト", CodePage::Sjis);   // 83 5C 83 74 83 67
  // Makes sure the conversion gave a lead byte followed by 0x5C. Without that the rest of the test
  // would prove nothing.
  ASSERT_EQ(hyouji.substr(0, 2), "\x95\x5c");
  ASSERT_EQ(soft.substr(0, 2), "\x83\x5c");
  const std::vector<std::pair<std::string, std::string>> files = {
      // file below the folder, as packed and extracted; bytes
      {hyouji + ".txt", "first"},
      {soft + "/" + hyouji + "2.txt", "second"},
      {"dir" + hyouji + "/" + soft + "/x" + hyouji, std::string(300, 'x')},
  };
  for (const auto& [file, bytes] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/src/" + file).parent_path());
    ASSERT_TRUE(WriteHostFile(dir_ + "/src/" + file, bytes));
  }
  std::ostringstream log;
  std::string err;
  tvapack::CreateOptions opt;
  opt.out = dir_ + "/arc.tva";
  opt.folder = dir_ + "/src";
  ASSERT_TRUE(tvapack::Create(opt, log, &err)) << err;
  RemoveTree(dir_ + "/src");

  tvapack::OpenedArchive opened;
  ASSERT_TRUE(tvapack::Open(opt.out, tvapack::FormatChoice{}, &opened, &err)) << err;
  std::vector<std::string> names;
  for (const ArchiveRecord& r : opened.parsed.records) names.push_back(r.name);
  // The expected order is by unsigned byte value: "dir" starts with 0x64, the second name with
  // 0x83 and the third with 0x95. Each backslash between parts is a real separator, unlike the
  // 0x5C inside a character.
  EXPECT_EQ(names, (std::vector<std::string>{"dir" + hyouji + "\\" + soft + "\\x" + hyouji,
                                             soft + "\\" + hyouji + "2.txt", hyouji + ".txt"}));
  // The code page given, and guessed from the names.
  for (tvapack::NameEncoding enc : {tvapack::NameEncoding::Sjis, tvapack::NameEncoding::Auto}) {
    SCOPED_TRACE(enc == tvapack::NameEncoding::Sjis ? "sjis" : "auto");
    // Starts each round with an empty output folder, so files from the first encoding cannot
    // satisfy the checks of the second.
    RemoveTree(dir_ + "/out");
    ASSERT_EQ(tvapack::Extract(opened, "", dir_ + "/out", log, &err, enc), 3) << err;
    for (const auto& [file, bytes] : files) EXPECT_EQ(HostFile(dir_ + "/out/" + file), bytes) << file;
    // Nothing was split at a second byte: only the three real folders exist.
    int folders = 0, all = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_ + "/out");
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      ++all;
      folders += it->is_directory();
    }
    // The three folders are one at the top for each of the two names with a path, and one more
    // inside the "dir" folder. With the three files that makes six items; a split at 0x5C would
    // add folders.
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(all, 6);
  }
  // One entry by its name, written with a slash.
  RemoveTree(dir_ + "/out");
  // The slash stands for the stored backslash and ".TXT" matches ".txt", so a given name is
  // compared without regard to separator style or case.
  ASSERT_EQ(tvapack::Extract(opened, soft + "/" + hyouji + "2.TXT", dir_ + "/out", log, &err), 1) << err;
  EXPECT_EQ(HostFile(dir_ + "/out/" + soft + "/" + hyouji + "2.txt"), "second");
  RemoveTree(dir_ + "/out");

  e_.archive.mode = true;
  // The engine must know the code page to tell a 0x5C inside a character from a separator when it
  // reads the query.
  e_.files.SetCodePage(CodePage::Sjis);
  e_.files.Refresh();
  ArchiveHit hit;
  EXPECT_TRUE(FindArchiveEntry(e_, soft + "\\" + hyouji + "2.txt", &hit));
  // Capitals and mixed separators in the query still lead to the stored name, while the backslash
  // bytes inside the characters stay as they are.
  EXPECT_TRUE(FindArchiveEntry(e_, "DIR" + hyouji + "/" + soft + "\\X" + hyouji, &hit));
}

// An SPI extractor built from C against the public plug-in header. It holds
// one file, "music\theme.ogg", at position 42 (and "zero.txt" at the invalid
// position 0); GetFile writes the archive's own bytes as that file.
const char kSpiSource[] = R"(
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include "plugin/torvellan_plugin.h"

int32_t GetFileInfo(const char* archive, int32_t offset, const char* name, uint32_t flag,
                    TvlSpiFileInfo* info) {
  if (offset != 0 || flag != TVL_SPI_FLAG_IGNORE_CASE) return 2;
  if (strcasecmp(name, "music\\theme.ogg") == 0) info->position = 42;
  else if (strcasecmp(name, "zero.txt") == 0) info->position = 0;
  else return 1;
  return 0;
}

int32_t GetFile(const char* archive, int32_t position, const char* dest_dir, uint32_t flag,
                TvlSpiProgress progress, int32_t user) {
  char path[4200], buf[256];
  if (position != 42 || flag != 0 || progress || user) return 3;
  FILE* in = fopen(archive, "rb");
  if (!in) return 4;
  size_t n = fread(buf, 1, sizeof buf, in);
  fclose(in);
  snprintf(path, sizeof path, "%stheme.ogg", dest_dir);
  FILE* out = fopen(path, "wb");
  if (!out) return 5;
  fwrite(buf, 1, n, out);
  fclose(out);
  return 0;
}
)";

TEST_F(ArchiveEngineTest, SpiExtractor) {
  ASSERT_TRUE(WriteHostFile(dir_ + "/spi.c", kSpiSource));
  // Without a compiler there is no library to load, so the test is skipped and not failed.
  if (!tvl::test::BuildTestPlugin(dir_ + "/spi.c", dir_ + "/MySpi.so")) GTEST_SKIP() << "no C compiler to build the test plug-in";
  ASSERT_TRUE(WriteHostFile(dir_ + "/Music.PAK", "THEME-BYTES"));
  e_.files.Refresh();
  // The strings are tried in this order, and the first two must be passed over without an error.
  // The ".spi" name of the third is resolved to MySpi.so, whatever its case.
  RunCommand(e_, "arc", "\"missing.pak|myspi.spi\"");  // no such archive: next string
  RunCommand(e_, "arc", "\"music.pak|nolib.spi\"");    // no such library: next string
  RunCommand(e_, "arc", "\"music.pak|MySpi.SPI\"");
  std::string name = "Music/Theme.OGG";
  ASSERT_TRUE(ExtractToTemp(e_, &name));
  // The plug-in picks the file name, so the result has its spelling and not "Theme.OGG". It puts
  // that name right behind dest_dir, so the engine must pass the folder with a closing separator.
  EXPECT_EQ(name, e_.temp_dir + "/theme.ogg");
  EXPECT_EQ(HostFile(name), "THEME-BYTES");
  // For "zero.txt" GetFileInfo reports success, but with position 0, which counts as not found.
  // For "other.ogg" it returns an error code. Both leave the name unchanged.
  for (const char* other : {"zero.txt", "other.ogg"}) {  // position 0, or not in the archive
    name = other;
    EXPECT_FALSE(ExtractToTemp(e_, &name)) << other;
    EXPECT_EQ(name, other);
  }
}

// Through the walker: the define block configures the archives and the first
// game-state reset builds the index.
TEST(ArchiveScript, DefineBlockAndReset) {
  std::vector<ArchiveInput> in(1);
  in[0].name = "Pics\\Face.BMP";  // a capital letter: only the index finds it
  in[0].data = B("x");
  Bytes arc;
  std::string err;
  // The lead of 3 matches the tv2 and tv3 lines of the script, which set one and two lead bytes.
  ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 3, &arc, &err));
  test::RunConfig cfg;
  cfg.files["arc.tva"] = std::string(arc.begin(), arc.end());
  test::ScriptRun run = test::RunScriptWith(
      "*define\ntv2\ntv3\narc \"Movie.PAK|TVLUNARC.DLL\"\ngame\n*start\nend\n", cfg);
  ASSERT_EQ(run.error_title, "") << run.error_text;
  const ArchiveState& a = run.engine->archive;
  // Nothing in this test builds the index directly, so it must have come from running the script.
  EXPECT_TRUE(a.index_built);
  EXPECT_EQ(a.LeadBytes(), 3);
  EXPECT_EQ(a.extractors, std::vector<std::string>{"movie.pak|tvlunarc.dll"});
  ArchiveHit hit;
  ASSERT_TRUE(FindArchiveEntry(*run.engine, "pics/face.bmp", &hit));
  EXPECT_EQ(hit.archive, "arc.tva");

  std::string many = "*define\n";
  // The first fifty lines fill the list and the last one stops the run with the error, before the
  // game part starts.
  for (int i = 0; i < 51; ++i) many += "arc \"a" + std::to_string(i) + ".pak|x.spi\"\n";
  run = test::RunScriptWith(many + "game\n*start\nend\n");
  EXPECT_EQ(run.error_title, "错误");
  EXPECT_EQ(run.error_text, "SPI設定が多すぎます。");
}

// ---------------------------------------------------------------- library cache

// Host path of a shared library already loaded into this process.
std::string LoadedLibrary(const std::string& needle) {
  std::string maps;
  ReadHostFile("/proc/self/maps", &maps);
  // In a line of this Linux file the path comes last, after a space, so the text between the last
  // space before the match and the line end is the path. A path that contains spaces would be cut
  // short.
  size_t at = maps.find(needle);
  if (at == std::string::npos) return "";
  size_t start = maps.rfind(' ', at) + 1;
  return maps.substr(start, maps.find('\n', at) - start);
}

TEST_F(ArchiveEngineTest, LibraryCache) {
  const std::string libm = LoadedLibrary("libm.so");
  ASSERT_FALSE(libm.empty());
  // A copy of the maths library serves as a plug-in that really loads and has known entries such
  // as "cos".
  std::filesystem::copy_file(libm, dir_ + "/MathPlug.so");
  LibraryCache& cache = e_.archive.libraries;
  // "<name>.dll" is looked up as "<name>.so" in the game folder.
  EXPECT_NE(GetLibraryProc(e_, "mathplug.dll", "cos"), nullptr);
  // The library is loaded but the entry is missing. This gives null without taking a second slot.
  EXPECT_EQ(GetLibraryProc(e_, "mathplug.dll", "no_such_entry"), nullptr);
  EXPECT_EQ(cache.used_slots(), 1u);
  // A library that cannot be loaded is remembered as missing.
  EXPECT_EQ(GetLibraryProc(e_, "later.dll", "cos"), nullptr);
  std::filesystem::copy_file(libm, dir_ + "/later.so");
  // The file now exists and the listing is fresh, yet the call still fails, because the slot
  // recorded the first failure and the load is not tried again.
  e_.files.Refresh();
  EXPECT_EQ(GetLibraryProc(e_, "later.dll", "cos"), nullptr);
  EXPECT_EQ(cache.used_slots(), 2u);
  // The name as given, found by the dynamic linker.
  EXPECT_NE(GetLibraryProc(e_, "libm.so.6", "sin"), nullptr);
  // Names are compared exactly: another spelling takes another slot.
  EXPECT_NE(GetLibraryProc(e_, "MATHPLUG.DLL", "cos"), nullptr);
  // The slots are mathplug.dll, later.dll, libm.so.6 and MATHPLUG.DLL. Failed names take a slot
  // just as loaded ones do.
  EXPECT_EQ(cache.used_slots(), 4u);
  // Fills the remaining slots with names that cannot be loaded, using a different name each time
  // so that each takes a new one.
  for (size_t i = cache.used_slots(); i < LibraryCache::kSlots; ++i)
    GetLibraryProc(e_, "none" + std::to_string(i) + ".dll", "x");
  EXPECT_EQ(cache.used_slots(), LibraryCache::kSlots);
  // The file later.so is there and could be loaded, so the null comes from the full table. Names
  // that already have a slot keep working, as the next check shows.
  EXPECT_EQ(GetLibraryProc(e_, "later.so", "cos"), nullptr);  // no free slot
  EXPECT_NE(GetLibraryProc(e_, "mathplug.dll", "cos"), nullptr);
}

TEST(LibraryCandidates, LookupOrder) {
  std::string dir = MakePrivateTempDir();
  // The files hold a single letter and could not be loaded. Candidates returns the paths to try
  // and goes by names alone.
  ASSERT_TRUE(WriteHostFile(dir + "/Fx.so", "x"));
  ASSERT_TRUE(WriteHostFile(dir + "/fx.spi", "x"));
  GameFiles files(dir);
  std::vector<std::string> c = LibraryCache::Candidates(files, "FX.SPI");
  // The order is the order of trying: the name with its ending changed to ".so", the name itself
  // in the game folder, then the bare name for the system loader. A step without a matching file
  // is left out, so "other" yields just itself.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], files.Resolve("Fx.so"));
  EXPECT_EQ(c[1], files.Resolve("fx.spi"));
  EXPECT_EQ(c[2], "FX.SPI");
  EXPECT_EQ(LibraryCache::Candidates(files, "other"), std::vector<std::string>{"other"});
  RemoveTree(dir);
}

// Only a bare library name may reach the system loader; a name with a
// folder is looked up in the game folder alone, where absolute names and
// ".." are refused.
TEST(LibraryCandidates, NamesWithAFolderStayInTheGameFolder) {
  const std::string dir = MakePrivateTempDir(), outside = MakePrivateTempDir();
  ASSERT_EQ(mkdir((dir + "/game").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/game/plug").c_str(), 0700), 0);
  ASSERT_TRUE(WriteHostFile(dir + "/game/plug/fx.so", "x"));
  ASSERT_TRUE(WriteHostFile(outside + "/evil.so", "x"));
  GameFiles files(dir + "/game");
  // An empty want means there is nothing to try, not even the name as given. A bare name such as
  // "libm.so.6" is still passed on although the game folder has no such file.
  struct Case {
    std::string name;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {outside + "/evil.so", {}},
      {"../../" + outside.substr(1) + "/evil.so", {}},
      {"..\\evil.so", {}},
      {"c:\\windows\\evil.dll", {}},
      {"plug\\missing.dll", {}},
      {"PLUG\\FX.DLL", {files.Resolve("plug/fx.so")}},
      {"plug/fx.so", {files.Resolve("plug/fx.so")}},
      {"libm.so.6", {"libm.so.6"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryCache::Candidates(files, c.name), c.want) << c.name;

  // A real library outside the game folder, with a constructor that leaves a
  // mark: loading it by an absolute or a ".." name must not run it.
  const std::string source = outside + "/evil.c", library = outside + "/evil.so";
  ASSERT_TRUE(WriteHostFile(source, "#include <stdio.h>\n"
                                    "__attribute__((constructor)) static void mark(void) {\n"
                                    "  FILE* f = fopen(\"" + outside + "/ran\", \"w\"); if (f) fclose(f);\n}\n"
                                    "int Font(void) { return 1; }\n"));
  if (!test::BuildTestPlugin(source, library)) GTEST_SKIP() << "no C compiler";
  test::RunConfig cfg;
  // The first dllfont line uses the absolute path, and the second climbs to the root with a chain
  // of ".." parts before it. Both name the library that exists outside.
  test::ScriptRun r = test::RunScriptWith("*define\ngame\n*start\ndllfont \"" + library + "\"\ndllfont \"../../../../../../../.." +
                                          library + "\"\nend\n", cfg);
  // A refused library is not a script error: the run ends normally and simply has no font plug-in.
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_FALSE(HostFileExists(outside + "/ran"));
  EXPECT_EQ(r.engine->text.font_plugin, nullptr);
  // The same library copied into the game folder loads.
  LibraryCache cache;
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(library, &bytes));
  ASSERT_TRUE(WriteHostFile(dir + "/game/plug/evil.so", bytes));
  // The listing was made before evil.so was copied in, so it has to be read again for the lookup
  // to find the file.
  files.Refresh();
  // Shows that the library itself is sound and that its constructor leaves the mark. Without this,
  // the missing mark above could just as well come from a library that does not load.
  EXPECT_NE(cache.GetProc(files, "plug\\evil.dll", "Font"), nullptr);
  EXPECT_TRUE(HostFileExists(outside + "/ran"));
  RemoveTree(dir);
  RemoveTree(outside);
}

}  // namespace
}  // namespace tvl
