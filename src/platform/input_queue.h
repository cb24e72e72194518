// The input a host has taken but the game has not read yet, and the pointer
// and key state that reading it leaves behind. The headless host and the
// input recorder deliver events the same way through it.
#pragma once
#include <cstddef>
#include <deque>
#include <initializer_list>

#include "platform/host.h"

namespace tvl {

class InputQueue {
 public:
  void Push(const HostEvent& ev) { queue_.push_back(ev); }
  bool empty() const { return queue_.empty(); }
  bool Has(EventKind kind) const;
  // The oldest event, with its pointer or key state applied (a wheel event
  // takes the pointer's place); false when none is queued.
  bool Pop(HostEvent* ev);
  // Removes the first (or every) event of a kind; its state still applies.
  bool DropFirst(EventKind kind);
  void DropAll(EventKind kind);
  // Takes the first event of one of the kinds out of turn, without its state.
  bool TakeFirst(std::initializer_list<EventKind> kinds, HostEvent* ev);

  bool IsKeyDown(Key key) const;
  void GetPointer(int* x, int* y) const;
  bool IsLeftButtonDown() const { return left_down_; }
  // The pointer moves at once, and a move to the new place is queued, as the
  // warp of a real window reports one.
  void WarpPointer(int x, int y);

 private:
  void ApplyState(HostEvent* ev);
  void DropAt(size_t index);

  std::deque<HostEvent> queue_;
  bool keys_[static_cast<int>(Key::Count)] = {};
  int pointer_x_ = 0, pointer_y_ = 0;
  bool left_down_ = false;
};

}  // namespace tvl
