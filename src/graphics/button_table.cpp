/*
 * Appends a button to the shared table with its inclusive right and bottom edges worked out: left
 * 10 and width 5 give right 14.
 */
#include <algorithm>

#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/buttons.h"

namespace tvl {

void ButtonOverflowError(Engine& e) {
  ScriptError(e, "错误", "ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？");
}

void AddButton(Engine& e, Button b) {
  std::vector<Button>& t = e.buttons.table;
  // The + 1 stops the table at kButtonTableSize - 1 entries.
  if (t.size() + 1 >= static_cast<size_t>(kButtonTableSize)) ButtonOverflowError(e);
  // Edges are inclusive; wrap-around of huge sizes saturates.
  b.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.left} + b.width - 1, INT32_MIN, INT32_MAX));
  b.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.top} + b.height - 1, INT32_MIN, INT32_MAX));
  t.push_back(std::move(b));
}

}  // namespace tvl
