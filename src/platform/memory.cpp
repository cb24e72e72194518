#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace tvl {

void AdviseHugePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

namespace {

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// How long a mapped block stays mapped before MakeOwnInBackground copies it.
constexpr int kOwnDelayMs = 200;

size_t RoundUpToPages(size_t n) {
  const size_t page = PageSize();
  return (n + page - 1) / page * page;
}

}  // namespace

struct PageBlock::Pages {
  char* p = nullptr;
  size_t len = 0;
  size_t file_len = 0;  // the mapped file's part, page-rounded (0: anonymous)
  std::thread owner;
  std::atomic<bool> stop{false};
  std::mutex write_lock;
  std::mutex wait_lock;
  std::condition_variable wake;

  ~Pages() {
    {
      std::lock_guard<std::mutex> lock(wait_lock);
      stop.store(true, std::memory_order_relaxed);
    }
    wake.notify_all();
    if (owner.joinable()) owner.join();
    if (p) ::munmap(p, len);
  }

  // Copies the file's part piece by piece into fresh anonymous pages and
  // moves them over the mapping (mremap replaces it in one step, at the same
  // address). A piece is copied and moved under the lock, so a write of the
  // main thread is never lost. Stops early when the block goes away; a piece
  // that cannot be moved stays mapped.
  void MakeOwn() {
    constexpr size_t kStep = 256u << 10;  // so that a stop or a write waits briefly
    for (size_t at = 0; at < file_len && !stop.load(std::memory_order_relaxed); at += kStep) {
      const size_t n = file_len - at < kStep ? file_len - at : kStep;
      void* fresh = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (fresh == MAP_FAILED) return;
      std::lock_guard<std::mutex> lock(write_lock);
      std::memcpy(fresh, p + at, n);
      if (::mremap(fresh, n, n, MREMAP_MAYMOVE | MREMAP_FIXED, p + at) == MAP_FAILED) {
        ::munmap(fresh, n);
        return;
      }
    }
  }
};

PageBlock::PageBlock() = default;
PageBlock::~PageBlock() = default;
PageBlock::PageBlock(PageBlock&&) noexcept = default;
PageBlock& PageBlock::operator=(PageBlock&&) noexcept = default;

char* PageBlock::data() const { return pages_ ? pages_->p : nullptr; }
size_t PageBlock::size() const { return pages_ ? pages_->len : 0; }

PageBlock PageBlock::Anonymous(size_t bytes) {
  PageBlock b;
  const size_t len = RoundUpToPages(bytes ? bytes : 1);
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return b;
  AdviseHugePages(p, len);
  b.pages_ = std::make_unique<Pages>();
  b.pages_->p = static_cast<char*>(p);
  b.pages_->len = len;
  return b;
}

PageBlock PageBlock::MapFile(int fd, size_t file_bytes, size_t bytes) {
  PageBlock b;
  if (bytes < file_bytes) bytes = file_bytes;
  const size_t len = RoundUpToPages(bytes ? bytes : 1);
  const size_t file_len = RoundUpToPages(file_bytes);
  // Zero pages for the whole block first, then the file over its start:
  // the part of the file's last page past its end reads as zero as well.
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return b;
  if (len > file_len) AdviseHugePages(static_cast<char*>(p) + file_len, len - file_len);
  if (file_len > 0 &&
      ::mmap(p, file_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    ::munmap(p, len);
    return b;
  }
  b.pages_ = std::make_unique<Pages>();
  b.pages_->p = static_cast<char*>(p);
  b.pages_->len = len;
  b.pages_->file_len = file_len;
  return b;
}

void PageBlock::MakeOwnInBackground() {
  if (!pages_ || pages_->file_len == 0 || pages_->owner.joinable()) return;
  Pages* pages = pages_.get();
  try {
    pages->owner = std::thread([pages] {
      // Start-up first: the copy waits until the game has been running a
      // moment (a game that ends at once never pays for it).
      {
        std::unique_lock<std::mutex> lock(pages->wait_lock);
        if (pages->wake.wait_for(lock, std::chrono::milliseconds(kOwnDelayMs),
                                 [pages] { return pages->stop.load(std::memory_order_relaxed); }))
          return;
      }
      pages->MakeOwn();
    });
  } catch (const std::system_error&) {
    pages->MakeOwn();  // no thread to be had: do it now
  }
}

void PageBlock::Write(size_t at, char c) {
  if (!pages_) return;
  if (pages_->file_len == 0) {
    pages_->p[at] = c;
    return;
  }
  std::lock_guard<std::mutex> lock(pages_->write_lock);
  pages_->p[at] = c;
}

void PageBlock::WaitUntilOwn() {
  if (pages_ && pages_->owner.joinable()) pages_->owner.join();
}

}  // namespace tvl
