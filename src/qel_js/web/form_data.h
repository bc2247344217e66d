// The script's FormData class: an ordered list of name/value entries, the
// value a string or a File, that a form body is written from.
//
// Values are made by `entry_value`: anything that is no Blob becomes its
// string, a File is kept as the same object, and a Blob (or a File given a
// new file name) becomes a new File over the same bytes: a plain Blob is
// named "blob" unless a file name is given and gets the current time as
// its `lastModified`, a renamed File keeps its own. Names are compared
// byte for byte. Arguments are converted before the receiver is checked.
// `forEach` reads the live list one entry at a time (the callback's
// changes are seen by the later steps); `entries`, `keys`, `values` and
// `[Symbol.iterator]` make snapshot iterators (iteration.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::form_data {

inline constexpr const char* kClassName = "FormData";

// A string, or a held File object.
using EntryValue = std::variant<std::string, Held>;

struct Entry {
  std::string name;
  EntryValue value;
};
using EntryList = std::vector<Entry>;

class FormDataRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kFormDataRecord;
  explicit FormDataRecord(EntryList e) : entries(std::move(e)) {}
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;
  EntryList entries;
};

// The value an entry holds for `value` with `file_name` (undefined: none):
// see the header comment.
JsResult<EntryValue> entry_value(JSContext* ctx, JSValueConst value, JSValueConst file_name);
// A copy of the list: strings copied, Files held again.
EntryList copy_entries(std::span<const Entry> entries);
// The script value of an entry value: the File, or a new string.
JsResult<Held> to_script(JSContext* ctx, const EntryValue& value);

// A new FormData object owning `entries`; the prototype is new.target's
// `prototype` when that is an object, else the class's.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, EntryList entries);
bool is_form_data(JSContext* ctx, JSValueConst value);
// The record of a FormData object, borrowed exclusively.
JsResult<Borrowed<FormDataRecord>> borrow(JSContext* ctx, JSValueConst value);

ClassMembers members();

}  // namespace qel_js::web::form_data
