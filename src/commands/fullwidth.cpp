#include "commands/fullwidth.h"

#include "core/engine.h"

namespace tvl {

std::string FullWidthNumber(const Engine& e, int32_t value) {
  // Shift-JIS: "０" is 82 4F, "－" is 81 7C. GBK: "０" is A3 B0, "－" is A3 AD.
  const bool sjis = e.code_page == CodePage::Sjis;
  const char digit_lead = static_cast<char>(sjis ? 0x82 : 0xA3);
  const uint8_t digit_zero = sjis ? 0x4F : 0xB0;

  std::string out;
  int64_t v = value;  // -2147483648 has no positive int32 counterpart
  if (v < 0) {
    if (sjis) {
      out += '\x81';
      out += '\x7C';
    } else {
      out += '\xA3';
      out += '\xAD';
    }
    v = -v;
  }
  const std::string digits = std::to_string(v);
  for (char d : digits) {
    out += digit_lead;
    out += static_cast<char>(digit_zero + (d - '0'));
  }
  return out;
}

}  // namespace tvl
