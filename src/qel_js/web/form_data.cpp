/*
 * Implements the script's FormData class over a FormDataRecord that owns the ordered entry list.
 * The methods that take a name or a value convert their arguments first and borrow the record
 * afterwards, because a conversion can run script code such as a toString method, which may use
 * the same object. Values enter the list through entry_value and return to the script through
 * to_script, so a File goes in and comes out as one object while text is kept as a C++ string.
 * create wraps a finished list in a new object, for the constructor and for parsed form bodies
 * alike.
 */
#include "qel_js/web/form_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "qel_js/context/globals.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/iteration.h"

namespace qel_js::web::form_data {
namespace {

constexpr std::string_view kNoFormElements = "FormData has no form elements here";
constexpr std::string_view kNameAndValueRequired = "a name and a value are required";
constexpr std::string_view kFileNameNeedsBlob = "a filename needs a Blob value";

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // Only a missing or undefined argument is accepted; null is refused like any other value.
  // `new_target` is passed on so that a subclass gets its own prototype.
  if (!JS_IsUndefined(arg(argc, argv, 0))) {
    throw_type_error(ctx, kNoFormElements);
    return JS_EXCEPTION;
  }
  return returned(create(ctx, new_target, {}));
}

// The checked arguments of `append` and `set`: the name and the entry
// value.
JsResult<Entry> entry_args(JSContext* ctx, int argc, JSValueConst* argv) {
  // The count is checked first, which makes the direct uses of argv[0] and argv[1] below valid.
  if (argc < 2) return std::unexpected(throw_type_error(ctx, kNameAndValueRequired));
  const JSValueConst file_name = arg(argc, argv, 2);
  // Tested before anything is converted, so a refused call runs no toString of the script. Only
  // undefined means no file name: a null third argument with a text value throws.
  if (!JS_IsUndefined(file_name) && !blob::is_blob(ctx, argv[1]))
    return std::unexpected(throw_type_error(ctx, kFileNameNeedsBlob));
  // The name is converted before the value. Scripts can observe this order through their toString
  // methods, and the tests fix it.
  auto name = value_to_string(ctx, argv[0]);
  if (!name) return std::unexpected(name.error());
  auto value = entry_value(ctx, argv[1], file_name);
  if (!value) return std::unexpected(value.error());
  return Entry{std::move(*name), std::move(*value)};
}

JSValue form_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto entry = entry_args(ctx, argc, argv);
  if (!entry) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  (*record)->entries.push_back(std::move(*entry));
  return JS_UNDEFINED;
}

JSValue form_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto entry = entry_args(ctx, argc, argv);
  if (!entry) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  EntryList& list = (*record)->entries;
  const std::string& name = entry->name;
  auto first = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.name == name; });
  // A name that is not in the list yet is appended. `name` refers into `*entry`, so it must not be
  // used after this move.
  if (first == list.end()) {
    list.push_back(std::move(*entry));
    return JS_UNDEFINED;
  }
  // The search starts after `first`, so the earliest namesake keeps its place: setting "a" to x in
  // a=1, b=2, a=3 leaves a=x, b=2.
  auto later = std::remove_if(std::next(first), list.end(), [&](const Entry& e) { return e.name == name; });
  // The dropped entries are released after the borrow ends.
  EntryList dropped(std::make_move_iterator(later), std::make_move_iterator(list.end()));
  // Erasing from `later` on leaves `first` valid, since it lies before the erased range; the
  // assignment below depends on that.
  list.erase(later, list.end());
  first->value = std::move(entry->value);
  record->release();
  return JS_UNDEFINED;
}

JSValue form_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // A missing argument is converted like undefined and so names the entry "undefined"; it is not
  // an error.
  auto name = value_to_string(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  EntryList& list = (*record)->entries;
  // With no match `gone` is the end of the list, and the call removes nothing and still succeeds.
  auto gone = std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.name == *name; });
  EntryList dropped(std::make_move_iterator(gone), std::make_move_iterator(list.end()));
  list.erase(gone, list.end());
  record->release();
  return JS_UNDEFINED;
}

JSValue form_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = value_to_string(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  for (const Entry& e : (*record)->entries)
    if (e.name == *name) return returned(to_script(ctx, e.value));
  // Null tells the script that there is no such entry, as opposed to an entry whose value is an
  // empty string.
  return JS_NULL;
}

JSValue form_get_all(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = value_to_string(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  std::vector<Held> values;
  for (const Entry& e : (*record)->entries) {
    if (e.name != *name) continue;
    auto value = to_script(ctx, e.value);
    if (!value) return JS_EXCEPTION;
    values.push_back(std::move(*value));
  }
  // The values are held on their own by now, so the borrow can end before the array is built. No
  // match gives an empty array, not null.
  record->release();
  return returned(array_from_values(ctx, std::move(values)));
}

JSValue form_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = value_to_string(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const EntryList& list = (*record)->entries;
  return JS_NewBool(ctx, std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == *name; }));
}

JSValue form_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return returned(iteration::for_each_pair(
      ctx, this_value, arg(argc, argv, 0), arg(argc, argv, 1),
      [&](size_t index) -> JsResult<std::optional<iteration::ScriptPair>> {
        // The borrow lasts for one step only and ends when this function returns, so the callback
        // is free to change the same FormData.
        auto record = borrow(ctx, this_value);
        if (!record) return std::unexpected(record.error());
        // The size is read again at every step, because the callback may have added or removed
        // entries since the last one.
        if (index >= (*record)->entries.size()) return std::nullopt;
        const Entry& entry = (*record)->entries[index];
        auto value = to_script(ctx, entry.value);
        if (!value) return std::unexpected(value.error());
        return iteration::ScriptPair{entry.name, std::move(*value)};
      }));
}

