/*
 * Keeps the script in a shared empty byte, heap memory or a page block; heap_ and block_ tell
 * Release which to give back. Capacities leave out the end mark, so allocations hold one byte
 * more. Loaders call Fresh or Adopt, write, then Finish; assign and push_back make room through
 * Grow and also end in Finish, which restores the NUL.
 */
#include "script/script_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tvl {

namespace {
// Below this a plain allocation is cheaper than a block of pages.
constexpr size_t kPageBlockBytes = 1u << 20;
}  // namespace

char ScriptBuffer::empty_[1] = {0};

void ScriptBuffer::Release() {
  if (heap_) std::free(p_);
  heap_ = false;
  block_ = PageBlock();
  p_ = empty_;
  size_ = capacity_ = nul_free_ = 0;
}

size_t ScriptBuffer::FindNul(size_t from) const {
  // With nul_free_ at 1000, a search from 200 starts at 1000.
  if (from < nul_free_) from = nul_free_;
  if (from >= size_) return size_;
  const void* z = std::memchr(p_ + from, 0, size_ - from);
  return z ? static_cast<size_t>(static_cast<const char*>(z) - p_) : size_;
}

char* ScriptBuffer::Fresh(size_t capacity) {
  Release();
  if (capacity + 1 >= kPageBlockBytes) {
    PageBlock block = PageBlock::Anonymous(capacity + 1);
    if (block.empty()) throw std::bad_alloc();
    return Adopt(std::move(block), capacity);
  }
  char* p = static_cast<char*>(std::calloc(capacity + 1, 1));
  if (!p) throw std::bad_alloc();
  p_ = p;
  heap_ = true;
  capacity_ = capacity;
  return p_;
}

char* ScriptBuffer::Adopt(PageBlock block, size_t capacity) {
  Release();
  block_ = std::move(block);
  p_ = block_.data();
  capacity_ = capacity;
  return p_;
}

void ScriptBuffer::Finish(size_t n) {
  size_ = n <= capacity_ ? n : capacity_;
  // Only ever lowered here, so it never claims unchecked bytes.
  if (nul_free_ > size_) nul_free_ = size_;
  p_[size_] = 0;
}

void ScriptBuffer::Grow(size_t need) {
  if (need <= capacity_) return;
  size_t cap = capacity_ * 2;
  if (cap < need) cap = need;
  if (cap < 15) cap = 15;
  char* p = static_cast<char*>(std::malloc(cap + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, p_, size_ + 1);
  const size_t n = size_;
  // Must follow the copy, as it frees the source and zeroes size_.
  Release();
  p_ = p;
  heap_ = true;
  size_ = n;
  capacity_ = cap;
}

void ScriptBuffer::assign(std::string_view text) {
  // Grow could free the source before it is copied.
  if (text.data() >= p_ && text.data() < p_ + size_ + 1) {  // a part of itself
    std::string copy(text);
    assign(std::string_view(copy));
    return;
  }
  // With size_ zero, Grow copies one byte, not the old text.
  size_ = nul_free_ = 0;
  Grow(text.size());
  if (!text.empty()) std::memcpy(p_, text.data(), text.size());
  Finish(text.size());
}

void ScriptBuffer::assign(size_t n, char c) {
  size_ = nul_free_ = 0;
  Grow(n);
  std::memset(p_, c, n);
  Finish(n);
}

void ScriptBuffer::push_back(char c) {
  Grow(size_ + 1);
  p_[size_] = c;
  Finish(size_ + 1);
}

}  // namespace tvl
