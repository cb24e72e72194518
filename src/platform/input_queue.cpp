/*
 * Keeps waiting events in arrival order and changes the pointer, left button and key state when an
 * event leaves the queue, not when it is pushed. Pop is the normal way out; both drop calls go
 * through DropAt, which decides whether the state may still change; TakeFirst leaves the state
 * alone. The state queries can therefore lag behind events still waiting, and only WarpPointer
 * moves the pointer ahead of its own queued event.
 */
#include "platform/input_queue.h"

namespace tvl {

namespace {

bool IsPointerEvent(EventKind k) {
  return k == EventKind::MouseMove || k == EventKind::LeftDown || k == EventKind::LeftUp ||
         k == EventKind::RightDown || k == EventKind::RightUp;
}

}  // namespace

bool InputQueue::Has(EventKind kind) const {
  for (const HostEvent& e : queue_)
    if (e.kind == kind) return true;
  return false;
}

// Takes a pointer because a wheel event is changed here: it gets the pointer position as of the
// events read before it.
void InputQueue::ApplyState(HostEvent* ev) {
  if (IsPointerEvent(ev->kind)) {
    pointer_x_ = ev->x;
    pointer_y_ = ev->y;
    if (ev->kind == EventKind::LeftDown) left_down_ = true;
    if (ev->kind == EventKind::LeftUp) left_down_ = false;
  } else if (ev->kind == EventKind::Wheel) {
    ev->x = pointer_x_;
    ev->y = pointer_y_;
  } else if (ev->kind == EventKind::KeyDown || ev->kind == EventKind::KeyUp) {
    // The range check keeps the index inside keys_ and skips value 0, so an unnamed key never
    // counts as held.
    const int k = static_cast<int>(ev->key);
    if (k > 0 && k < static_cast<int>(Key::Count)) keys_[k] = ev->kind == EventKind::KeyDown;
  }
}

bool InputQueue::Pop(HostEvent* ev) {
  if (queue_.empty()) return false;
  *ev = queue_.front();
  queue_.pop_front();
  ApplyState(ev);
  return true;
}

// Removes a queued event. Its pointer or key state still takes effect, unless
// an earlier queued event of the same state is yet to be read (applying it
// now would let that older event overwrite it later, out of order).
void InputQueue::DropAt(size_t index) {
  // A copy, since the erase below destroys the element while its state may still have to be
  // applied.
  HostEvent ev = queue_[index];
  bool earlier = false;
  for (size_t i = 0; i < index && !earlier; ++i) {
    const HostEvent& e = queue_[i];
    if (IsPointerEvent(ev.kind))
      earlier = IsPointerEvent(e.kind);
    else if (ev.kind == EventKind::KeyDown || ev.kind == EventKind::KeyUp)
      earlier = (e.kind == EventKind::KeyDown || e.kind == EventKind::KeyUp) && e.key == ev.key;
  }
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!earlier) ApplyState(&ev);
}

bool InputQueue::DropFirst(EventKind kind) {
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (queue_[i].kind == kind) {
      DropAt(i);
      return true;
    }
  }
  return false;
}

void InputQueue::DropAll(EventKind kind) {
  // The index stays put after a removal, because the next event has moved into that place.
  for (size_t i = 0; i < queue_.size();) {
    if (queue_[i].kind == kind)
      DropAt(i);
    else
      ++i;
  }
}

// The queue is the outer loop, so the oldest match wins whatever the order of the kinds.
bool InputQueue::TakeFirst(std::initializer_list<EventKind> kinds, HostEvent* ev) {
  for (size_t i = 0; i < queue_.size(); ++i) {
    for (EventKind k : kinds) {
      if (queue_[i].kind != k) continue;
      *ev = queue_[i];
      queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool InputQueue::IsKeyDown(Key key) const {
  const int k = static_cast<int>(key);
  return k > 0 && k < static_cast<int>(Key::Count) && keys_[k];
}

void InputQueue::GetPointer(int* x, int* y) const {
  if (x) *x = pointer_x_;
  if (y) *y = pointer_y_;
}

void InputQueue::WarpPointer(int x, int y) {
  pointer_x_ = x;
  pointer_y_ = y;
  HostEvent move;
  move.kind = EventKind::MouseMove;
  move.x = x;
  move.y = y;
  Push(move);
}

}  // namespace tvl
