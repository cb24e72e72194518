#include "platform/encoding.h"

#include <errno.h>
#include <iconv.h>

namespace tvl {

namespace {

const char* IconvName(CodePage cp) {
  // CP932 rather than SHIFT_JIS: games expect 0x5C to be a backslash, not a yen sign.
  return cp == CodePage::Gbk ? "GBK" : "CP932";
}

// iconv descriptors are not thread-safe, so each thread keeps its own,
// opened on first use and closed when the thread ends.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& row : cds_)
      for (iconv_t cd : row)
        if (cd != kInvalid) iconv_close(cd);
  }
  // to_utf8: code page -> UTF-8; otherwise UTF-8 -> code page.
  iconv_t Get(CodePage cp, bool to_utf8) {
    iconv_t& cd = cds_[cp == CodePage::Gbk ? 0 : 1][to_utf8 ? 0 : 1];
    if (cd == kInvalid) {
      cd = to_utf8 ? iconv_open("UTF-8", IconvName(cp)) : iconv_open(IconvName(cp), "UTF-8");
    }
    if (cd != kInvalid) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd;
  }

  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

 private:
  iconv_t cds_[2][2] = {{kInvalid, kInvalid}, {kInvalid, kInvalid}};
};

IconvCache& Cache() {
  thread_local IconvCache cache;
  return cache;
}

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Bytes to skip at a UTF-8 sequence iconv refused: the whole character when
// it is well formed (unmappable), else its longest valid beginning, at least
// one byte, so that a truncated character becomes a single replacement.
size_t Utf8Skip(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
             : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  size_t i = 1;
  while (i < len && i < n) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;        // overlong
      else if (c == 0xED) hi = 0x9F;   // surrogates
      else if (c == 0xF0) lo = 0x90;   // overlong
      else if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
    }
    if (p[i] < lo || p[i] > hi) break;
    ++i;
  }
  return i;
}

// Runs the conversion; on an input sequence iconv rejects, `on_bad` appends
// the replacement and returns how many input bytes to skip (at least 1).
template <typename OnBad>
std::string Convert(iconv_t cd, std::string_view in, OnBad on_bad) {
  std::string out;
  out.reserve(in.size() * 3 / 2 + 16);
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof(buf);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (bad or unmappable sequence) or EINVAL (truncated at the end).
    size_t skip = on_bad(reinterpret_cast<const unsigned char*>(src), left, &out);
    if (skip > left) skip = left;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any pending shift state (none for these code pages, but harmless).
  char* dst = buf;
  size_t room = sizeof(buf);
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, dst - buf);
  return out;
}

}  // namespace

std::string ToUtf8(std::string_view bytes, CodePage cp) {
  auto on_bad = [cp](const unsigned char* p, size_t n, std::string* out) -> size_t {
    out->append(kReplacementUtf8);
    // A lead byte swallows its trail unless the trail is ASCII, which then
    // stands on its own (so a broken pair never eats a following letter).
    if (IsLeadByte(p[0], cp) && n >= 2 && p[1] >= 0x80) return 2;
    return 1;
  };
  IconvCache& cache = Cache();
  iconv_t cd = cache.Get(cp, true);
  if (cd == IconvCache::kInvalid) {
    // No converter available: keep ASCII, replace everything else.
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
      } else {
        i += on_bad(reinterpret_cast<const unsigned char*>(bytes.data()) + i, bytes.size() - i, &out);
      }
    }
    return out;
  }
  return Convert(cd, bytes, on_bad);
}

std::string FromUtf8(std::string_view utf8, CodePage cp) {
  auto on_bad = [](const unsigned char* p, size_t n, std::string* out) -> size_t {
    out->push_back('?');
    return Utf8Skip(p, n);
  };
  IconvCache& cache = Cache();
  iconv_t cd = cache.Get(cp, false);
  if (cd == IconvCache::kInvalid) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
      } else {
        i += on_bad(reinterpret_cast<const unsigned char*>(utf8.data()) + i, utf8.size() - i, &out);
      }
    }
    return out;
  }
  return Convert(cd, utf8, on_bad);
}

uint32_t CellToCodePoint(const char* cell, size_t len, CodePage cp) {
  if (!cell || len == 0 || len > 2) return 0;
  iconv_t cd = Cache().Get(cp, true);
  if (cd == IconvCache::kInvalid) {
    return (len == 1 && static_cast<unsigned char>(cell[0]) < 0x80) ? static_cast<unsigned char>(cell[0]) : 0;
  }
  char out[8];
  char* src = const_cast<char*>(cell);
  size_t left = len;
  char* dst = out;
  size_t room = sizeof(out);
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return 0;
  // Decode the UTF-8 result; it must be exactly one character.
  const auto* u = reinterpret_cast<const unsigned char*>(out);
  size_t n = static_cast<size_t>(dst - out);
  if (n == 0) return 0;
  uint32_t c = u[0];
  size_t need = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (need == 0 || need != n) return 0;
  if (need > 1) c &= 0xFFu >> (need + 1);
  for (size_t i = 1; i < need; ++i) c = (c << 6) | (u[i] & 0x3Fu);
  return c;
}

}  // namespace tvl
