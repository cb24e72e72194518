// The script bytes: a NUL-terminated byte buffer with the parts of the
// std::string interface the engine uses. A large script lives in a block of
// pages (a private mapping of its file where it can be read as it stands),
// so start-up neither zero-fills nor copies tens of megabytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace tvl {

class ScriptBuffer {
 public:
  static constexpr size_t npos = std::string::npos;

  ScriptBuffer() = default;
  ~ScriptBuffer() { Release(); }
  ScriptBuffer(const ScriptBuffer&) = delete;
  ScriptBuffer& operator=(const ScriptBuffer&) = delete;
  ScriptBuffer& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  const char* data() const { return p_; }
  const char* c_str() const { return p_; }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return p_[i]; }
  // Changes one byte (inside the buffer).
  void Set(size_t i, char c) {
    if (c == 0 && i < nul_free_) nul_free_ = i;
    if (block_.empty()) p_[i] = c;
    else block_.Write(i, c);
  }

  std::string_view view() const { return std::string_view(p_, size_); }
  operator std::string_view() const { return view(); }
  size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  int compare(size_t pos, size_t n, const char* s) const { return view().compare(pos, n, s); }
  std::string substr(size_t pos, size_t n = npos) const { return std::string(view().substr(pos, n)); }
  bool operator==(std::string_view s) const { return view() == s; }

  // The first NUL byte at or after `from` (size() when there is none before
  // the end mark). The script reader notes how far it has seen no NUL, so
  // the label scan need not look for one again.
  size_t FindNul(size_t from) const;
  void NoteNoNulBefore(size_t n) { nul_free_ = n < size_ ? n : size_; }

  // Empties the buffer and gives its memory back.
  void clear() { Release(); }
  void assign(std::string_view text);
  void assign(size_t n, char c);
  void push_back(char c);

  // For the script reader: a buffer of room for `capacity` bytes (and the
  // end mark) to be written, then Finish(n) with the number written. Fresh
  // memory reads as zero.
  char* Fresh(size_t capacity);
  // The same with a block that already holds bytes (a mapped file); the
  // block must have room for capacity + 1 bytes.
  char* Adopt(PageBlock block, size_t capacity);
  void Finish(size_t n);
  // See PageBlock::MakeOwnInBackground.
  void MakeOwnInBackground() { block_.MakeOwnInBackground(); }
  void WaitUntilOwn() { block_.WaitUntilOwn(); }

 private:
  void Release();
  void Grow(size_t need);

  static char empty_[1];
  char* p_ = empty_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t nul_free_ = 0;  // [0, nul_free_) holds no NUL
  bool heap_ = false;  // p_ came from malloc
  PageBlock block_;    // or p_ lies in this block
};

}  // namespace tvl
