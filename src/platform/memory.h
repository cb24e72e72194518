// Memory services of the operating system for large buffers.
#pragma once
#include <cstddef>
#include <memory>

namespace tvl {

// Asks for huge pages behind the whole 2 MiB pages inside [p, p + n) before
// they are first touched: a fresh 4 KiB page costs a fault of several
// microseconds, so a buffer of tens of megabytes filled at once (the script)
// spends more time faulting than copying. Only a hint: without transparent
// huge pages nothing changes.
void AdviseHugePages(void* p, size_t n);

// A large block of pages owned by one buffer: fresh anonymous pages (zero
// until written), or a private mapping of a file's first bytes followed by
// zero pages. A private mapping costs neither the kernel's zeroing of fresh
// pages nor a copy: the file's cached pages are used until this process
// writes to one. Writes never reach the file.
class PageBlock {
 public:
  PageBlock();
  ~PageBlock();
  PageBlock(PageBlock&&) noexcept;
  PageBlock& operator=(PageBlock&&) noexcept;

  // At least `bytes` fresh zero bytes, on huge pages where possible; an
  // empty block when the memory is not there.
  static PageBlock Anonymous(size_t bytes);
  // At least `bytes` bytes whose first `file_bytes` are the file's (read
  // from the open descriptor, from offset 0); the rest is zero. Empty on
  // failure (the caller then reads the file).
  static PageBlock MapFile(int fd, size_t file_bytes, size_t bytes);

  char* data() const;
  size_t size() const;
  bool empty() const { return data() == nullptr; }

  // A mapped file still shows changes another program makes to it in place,
  // and cutting the file short takes its pages away, copied or not. This
  // moves the file's part of the block into this process's own pages, on a
  // helper thread that starts a moment later (200 ms), so that start-up is
  // not held up; the address and the contents stay the same, so readers
  // need not wait. Writes to the block go through Write. Nothing for a
  // block of anonymous pages.
  void MakeOwnInBackground();
  // Stores one byte (safe while the helper thread copies).
  void Write(size_t at, char c);
  // Waits until MakeOwnInBackground is done.
  void WaitUntilOwn();

 private:
  struct Pages;
  std::unique_ptr<Pages> pages_;
};

}  // namespace tvl
