#include "graphics/graphics_state.h"

#include "platform/spare_pool.h"

namespace tvl {

namespace {
// Tables of engines that ended, made new again.
SparePool<SpriteTable::Storage>& SpareTables() {
  static auto* pool = new SparePool<SpriteTable::Storage>;
  return *pool;
}
}  // namespace

SpriteTable::SpriteTable() {
  items_.reset(SpareTables().Take());
  if (!items_) items_ = std::make_unique<Storage>(static_cast<size_t>(kSpriteCount));
}

SpriteTable::~SpriteTable() {
  if (!PixelBlockRecycling()) return;
  // Only the entries handed out for writing differ from new ones.
  for (size_t i = 0; i < touched_end_; ++i) (*items_)[i] = Sprite();
  if (SpareTables().Give(items_.get())) items_.release();
}

}  // namespace tvl
