/*
 * Keeps names in insertion order beside a hash index, normalising on add and lookup alike so both
 * agree.
 */
#include "script/containers.h"

namespace tvl {

std::string NameSet::Normalize(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c == '/') c = '\\';
  }
  return s;
}

bool NameSet::Has(std::string_view name) const {
  return index_.find(Normalize(name)) != index_.end();
}

bool NameSet::Add(std::string_view name) {
  std::string n = Normalize(name);
  // Tested before the limit, so a name already held still succeeds when full.
  if (index_.find(n) != index_.end()) return true;
  if (names_.size() >= kLimit) return false;
  // Copied here first because the next line moves n away.
  index_.insert(n);
  names_.push_back(std::move(n));
  return true;
}

}  // namespace tvl
