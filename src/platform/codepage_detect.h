// Guessing a game's code page from its script bytes. The script is read once
// as CP932 and once as GBK; each reading counts the double-byte characters
// that are typical of its language and the byte sequences it cannot have.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/encoding.h"

namespace tvl {

struct DetectScore {
  // Read as CP932.
  int64_t sjis_kana = 0;     // hiragana (0x82 0x9F-0xF1) and katakana (0x83 0x40-0x96)
  int64_t sjis_kanji = 0;    // JIS level 1 and 2 kanji (0x88 0x9F - 0xEA 0xA4)
  int64_t sjis_punct = 0;    // punctuation and symbols of row 0x81
  int64_t sjis_invalid = 0;  // bytes, pairs or unassigned rows CP932 does not have
  // Read as GBK.
  int64_t gbk_hanzi1 = 0;    // GB2312 level 1 hanzi (lead 0xB0-0xD7, trail 0xA1-0xFE)
  int64_t gbk_hanzi2 = 0;    // GB2312 level 2 hanzi (lead 0xD8-0xF7, trail 0xA1-0xFE)
  int64_t gbk_punct = 0;     // GB2312 symbol rows 0xA1-0xA9 (punctuation, full-width forms)
  int64_t gbk_invalid = 0;   // bytes, pairs or user-defined areas GBK does not have
  // Weighted totals; the larger one wins.
  int64_t sjis = 0;
  int64_t gbk = 0;
};

// Returns the more likely code page of the script bytes: CP932 when its score
// is strictly higher, else GBK (also when there is no double-byte text).
CodePage DetectCodePage(std::string_view script_bytes, DetectScore* score = nullptr);

}  // namespace tvl
