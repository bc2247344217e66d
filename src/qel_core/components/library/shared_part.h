// A part of a record that copies of the record share until one of them
// writes: reading goes through the shared block; `write()` first replaces a
// block that another copy holds by a private copy of it. Copying the record
// only counts the block up.
//
// The count is atomic (std::shared_ptr), so copies may travel to other
// threads; only the thread that holds a copy writes through it, and a block
// it finds held once is held by that copy alone.
#pragma once

#include <memory>

namespace qel_core::components::library {

template <class T>
class SharedPart {
 public:
  SharedPart() : block_(std::make_shared<T>()) {}

  const T& read() const { return *block_; }
  const T* operator->() const { return block_.get(); }
  const T& operator*() const { return *block_; }

  // The part for writing, made private first when another copy shares it.
  T& write() {
    if (block_.use_count() != 1) block_ = std::make_shared<T>(*block_);
    return *block_;
  }

  // Whether two copies still share one block.
  bool shares_with(const SharedPart& other) const { return block_ == other.block_; }

 private:
  std::shared_ptr<T> block_;
};

}  // namespace qel_core::components::library
