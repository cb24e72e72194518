#include "platform/utf8_convert.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tvl {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool StartsWithBom(std::string_view s) { return s.size() >= 3 && s.compare(0, 3, kBom) == 0; }

// Length of the well-formed UTF-8 character at p (n bytes left), 0 when the
// bytes there are not one; *cp receives the code point.
size_t Utf8Char(const unsigned char* p, size_t n, uint32_t* cp) {
  const unsigned char c = p[0];
  size_t len;
  uint32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;        // overlong
      else if (c == 0xED) hi = 0x9F;   // surrogates
      else if (c == 0xF0) lo = 0x90;   // overlong
      else if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
    }
    if (p[i] < lo || p[i] > hi) return 0;
    v = (v << 6) | (p[i] & 0x3Fu);
  }
  *cp = v;
  return len;
}

void PutUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Characters editors write where the code page has a look-alike of its own.
uint32_t LookAlike(uint32_t cp, CodePage page) {
  if (page == CodePage::Gbk) {
    switch (cp) {
      case 0x301C: return 0xFF5E;  // wave dash -> full-width tilde
      case 0x2212: return 0xFF0D;  // minus sign -> full-width hyphen-minus
      case 0x00A2: return 0xFFE0;  // cent
      case 0x00A3: return 0xFFE1;  // pound
      case 0x00AC: return 0xFFE2;  // not sign
      default: return 0;
    }
  }
  switch (cp) {
    case 0x00B7: return 0x30FB;  // middle dot -> katakana middle dot
    default: return 0;
  }
}

struct Iconv {
  iconv_t cd;
  explicit Iconv(CodePage cp) : cd(iconv_open(cp == CodePage::Gbk ? "GBK" : "CP932", "UTF-8")) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  // Converts all of in; on failure returns false with *stopped the bytes
  // converted before the failing one.
  bool Run(const char* in, size_t n, std::string* out, size_t* stopped) {
    char buf[16384];
    char* src = const_cast<char*>(in);
    size_t left = n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      const size_t r = iconv(cd, &src, &left, &dst, &room);
      out->append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      *stopped = static_cast<size_t>(src - in);
      return false;
    }
    return true;
  }
};

}  // namespace

bool LooksLikeUtf8(std::string_view text, size_t sample_bytes, size_t ascii_bytes) {
  if (StartsWithBom(text)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // ASCII runs a word at a time, within the first ascii_bytes: as the code
  // page's guess, the start of the script decides.
  const size_t ascii_end = std::min(n, ascii_bytes);
  while (i + 8 <= ascii_end) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < ascii_end && p[i] < 0x80) ++i;
  if (i == ascii_end) return false;  // ASCII only: every code page reads it alike
  const size_t end = n - i > sample_bytes ? i + sample_bytes : n;
  bool multi = false;
  while (i < end) {
    uint32_t cp;
    const size_t len = Utf8Char(p + i, n - i, &cp);
    if (len == 0) return false;
    multi = multi || len > 1;
    i += len;
  }
  return multi;
}

bool Utf8HasKana(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i + 2 < n; ++i) {
    if (p[i] == 0xE3 && (p[i + 1] == 0x81 || p[i + 1] == 0x82 || p[i + 1] == 0x83)) {
      const uint32_t cp = 0x3000u | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (cp >= 0x3041 && cp <= 0x30FA) return true;  // hiragana and katakana letters
    } else if (p[i] == 0xEF && (p[i + 1] == 0xBD || p[i + 1] == 0xBE)) {
      const uint32_t cp = 0xF000u | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (cp >= 0xFF66 && cp <= 0xFF9D) return true;  // half-width katakana
    }
  }
  return false;
}

namespace {

// Code point -> bytes of the code page for the basic plane, built once per
// code page from the code page's own decoding: (length << 16) | bytes, 0
// when the table does not say (no such character, or one that more than
// one code has, which iconv's encoding then decides).
const std::vector<uint32_t>& EncodeTable(CodePage page) {
  static std::once_flag once[2];
  static std::vector<uint32_t> tables[2];
  const int which = page == CodePage::Gbk ? 0 : 1;
  std::call_once(once[which], [page, which] {
    std::vector<uint32_t>& t = tables[which];
    t.assign(0x10000, 0);
    std::vector<uint8_t> twice(0x10000, 0);
    auto note = [&](uint32_t cp, uint32_t value) {
      if (cp == 0 || cp >= 0x10000 || cp < 0x80) return;
      if (t[cp]) twice[cp] = 1;
      else t[cp] = value;
    };
    for (int b = 0x80; b <= 0xFF; ++b) {
      if (IsLeadByte(static_cast<uint8_t>(b), page)) continue;
      const char cell[1] = {static_cast<char>(b)};
      note(CellToCodePoint(cell, 1, page), 1u << 16 | static_cast<uint32_t>(b));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      if (!IsLeadByte(static_cast<uint8_t>(lead), page)) continue;
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const char cell[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        note(CellToCodePoint(cell, 2, page), 2u << 16 | static_cast<uint32_t>(lead << 8 | trail));
      }
    }
    for (uint32_t cp = 0; cp < 0x10000; ++cp)
      if (twice[cp]) t[cp] = 0;
  });
  return tables[which];
}

}  // namespace

bool ConvertUtf8ToCodePage(std::string_view utf8, CodePage page, std::string* out, size_t* bad_offset,
                           std::string* bad_char) {
  // The code page never takes more bytes than UTF-8 does (ASCII stays one
  // byte, every other character is at most two and took two or more), so
  // the output is written in place and cut to its size at the end.
  out->resize(utf8.size());
  char* o = out->data();
  const std::vector<uint32_t>& table = EncodeTable(page);
  Iconv conv(page);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = StartsWithBom(utf8) ? 3 : 0;
  std::string one;
  auto fail = [&](size_t at, uint32_t cp, bool utf8_ok) {
    *bad_offset = at;
    bad_char->clear();
    if (utf8_ok) PutUtf8(cp, bad_char);
    out->resize(static_cast<size_t>(o - out->data()));
    return false;
  };
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = Utf8Char(p + i, n - i, &cp);
    if (len == 0) return fail(i, 0, false);  // not UTF-8
    if (const uint32_t v = cp < 0x10000 ? table[cp] : 0) {
      if (v >> 16 == 2) *o++ = static_cast<char>((v >> 8) & 0xff);
      *o++ = static_cast<char>(v & 0xff);
      i += len;
      continue;
    }
    // What the table does not say, the code page's encoder decides; then
    // the look-alike, if the character has one.
    one.clear();
    size_t unused = 0;
    bool ok = conv.ok() && conv.Run(utf8.data() + i, len, &one, &unused);
    if (!ok) {
      const uint32_t alike = LookAlike(cp, page);
      std::string alt;
      if (alike) PutUtf8(alike, &alt);
      one.clear();
      ok = !alt.empty() && conv.ok() && conv.Run(alt.data(), alt.size(), &one, &unused);
    }
    if (!ok || one.size() > len) return fail(i, cp, true);
    for (char b : one) *o++ = b;
    i += len;
  }
  out->resize(static_cast<size_t>(o - out->data()));
  return true;
}

uint32_t Utf8CodePoint(std::string_view utf8) {
  uint32_t cp = 0;
  if (utf8.empty() || Utf8Char(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), &cp) == 0) return 0;
  return cp;
}

}  // namespace tvl
