// The blend table: T(a, b) = floor(a * b / 255) for bytes a and b. Every
// alpha product of the graphics subsystem is a lookup in it.
#pragma once
#include <array>
#include <cstdint>

namespace tvl {

namespace detail {
constexpr std::array<uint8_t, 65536> MakeBlendTable() {
  std::array<uint8_t, 65536> t{};
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(a * 256 + b)] = static_cast<uint8_t>(a * b / 255);
  return t;
}
}  // namespace detail

// Filled once, at compile time; immutable.
inline constexpr std::array<uint8_t, 65536> kBlendTable = detail::MakeBlendTable();

inline uint8_t T(uint8_t a, uint8_t b) { return kBlendTable[(static_cast<size_t>(a) << 8) | b]; }
// The row of T for a fixed first factor: row[b] = T(a, b).
inline const uint8_t* BlendRow(uint8_t a) { return kBlendTable.data() + (static_cast<size_t>(a) << 8); }

}  // namespace tvl
