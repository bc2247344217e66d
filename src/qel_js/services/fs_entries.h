// `Stats` and `Dirent`, the two instance classes of `fs/promises`: objects
// that own a small record of plain values captured when they were made
// (reading them never touches the file system again).
//
// An object keeps its record in a cell that its members borrow while they
// read it. `dispose()` releases the record; while the record is in use it
// fails with "<class> is disposed" and leaves the record in place, and a
// second release finds nothing to drop and succeeds. A member of a released
// object fails with the TypeError "<class> is disposed", one called on
// something else with "<label>: Illegal invocation: not a <class>".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qel_core/fs/stat.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/native_functions.h"

namespace qel_js::services::fs_entries {

using StatsRecord = qel_core::fs::StatsRecord;
using DirentRecord = qel_core::fs::DirentRecord;

const native_functions::NativeClass& stats_class();
const native_functions::NativeClass& dirent_class();

// A native object that owns one record of `Record`.
template <class Record>
class RecordObject final : public native_functions::NativeObject {
 public:
  RecordObject(const native_functions::NativeClass& cls, Record record) : class_(cls), cell_(std::move(record)) {}
  const native_functions::NativeClass& native_class() const override { return class_; }
  std::optional<std::string> dispose() override;
  // Whether the record has been dropped (false while it is in use).
  bool released() const { return !cell_.is_borrowed() && !cell_.borrow()->has_value(); }
  borrow::BorrowCell<std::optional<Record>>& cell() { return cell_; }

 private:
  const native_functions::NativeClass& class_;
  borrow::BorrowCell<std::optional<Record>> cell_;
};

using StatsObject = RecordObject<StatsRecord>;
using DirentObject = RecordObject<DirentRecord>;

std::shared_ptr<StatsObject> make_stats(StatsRecord record);
std::shared_ptr<DirentObject> make_dirent(DirentRecord record);

}  // namespace qel_js::services::fs_entries