// A snapshot iterator over the entries; Files are held again, not copied.
template <iteration::Kind K>
JSValue iterate_entry(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  std::vector<iteration::ScriptPair> pairs;
  pairs.reserve((*record)->entries.size());
  for (const Entry& e : (*record)->entries) {
    auto value = to_script(ctx, e.value);
    if (!value) return JS_EXCEPTION;
    // The name is copied and the value held, so the pairs do not depend on the list once the
    // borrow ends.
    pairs.push_back({e.name, std::move(*value)});
  }
  record->release();
  return returned(iteration::pair_iterator(ctx, pairs, K));
}

constexpr auto kEntries = iterate_entry<iteration::Kind::Entries>;

// The last number of a row is the function's `length` as scripts see it. The Iterator row has no
// function of its own: it names "entries", and Symbol.iterator yields that same function object.
// The array size has to follow the number of rows, as a size too large would leave blank rows at
// the end.
constexpr std::array<MethodEntry, 11> kMethods = {{
    {MethodKind::Named, "append", form_append, 2},
    {MethodKind::Named, "delete", form_delete, 1},
    {MethodKind::Named, "get", form_get, 1},
    {MethodKind::Named, "getAll", form_get_all, 1},
    {MethodKind::Named, "has", form_has, 1},
    {MethodKind::Named, "set", form_set, 2},
    {MethodKind::Named, "forEach", form_for_each, 1},
    {MethodKind::Named, "entries", kEntries, 0},
    {MethodKind::Named, "keys", iterate_entry<iteration::Kind::Keys>, 0},
    {MethodKind::Named, "values", iterate_entry<iteration::Kind::Values>, 0},
    {MethodKind::Iterator, "entries", nullptr, 0},
}};

}  // namespace

// Reports the held Files to the cycle collector; strings hold no script objects. Without this a
// cycle, such as a File with a property that refers back to its FormData, could never be freed. A
// new field that holds a script value has to be marked here too.
void FormDataRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  for (const Entry& e : entries)
    if (const Held* file = std::get_if<Held>(&e.value)) file->mark(rt, mark);
}

JsResult<EntryValue> entry_value(JSContext* ctx, JSValueConst value, JSValueConst file_name) {
  auto data = blob::read_blob_data(ctx, value);
  if (!data) return std::unexpected(data.error());
  // No blob data means the value is not a Blob, and it becomes its string; `file_name` plays no
  // part then.
  if (!*data) {
    auto text = value_to_string(ctx, value);
    if (!text) return std::unexpected(text.error());
    return EntryValue(std::move(*text));
  }
  const bool is_file = peek_record_type(ctx, value) == kFileRecord;
  // Returning the same object keeps its identity, so `fd.get('f') === f` holds in a script.
  if (is_file && JS_IsUndefined(file_name)) return EntryValue(Held::dup(ctx, value));
  std::optional<double> last_modified;
  if (is_file) {
    auto file = brand_check<blob::FileRecord>(ctx, value, blob::kFileClassName);
    if (!file) return std::unexpected(file.error());
    // The time is copied out so that the borrow of the file's record ends with this block, before
    // the file name is converted and script code may run.
    last_modified = (*file)->last_modified;
  }
  // This default is used only for a plain Blob: a File without a new name has already returned
  // above.
  std::string name = "blob";
  if (!JS_IsUndefined(file_name)) {
    auto text = value_to_string(ctx, file_name);
    if (!text) return std::unexpected(text.error());
    name = std::move(*text);
  }
  // The clock is read only when there is no time to keep, and is cut to whole milliseconds:
  // 1700000000123.6 becomes 1700000000123.
  const double modified = last_modified ? *last_modified : std::trunc(globals::wall_now_ms(ctx));
  auto file = blob::create_file(ctx, JS_UNDEFINED, std::move(**data), std::move(name), modified);
  if (!file) return std::unexpected(file.error());
  return EntryValue(std::move(*file));
}

EntryList copy_entries(std::span<const Entry> entries) {
  EntryList out;
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    // The copy refers to the same File objects, but adding or removing entries in one list does
    // not affect the other.
    if (const Held* file = std::get_if<Held>(&e.value))
      out.push_back(Entry{e.name, file->clone()});
    else
      out.push_back(Entry{e.name, std::get<std::string>(e.value)});
  }
  return out;
}

JsResult<Held> to_script(JSContext* ctx, const EntryValue& value) {
  if (const Held* file = std::get_if<Held>(&value)) return file->clone();
  const std::string& text = std::get<std::string>(value);
  // The length is passed explicitly, so a zero character inside the text does not end the string
  // early.
  Held string(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
  // The exception is already set in the context; Pending only reports that to the caller.
  if (JS_IsException(string.get())) return std::unexpected(Pending{});
  return string;
}

JsResult<Held> create(JSContext* ctx, JSValueConst new_target, EntryList entries) {
  return create_web_object(ctx, new_target, kFormDataClass, std::make_unique<FormDataRecord>(std::move(entries)));
}

bool is_form_data(JSContext* ctx, JSValueConst value) { return peek_record_type(ctx, value) == kFormDataRecord; }

JsResult<Borrowed<FormDataRecord>> borrow(JSContext* ctx, JSValueConst value) {
  return brand_check<FormDataRecord>(ctx, value, kClassName);
}

ClassMembers members() { return {kMethods, {}, {}, {}, construct}; }

}  // namespace qel_js::web::form_data
