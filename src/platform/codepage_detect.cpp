#include "platform/codepage_detect.h"

namespace tvl {

namespace {

// Weights of the counts in the totals. Kana are the surest sign of Japanese
// text and level-1 hanzi the surest sign of Chinese text; a sequence the
// code page cannot have outweighs several lucky matches.
constexpr int kKana = 3, kKanji = 1, kSjisPunct = 1;
constexpr int kHanzi1 = 2, kHanzi2 = 1, kGbkPunct = 1;
constexpr int kInvalid = 8;

bool InRange(uint8_t c, uint8_t lo, uint8_t hi) { return c >= lo && c <= hi; }

void ScoreCp932(const uint8_t* p, size_t n, DetectScore* s) {
  for (size_t i = 0; i < n;) {
    uint8_t c = p[i];
    if (c < 0x80 || InRange(c, 0xA1, 0xDF)) {  // ASCII and half-width katakana
      ++i;
      continue;
    }
    if (!(InRange(c, 0x81, 0x9F) || InRange(c, 0xE0, 0xFC))) {  // 0x80, 0xA0, 0xFD-0xFF
      ++s->sjis_invalid;
      ++i;
      continue;
    }
    uint8_t t = i + 1 < n ? p[i + 1] : 0;
    if (!(InRange(t, 0x40, 0x7E) || InRange(t, 0x80, 0xFC))) {
      // A lead byte without a trail: the next byte is read on its own.
      ++s->sjis_invalid;
      ++i;
      continue;
    }
    i += 2;
    if ((c == 0x82 && InRange(t, 0x9F, 0xF1)) || (c == 0x83 && InRange(t, 0x40, 0x96) && t != 0x7F)) {
      ++s->sjis_kana;
    } else if (c == 0x81 && InRange(t, 0x40, 0xAC)) {
      ++s->sjis_punct;
    } else if ((c == 0x88 && t >= 0x9F) || InRange(c, 0x89, 0x9F) || InRange(c, 0xE0, 0xE9) ||
               (c == 0xEA && t <= 0xA4)) {
      ++s->sjis_kanji;
    } else if (c == 0x85 || c == 0x86 || c == 0xEB || c == 0xEC || c == 0xEF || InRange(c, 0xF0, 0xF9)) {
      // Unassigned rows and the user-defined area: not found in real text.
      ++s->sjis_invalid;
    }
  }
}

void ScoreGbk(const uint8_t* p, size_t n, DetectScore* s) {
  for (size_t i = 0; i < n;) {
    uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c == 0x80 || c == 0xFF) {
      ++s->gbk_invalid;
      ++i;
      continue;
    }
    uint8_t t = i + 1 < n ? p[i + 1] : 0;
    if (!(InRange(t, 0x40, 0x7E) || InRange(t, 0x80, 0xFE))) {
      ++s->gbk_invalid;
      ++i;
      continue;
    }
    i += 2;
    if (t < 0xA1) continue;  // GBK extension characters: valid but rare
    if (InRange(c, 0xB0, 0xD7)) {
      ++s->gbk_hanzi1;
    } else if (InRange(c, 0xD8, 0xF7)) {
      ++s->gbk_hanzi2;
    } else if (InRange(c, 0xA1, 0xA9)) {
      ++s->gbk_punct;
    } else if (InRange(c, 0xAA, 0xAF) || InRange(c, 0xF8, 0xFE)) {
      ++s->gbk_invalid;  // user-defined areas
    }
  }
}

}  // namespace

CodePage DetectCodePage(std::string_view script_bytes, DetectScore* score) {
  DetectScore s;
  const auto* p = reinterpret_cast<const uint8_t*>(script_bytes.data());
  ScoreCp932(p, script_bytes.size(), &s);
  ScoreGbk(p, script_bytes.size(), &s);
  s.sjis = kKana * s.sjis_kana + kKanji * s.sjis_kanji + kSjisPunct * s.sjis_punct - kInvalid * s.sjis_invalid;
  s.gbk = kHanzi1 * s.gbk_hanzi1 + kHanzi2 * s.gbk_hanzi2 + kGbkPunct * s.gbk_punct - kInvalid * s.gbk_invalid;
  if (score) *score = s;
  return s.sjis > s.gbk ? CodePage::Sjis : CodePage::Gbk;
}

}  // namespace tvl
