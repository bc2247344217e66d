// The web classes: one static class table, the building of every class of
// it at a context's first use, the objects that carry native records, and
// the brand checks of their members.
//
// Every web class is one row of the table (index, parent, name, members,
// constructor, exposed as a global). The first use in a context
// (`ensure_intrinsics`) builds all 38 rows: a prototype with the methods,
// accessors, constants and `Symbol.toStringTag`, a constructor function
// linked with it (calling it without `new` throws the engine's "must be
// called with new", unless the row is `callable`: then the constructor
// entry runs with new.target undefined), static methods and constants on the
// constructor (rows naming one static entry under one name share a single
// function object); a child's prototype and constructor inherit from its
// parent's. The prototypes and constructors are cached per class index in
// the context's web cache (web/cache.h).
//
// A row whose class comes with later work has a constructor that throws
// ReferenceError "qel: the runtime has no native `<name>`" (or "Illegal
// constructor" when the class has no constructor at all).
//
// An instance is an object of the one "WebObject" engine class whose cell
// (native_functions.h) holds the native record. A member brand-checks its
// receiver: `brand_check<R>` borrows the record exclusively, and the
// member ends the borrow (`Borrowed::release`, or its destructor) before
// it calls any script code, so script can call back into the object; a
// nested call while the record is held fails with "<type> used
// re-entrantly" instead of entering it twice. A wrong receiver gives
// "Illegal invocation: not a <type>".
//
// To add a class: give the row its `members` function (its entries are
// plain QuickJS C functions that call `brand_check`), a record type number
// below and a record class deriving from native_functions::WebRecord.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/cache.h"
#include "quickjs.h"

namespace qel_js::web {

inline constexpr const char* kIllegalConstructor = "Illegal constructor";
inline constexpr const char* kIllegalInvocation = "Illegal invocation: not a ";
inline constexpr const char* kUsedReentrantly = " used re-entrantly";

// Class indices: positions in the prototype and constructor tables.
enum ClassIndex : uint32_t {
  kEventTargetClass = 0,
  kEventClass = 1,
  kCustomEventClass = 2,
  kAbortSignalClass = 3,
  kAbortControllerClass = 4,
  kIteratorClass = 5,
  kUrlSearchParamsClass = 6,
  kUrlClass = 7,
  kTextEncoderClass = 8,
  kTextDecoderClass = 9,
  kBlobClass = 10,
  kFileClass = 11,
  kFormDataClass = 12,
  kHeadersClass = 30,
  kRequestClass = 31,
  kResponseClass = 32,
  kWebSocketClass = 33,
  kByteLengthQueuingStrategyClass = 13,
  kCountQueuingStrategyClass = 14,
  kReadableStreamClass = 15,
  kReadableStreamDefaultReaderClass = 16,
  kReadableStreamBYOBReaderClass = 17,
  kReadableStreamDefaultControllerClass = 18,
  kReadableByteStreamControllerClass = 19,
  kReadableStreamBYOBRequestClass = 20,
  kReadableStreamAsyncIteratorClass = 21,
  kInternalClass = 22,
  kWritableStreamClass = 23,
  kWritableStreamDefaultWriterClass = 24,
  kWritableStreamDefaultControllerClass = 25,
  kTransformStreamClass = 26,
  kTransformStreamDefaultControllerClass = 27,
  kTextEncoderStreamClass = 28,
  kTextDecoderStreamClass = 29,
  kNumberFormatClass = 34,
  kDateTimeFormatClass = 35,
  kListFormatClass = 36,
  kRelativeTimeFormatClass = 37,
};

// The record types of the brand checks (WebRecord::record_type).
enum RecordType : uint32_t {
  kEventTargetRecord = 1,
  kEventRecord = 2,
  kAbortSignalRecord = 3,
  kAbortControllerRecord = 4,
  kQueuingStrategyRecord = 5,
  kReadableStreamRecord = 6,
  kDefaultControllerRecord = 7,
  kReaderRecord = 8,
  kAsyncIteratorRecord = 9,
  kFromIteratorRecord = 10,
  kTeeStateRecord = 11,
  kByteControllerRecord = 12,
  kByobRequestRecord = 13,
  kWritableStreamRecord = 14,
  kWriterRecord = 15,
  kWritableControllerRecord = 16,
  kCloseSentinelRecord = 17,
  kPipeStateRecord = 18,
  kTransformStreamRecord = 19,
  kTransformControllerRecord = 20,
  kTextEncoderRecord = 21,
  kTextDecoderRecord = 22,
  kTextStreamRecord = 23,
  kNumberFormatRecord = 24,
  kListFormatRecord = 25,
  kRelativeTimeFormatRecord = 26,
  kDateTimeFormatRecord = 27,
  kBlobRecord = 28,
  kFileRecord = 29,
  kIteratorRecord = 30,
  kUrlSearchParamsRecord = 31,
  kUrlRecord = 32,
  kHeadersRecord = 33,
  kFormDataRecord = 34,
  kResponseRecord = 35,
  kRequestRecord = 36,
  kWebSocketRecord = 37,
};

enum class MethodKind : uint8_t { Named = 0, Iterator = 1, AsyncIterator = 2 };

// A symbol-keyed entry with a name is an alias: its property holds the
// same function object as the named method defined before it (FormData's
// `[Symbol.iterator]` is its `entries`); `entry` and `length` are unused.
struct MethodEntry {
  MethodKind kind = MethodKind::Named;
  const char* name = nullptr;  // symbol kinds: none, or the aliased method
  JSCFunction* entry = nullptr;
  int32_t length = 0;
};

// Getter and setter entries take the receiver as `this`; a setter its one
// argument (undefined when absent).
struct AccessorEntry {
  const char* name = nullptr;
  JSCFunction* getter = nullptr;
  JSCFunction* setter = nullptr;  // none: a read-only accessor
};

struct StaticEntry {
  const char* name = nullptr;
  JSCFunction* entry = nullptr;
  int32_t length = 0;
};

struct ConstantEntry {
  const char* name = nullptr;
  double value = 0;
};

// The members of a class that this runtime builds. The constructor entry
// receives new.target as its this-value.
struct ClassMembers {
  std::span<const MethodEntry> methods;
  std::span<const AccessorEntry> accessors;
  std::span<const StaticEntry> statics;
  std::span<const ConstantEntry> constants;
  JSCFunction* constructor = nullptr;
};

// Where a row's class comes from.
enum class ClassSource : uint8_t {
  Members = 0,   // built from its `members`
  Later = 1,     // not built yet: only its name, tag and constructor
};

struct WebClassDescriptor {
  uint32_t index = 0;
  int32_t parent = -1;
  std::string_view name;
  ClassSource source = ClassSource::Later;
  ClassMembers (*members)() = nullptr;
  bool has_constructor = false;
  int32_t constructor_length = 0;
  bool exposed = false;
  // The constructor also answers a plain call (new.target undefined).
  bool callable = false;
};

// The rows in table (building) order: parents before children.
std::span<const WebClassDescriptor> class_table();
// The row of a class index; null past the end.
const WebClassDescriptor* class_row(uint32_t index);

// Builds the context's web classes once (the first call; later ones answer
// at once). The context's web cache, or null with the exception pending
// when building failed (it is not tried again: the rows not built stay
// undefined in the tables).
WebCache* ensure_intrinsics(JSContext* ctx);

// The cached prototype of a class index (undefined when not built), or
// Pending when the classes cannot be built.
JsResult<JSValueConst> class_prototype(JSContext* ctx, uint32_t index);

// A new object of class `index` owning `record`. The prototype is
// new.target's `prototype` when new.target is an object and that is an
// object, else the class's cached prototype.
JsResult<Held> create_web_object(JSContext* ctx, JSValueConst new_target, uint32_t index,
                                 std::unique_ptr<native_functions::WebRecord> record);

// An exclusive borrow of a web record, ended by `release` or the
// destructor.
template <class R>
class Borrowed {
 public:
  Borrowed(native_functions::WebObjectCell* cell, R* record) : cell_(cell), record_(record) {}
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  Borrowed(Borrowed&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)), record_(o.record_) {}
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed() { release(); }
  R* operator->() const { return record_; }
  R& operator*() const { return *record_; }
  void release() {
    if (cell_ != nullptr) std::exchange(cell_, nullptr)->borrow = 0;
  }

