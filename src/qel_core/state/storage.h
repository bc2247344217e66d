// The application's key-value storage: texts under text keys, shared by
// everything on the engine thread that stores settings. It guards its own
// state. This form keeps the values in memory for the process's life; the
// storage thread that writes them to disk takes its place behind the same
// two operations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::runtime::storage {

class Storage {
 public:
  // Each storage takes the next number of a process-wide counter.
  Storage();
  std::uint64_t id() const { return id_; }
  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  // How many writes reached the storage.
  std::uint64_t writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
  std::uint64_t writes_ = 0;
  std::uint64_t id_ = 0;
};

using SharedStorage = std::shared_ptr<Storage>;

// Reads a key through a storage handle, making the storage first when the
// handle holds none: a copy of the value, or none.
std::optional<std::string> get_item(SharedStorage& handle, std::string_view key);

}  // namespace qel_core::runtime::storage
