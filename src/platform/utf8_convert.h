// UTF-8 text and the game code pages: detection and strict conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace tvl {

// Does the text look like UTF-8? A byte-order mark says so; otherwise the
// first stretch of non-ASCII bytes (at most sample_bytes of it, beginning
// within the first ascii_bytes) must be valid UTF-8 with at least one
// multi-byte character. Stops at the first
// byte that is not, so a script in a code page costs one look.
bool LooksLikeUtf8(std::string_view text, size_t sample_bytes = 64 << 10, size_t ascii_bytes = 512 << 10);

// Does UTF-8 text hold Japanese kana (hiragana, katakana, half-width katakana)?
bool Utf8HasKana(std::string_view utf8);

// Converts UTF-8 (a leading byte-order mark dropped) to the code page.
// False on a byte sequence that is not UTF-8 or a character the code page
// cannot hold: *bad_offset is then its offset in `utf8`, *bad_char the
// character (UTF-8; empty when the bytes are not UTF-8). A few look-alike
// characters that editors write for the code page's own (the wave dash,
// the minus sign, ...) are taken as those.
bool ConvertUtf8ToCodePage(std::string_view utf8, CodePage cp, std::string* out, size_t* bad_offset,
                           std::string* bad_char);

// The code point of the first character of UTF-8 text (0 when it is none).
uint32_t Utf8CodePoint(std::string_view utf8);

}  // namespace tvl
