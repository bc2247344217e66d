/*
 * Defines the native classes `Stats` and `Dirent` that scripts see, and makes objects of them
 * around plain records. Each class is a table of members built by `reader`, which finds the record
 * behind `this`, copies it and turns one field into a script value. The class tables are built
 * once, on first use, and shared by every object. An object's record can be taken away by
 * `dispose`; from then on its members refuse to answer.
 */
#include "qel_js/services/fs_entries.h"

#include <cmath>

#include <fmt/format.h>

#include "qel_js/services/results.h"

namespace qel_js::services::fs_entries {
namespace {

using native_functions::ClassMember;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using value_host::ScriptValueHost;

// A member that reads one value of the record of `this`.
template <class Record, class Read>
ClassMember reader(const NativeClass& cls, std::string name, MemberKind kind, Read read) {
  ClassMember member;
  member.name = name;
  member.kind = kind;
  // `cls` is held by reference, so the class must outlive its members and keep its address.
  // `label` is a copy made now, so `cls.name` must be set before this is called.
  member.sync = [&cls, label = cls.name + "." + name, read](ScriptValueHost& host) -> SyncResult {
    auto object = std::dynamic_pointer_cast<RecordObject<Record>>(host.native_object_of(host.frame().this_value));
    // The cast gives null when `this` has no such record, as when a method is called on a plain
    // object; the identity test then makes sure of the class itself.
    if (!object || !(object->native_class().identity == cls.identity))
      return std::unexpected(results::to_binding_error(qel_core::system::illegal_invocation_error(label, cls.name)));
    auto& cell = object->cell();
    if (cell.is_borrowed_mut())
      return std::unexpected(results::to_binding_error(qel_core::system::used_reentrantly_error(cls.name)));
    // The record is copied so that the borrow ends with the inner block, before `read` calls into
    // the host.
    std::optional<Record> copy;
    {
      auto held = cell.borrow();
      if (!held->has_value()) {
        std::optional<qel_core::system::ServiceError> refusal;
        qel_core::system::disposed_error_into(refusal, cls.name);
        return std::unexpected(results::to_binding_error(std::move(*refusal)));
      }
      copy = **held;
    }
    value_host::HostResult<handles::Value> made = read(host, *copy);
    if (!made) return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, made.error(), {}});
    return std::move(*made);
  };
  return member;
}

// A time value cut to whole 100-nanosecond units, never negative.
double date_time_ms(double ms) { return std::floor(std::max(ms, 0.0) * 10'000.0) / 10'000.0; }

// The members read the class they belong to, so a class is filled in place.
void fill_stats(NativeClass& cls) {
  cls.name = "Stats";
  cls.type_name = "qel_core::runtime::fs::Stats";
  cls.identity = qel_core::reactive::detail::fnv1a_128(cls.type_name);
  using R = StatsRecord;
  using Made = value_host::HostResult<handles::Value>;
  // These three helpers take a pointer to a field and return the read function for it, so one
  // table row names the field and the kind of script value.
  auto number = [](double R::*field) {
    return [field](ScriptValueHost& host, const R& r) -> Made { return host.make_number(r.*field); };
  };
  auto date = [](double R::*field) {
    return [field](ScriptValueHost& host, const R& r) -> Made { return host.make_date(date_time_ms(r.*field)); };
  };
  auto flag = [](bool R::*field) {
    return [field](ScriptValueHost& host, const R& r) -> Made { return host.make_bool(r.*field); };
  };
  cls.members = {
      reader<R>(cls, "size", MemberKind::Getter, number(&R::size)),
      reader<R>(cls, "mode", MemberKind::Getter,
                [](ScriptValueHost& host, const R& r) -> Made { return host.make_number(r.mode); }),
      reader<R>(cls, "mtimeMs", MemberKind::Getter, number(&R::mtime_ms)),
      reader<R>(cls, "atimeMs", MemberKind::Getter, number(&R::atime_ms)),
      reader<R>(cls, "birthtimeMs", MemberKind::Getter, number(&R::birthtime_ms)),
      reader<R>(cls, "mtime", MemberKind::Getter, date(&R::mtime_ms)),
      reader<R>(cls, "atime", MemberKind::Getter, date(&R::atime_ms)),
      reader<R>(cls, "birthtime", MemberKind::Getter, date(&R::birthtime_ms)),
      reader<R>(cls, "isFile", MemberKind::Method, flag(&R::is_file)),
      reader<R>(cls, "isDirectory", MemberKind::Method, flag(&R::is_directory)),
      reader<R>(cls, "isSymbolicLink", MemberKind::Method, flag(&R::is_symbolic_link)),
  };
}

void fill_dirent(NativeClass& cls) {
  cls.name = "Dirent";
  cls.type_name = "qel_core::runtime::fs::Dirent";
  cls.identity = qel_core::reactive::detail::fnv1a_128(cls.type_name);
  using R = DirentRecord;
  using Made = value_host::HostResult<handles::Value>;
  cls.members = {
      reader<R>(cls, "name", MemberKind::Getter,
                [](ScriptValueHost& host, const R& r) -> Made { return host.make_string(r.name); }),
      reader<R>(cls, "isDirectory", MemberKind::Method,
                [](ScriptValueHost& host, const R& r) -> Made { return host.make_bool(r.is_directory); }),
  };
}

}  // namespace

template <class Record>
std::optional<std::string> RecordObject<Record>::dispose() {
  if (cell_.is_borrowed()) {
    std::optional<qel_core::system::ServiceError> refusal;
    qel_core::system::disposed_error_into(refusal, class_.name);
    return refusal->message;
  }
  // Empties the cell but leaves the object in place; `reader` later finds no value and reports the
  // object as disposed.
  cell_.take();
  return std::nullopt;
}

// `dispose` is defined in this source file, so other files can link to it only through these
// instantiations. A new record type needs its own line.
template class RecordObject<StatsRecord>;
template class RecordObject<DirentRecord>;

const NativeClass& stats_class() {
  // The class is filled inside its static storage because the members keep its address; returning
  // a filled local by value would leave them pointing at a dead object. The static initialiser
  // runs once, even when threads race to it.
  static const NativeClass& cls = [] -> const NativeClass& {
    static NativeClass built;
    fill_stats(built);
    return built;
  }();
  return cls;
}

const NativeClass& dirent_class() {
  static const NativeClass& cls = [] -> const NativeClass& {
    static NativeClass built;
    fill_dirent(built);
    return built;
  }();
  return cls;
}

std::shared_ptr<StatsObject> make_stats(StatsRecord record) {
  return std::make_shared<StatsObject>(stats_class(), std::move(record));
}

std::shared_ptr<DirentObject> make_dirent(DirentRecord record) {
  return std::make_shared<DirentObject>(dirent_class(), std::move(record));
}

}  // namespace qel_js::services::fs_entries
