/*
 * Translates between keys and the lower-case names used in event scripts, through one table whose
 * positions are the Key values.
 */
#include <string>

#include "platform/host.h"

namespace tvl {

namespace {
// Names indexed by Key value; Unknown has none.
const char* const kKeyNames[] = {
    nullptr, "enter", "space", "escape", "tab", "up", "down", "left", "right", "pageup",
    "pagedown", "insert", "ctrl", "alt", "shift",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
};
// Checks only the count; a reordered Key still compiles and gets wrong names.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == static_cast<size_t>(Key::Count),
              "one name per key");
}  // namespace

Key KeyFromName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Starts at 1 because entry 0 is null and must not be compared with a string.
  for (int i = 1; i < static_cast<int>(Key::Count); ++i)
    if (lower == kKeyNames[i]) return static_cast<Key>(i);
  return Key::Unknown;
}

const char* KeyName(Key k) {
  int i = static_cast<int>(k);
  // Covers Unknown and values outside the table; KeyFromName turns "unknown" back into
  // Key::Unknown.
  if (i <= 0 || i >= static_cast<int>(Key::Count)) return "unknown";
  return kKeyNames[i];
}

}  // namespace tvl
