// Small name containers of the script language.
#pragma once
#include <cstdint>
#include <cstring>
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

inline uint64_t HashWord(std::string_view s) { return StringViewHash{}(s); }

// Open-addressing map from short byte strings to values, for the hot lookups
// of command words and labels. The caller may pass a hash computed while
// reading the word (HashWord of the same bytes).
template <typename V>
class FlatWordMap {
 public:
  // Inserts unless present; returns false when the key exists.
  bool Insert(std::string_view key, V value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    uint64_t h = HashWord(key);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.hash = h;
        s.key.assign(key);
        s.value = std::move(value);
        ++count_;
        return true;
      }
      if (s.hash == h && s.key == key) return false;
    }
  }
  const V* Find(std::string_view key, uint64_t h) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && s.key.size() == key.size() && SameBytes(s.key.data(), key.data(), key.size()))
        return &s.value;
    }
  }
  const V* Find(std::string_view key) const { return Find(key, HashWord(key)); }
  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  void clear() { Clear(); }
  size_t size() const { return count_; }

 private:
  static bool SameBytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  struct Slot {
    uint64_t hash = 0;
    bool used = false;
    std::string key;
    V value{};
  };
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    count_ = 0;
    for (Slot& s : old)
      if (s.used) Insert(s.key, std::move(s.value));
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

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
