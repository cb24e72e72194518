// Small name containers of the script language.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tvl {

// Hash for heterogeneous lookup of std::string keys by std::string_view.
struct StringViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    // FNV-1a: short keys, no allocation.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

template <typename V>
using StringMap = std::unordered_map<std::string, V, StringViewHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;

// Up to 10000 names kept in upper case with '/' turned into '\'.
// The file log and the label log are name sets.
class NameSet {
 public:
  static constexpr size_t kLimit = 10000;
  static std::string Normalize(std::string_view name);
  bool Has(std::string_view name) const;
  // Adds the name unless present; false when the set is full.
  bool Add(std::string_view name);
  void Clear() {
    names_.clear();
    index_.clear();
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  StringSet index_;
};

}  // namespace tvl
