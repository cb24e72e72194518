#include "platform/surface.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TVL_ASAN 1
#endif
#ifdef TVL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tvl {

namespace {
std::atomic<int64_t> g_live_bytes{0};

// Blocks below this size come from the allocator's own size classes, cheap
// to get again.
constexpr size_t kRecycleMinBytes = 64u << 10;
// What the recycler keeps at most; beyond it freed blocks go back.
constexpr size_t kRecycleMaxBytes = 256u << 20;

struct Recycler {
  std::mutex mutex;
  bool on = false;
  struct Kept {
    uint8_t* bytes;
    bool zero;  // every byte 0
  };
  std::multimap<size_t, Kept> kept;  // by block size
  size_t kept_bytes = 0;
};

Recycler& TheRecycler() {
  static Recycler* r = new Recycler;  // never destroyed: blocks may die at exit
  return *r;
}

void Poison(uint8_t* p, size_t n) {
#ifdef TVL_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void Unpoison(uint8_t* p, size_t n) {
#ifdef TVL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Bytes of a freed block of size n, or nullptr; for a blank block one that
// is still all zero when there is one (*zero tells).
uint8_t* TakeKept(size_t n, bool want_zero, bool* zero) {
  if (n < kRecycleMinBytes) return nullptr;
  Recycler& r = TheRecycler();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.on) return nullptr;
  auto [first, last] = r.kept.equal_range(n);
  if (first == last) return nullptr;
  auto it = first;
  if (want_zero)
    for (auto z = first; z != last; ++z)
      if (z->second.zero) {
        it = z;
        break;
      }
  uint8_t* p = it->second.bytes;
  *zero = it->second.zero;
  r.kept.erase(it);
  r.kept_bytes -= n;
  Unpoison(p, n);
  return p;
}

// True when the recycler took the bytes.
bool Keep(uint8_t* p, size_t n, bool zero) {
  if (n < kRecycleMinBytes) return false;
  Recycler& r = TheRecycler();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.on || r.kept_bytes + n > kRecycleMaxBytes) return false;
  Poison(p, n);
  r.kept.emplace(n, Recycler::Kept{p, zero});
  r.kept_bytes += n;
  return true;
}
// While blocks are recycled, new blank buffers of one large size share one
// block of zeros until one of them is written: that one then takes a blank
// block of its own (Unshare). Most of the screen-sized surfaces a game makes
// at its start are replaced before anything is drawn into them. The list
// holds a reference to each, so a holder never has one alone and never
// writes into it in place.
struct SharedBlanks {
  std::mutex mutex;
  std::vector<std::shared_ptr<PixelBlock>> blocks;  // at most kMaxSharedBlanks sizes
};
constexpr size_t kMaxSharedBlanks = 4;

SharedBlanks& TheSharedBlanks() {
  static auto* b = new SharedBlanks;  // never destroyed: blocks may die at exit
  return *b;
}

std::shared_ptr<PixelBlock> SharedBlank(size_t n) {
  if (n < kRecycleMinBytes || !PixelBlockRecycling()) return nullptr;
  SharedBlanks& sb = TheSharedBlanks();
  std::lock_guard<std::mutex> lock(sb.mutex);
  for (const auto& b : sb.blocks)
    if (b->size == n) return b;
  auto b = std::make_shared<PixelBlock>(n, true);
  if (sb.blocks.size() >= kMaxSharedBlanks) sb.blocks.erase(sb.blocks.begin());
  sb.blocks.push_back(b);
  return b;
}
}  // namespace

void SetPixelBlockRecycling(bool on) {
  Recycler& r = TheRecycler();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.on = on;
    if (on) return;
    for (auto& [n, k] : r.kept) {
      Unpoison(k.bytes, n);
      std::free(k.bytes);
    }
    r.kept.clear();
    r.kept_bytes = 0;
  }
  // Outside the recycler's lock: a block that ends here asks it to keep it.
  std::vector<std::shared_ptr<PixelBlock>> blanks;
  {
    SharedBlanks& sb = TheSharedBlanks();
    std::lock_guard<std::mutex> lock(sb.mutex);
    blanks.swap(sb.blocks);
  }
}

bool PixelBlockRecycling() {
  Recycler& r = TheRecycler();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.on;
}

PixelBlock::PixelBlock(size_t n, bool zero) : size(n) {
  // calloc takes large blocks straight from fresh (zero) pages, so a blank
  // surface is not written twice.
  bool kept_zero = false;
  bytes = TakeKept(n, zero, &kept_zero);
  if (bytes) {
    if (zero && !kept_zero) std::memset(bytes, 0, n);
  } else {
    bytes = static_cast<uint8_t*>(zero ? std::calloc(n ? n : 1, 1) : std::malloc(n ? n : 1));
  }
  if (!bytes) throw std::bad_alloc();
  this->zero = zero;
  g_live_bytes.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
}

PixelBlock::~PixelBlock() {
  if (!Keep(bytes, size, zero)) std::free(bytes);
  g_live_bytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
}

void PixelBuffer::assign(size_t n, uint8_t v) {
  if (n == 0) {
    block_.reset();
    return;
  }
  if (block_ && block_->size == n && block_.use_count() == 1) {
    if (v == 0 && block_->zero) return;
    std::memset(block_->bytes, v, n);
    block_->sealed = false;
    block_->zero = v == 0;
    return;
  }
  block_.reset();  // the old block goes first: the peak stays at one block
  if (v == 0 && (block_ = SharedBlank(n))) return;
  block_ = std::make_shared<Block>(n, v == 0);
  if (v != 0) std::memset(block_->bytes, v, n);
}

uint8_t* PixelBuffer::Overwrite() {
  if (!block_) return nullptr;
  if (block_.use_count() > 1) block_ = std::make_shared<Block>(block_->size, false);
  block_->sealed = false;
  block_->zero = false;
  return block_->bytes;
}

void PixelBuffer::Unshare() {
  if (!block_ || block_.use_count() == 1) return;
  // Bytes known to be all zero need no copy: a blank block is the same.
  if (block_->zero) {
    block_ = std::make_shared<Block>(block_->size, true);
    return;
  }
  auto own = std::make_shared<Block>(block_->size, false);
  std::memcpy(own->bytes, block_->bytes, block_->size);
  block_ = std::move(own);
}

int64_t PixelBuffer::LiveBytes() { return g_live_bytes.load(std::memory_order_relaxed); }

}  // namespace tvl
