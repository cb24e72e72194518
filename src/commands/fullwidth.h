// Numbers written into game text use full-width digits of the game's code
// page ("０" to "９", the minus sign "－").
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct Engine;

// The decimal form of value in full-width characters, as code-page bytes.
std::string FullWidthNumber(const Engine& e, int32_t value);

}  // namespace tvl