 private:
  native_functions::WebObjectCell* cell_;
  R* record_;
};

// The brand-check failures: "Illegal invocation: not a <type>" and
// "<type> used re-entrantly".
Pending throw_illegal_invocation(JSContext* ctx, std::string_view type_name);
Pending throw_used_reentrantly(JSContext* ctx, std::string_view type_name);

// Borrows the cell's record exclusively when `view` gives a part of it
// (the part's pointer), else throws as the brand check does.
template <class Part, class View>
JsResult<Borrowed<Part>> brand_check_view(JSContext* ctx, JSValueConst value, std::string_view type_name, View view) {
  native_functions::WebObjectCell* cell = native_functions::web_object_cell(ctx, value);
  if (cell == nullptr || !cell->record) return std::unexpected(throw_illegal_invocation(ctx, type_name));
  if (cell->borrow != 0) return std::unexpected(throw_used_reentrantly(ctx, type_name));
  cell->borrow = -1;
  Part* part = view(*cell->record);
  if (part == nullptr) {
    cell->borrow = 0;
    return std::unexpected(throw_illegal_invocation(ctx, type_name));
  }
  return Borrowed<Part>(cell, part);
}

// The brand check of a record class `R` (its `kRecordType`).
template <class R>
JsResult<Borrowed<R>> brand_check(JSContext* ctx, JSValueConst value, std::string_view type_name) {
  return brand_check_view<R>(ctx, value, type_name, [](native_functions::WebRecord& record) -> R* {
    return record.record_type() == R::kRecordType ? static_cast<R*>(&record) : nullptr;
  });
}

// The atom of the well-known symbol `Symbol[name]` as the global `Symbol`
// has it now; JS_ATOM_NULL when it is no symbol. The caller frees it.
JSAtom symbol_atom(JSContext* ctx, const char* name);

// The record type of a web object under a shared look (0 for any other
// value, and for a record borrowed exclusively now). Takes no borrow.
uint32_t peek_record_type(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::web
