// A table of objects named by generation-stamped handles (os/handles.h).
//
// Slots are reused lowest-freed-last (a free list), and each removal bumps the
// slot's generation, so a stale handle finds nothing. The table is not
// synchronised: its owner guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/handles.h"

namespace os {

template <class T>
class HandleTable {
 public:
  uint64_t insert(std::unique_ptr<T> object) {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    }
    Slot& slot = slots_[index];
    slot.object = std::move(object);
    ++live_;
    return make_handle_value(index, slot.generation);
  }

  T* find(uint64_t value) const {
    if (value == 0) return nullptr;
    const uint32_t index = handle_index(value);
    if (index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    if (slot.generation != handle_generation(value) || !slot.object) return nullptr;
    return slot.object.get();
  }

  std::unique_ptr<T> remove(uint64_t value) {
    if (find(value) == nullptr) return nullptr;
    const uint32_t index = handle_index(value);
    Slot& slot = slots_[index];
    std::unique_ptr<T> object = std::move(slot.object);
    // Generation 0 is never handed out, so a wrapped generation skips it.
    if (++slot.generation == 0) slot.generation = 1;
    free_.push_back(index);
    --live_;
    return object;
  }

  size_t size() const { return live_; }

  template <class F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.object) f(*slot.object);
    }
  }

  void clear() {
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object) remove(make_handle_value(i, slots_[i].generation));
    }
  }

 private:
  struct Slot {
    uint32_t generation = 1;
    std::unique_ptr<T> object;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  size_t live_ = 0;
};

}  // namespace os
