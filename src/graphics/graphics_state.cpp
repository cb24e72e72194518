#include "graphics/graphics_state.h"

#include <mutex>

namespace tvl {

namespace {

// Tables of engines that ended, made new again, for the next engines of the
// process while large blocks are recycled.
struct SpareTables {
  std::mutex mutex;
  std::vector<SpriteTable::Storage*> tables;
};
SpareTables& Spares() {
  static auto* spares = new SpareTables;  // never destroyed: engines may end at exit
  return *spares;
}
constexpr size_t kMaxSpareTables = 2;

}  // namespace

SpriteTable::SpriteTable() {
  if (PixelBlockRecycling()) {
    SpareTables& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (!spares.tables.empty()) {
      items_.reset(spares.tables.back());
      spares.tables.pop_back();
      return;
    }
  }
  items_ = std::make_unique<Storage>(static_cast<size_t>(kSpriteCount));
}

SpriteTable::~SpriteTable() {
  if (!PixelBlockRecycling()) return;
  // Only the entries handed out for writing differ from new ones.
  for (size_t i = 0; i < touched_end_; ++i) (*items_)[i] = Sprite();
  SpareTables& spares = Spares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  if (spares.tables.size() < kMaxSpareTables) spares.tables.push_back(items_.release());
}

}  // namespace tvl
