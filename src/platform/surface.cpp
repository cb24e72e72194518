#include "platform/surface.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tvl {

namespace {
std::atomic<int64_t> g_live_bytes{0};
}  // namespace

PixelBlock::PixelBlock(size_t n, bool zero) : size(n) {
  // calloc takes large blocks straight from fresh (zero) pages, so a blank
  // surface is not written twice.
  bytes = static_cast<uint8_t*>(zero ? std::calloc(n ? n : 1, 1) : std::malloc(n ? n : 1));
  if (!bytes) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
}

PixelBlock::~PixelBlock() {
  std::free(bytes);
  g_live_bytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
}

void PixelBuffer::assign(size_t n, uint8_t v) {
  if (n == 0) {
    block_.reset();
    return;
  }
  if (block_ && block_->size == n && block_.use_count() == 1) {
    std::memset(block_->bytes, v, n);
    return;
  }
  block_.reset();  // the old block goes first: the peak stays at one block
  block_ = std::make_shared<Block>(n, v == 0);
  if (v != 0) std::memset(block_->bytes, v, n);
}

void PixelBuffer::Unshare() {
  if (!block_ || block_.use_count() == 1) return;
  auto own = std::make_shared<Block>(block_->size, false);
  std::memcpy(own->bytes, block_->bytes, block_->size);
  block_ = std::move(own);
}

int64_t PixelBuffer::LiveBytes() { return g_live_bytes.load(std::memory_order_relaxed); }

}  // namespace tvl
