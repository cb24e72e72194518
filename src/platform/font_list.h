// The installed font families that the window menu offers as text fonts.
#pragma once
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace tvl {

// One family as fontconfig reports it.
struct InstalledFamily {
  std::string name;  // UTF-8
  bool listed = false;  // outline font, no "@" name, not proportional
};

// The scalable families that cover the language of the code page (simplified
// Chinese for GBK, Japanese for Shift-JIS), sorted by name, each once. The
// positions in this list are the font items' command ids, so refused
// families keep their place (listed = false).
std::vector<InstalledFamily> InstalledCjkFamilies(CodePage cp);

}  // namespace tvl
