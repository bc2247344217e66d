// Recorders: what the layer was asked to do where nothing else shows it
// (cursor changes, presents, shell opens). A module keeps one Recorder per
// kind of record; tests take a snapshot and compare it with a table.
// Appending and reading are safe from any thread.
#pragma once

#include <mutex>
#include <vector>

namespace os::testing {

template <class R>
class Recorder {
 public:
  void append(R record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
  }
  std::vector<R> snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<R> records_;
};

}  // namespace os::testing
