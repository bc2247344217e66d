// The script's Headers class and its native record: the ordered header
// list of requests, responses and fetch.
//
// The record keeps every entry as it was added (ASCII-lower-cased name,
// value stripped of leading and trailing tab, LF, CR and space) and
// combines entries of one name only when they are read: `get` joins their
// values with ", ", and the iterators and `forEach` walk the names in byte
// order with each name's joined value, except "set-cookie", whose entries
// come out one by one. Nothing is indexed: every read scans the list, and
// the sorted view is built anew for every iterator and every `forEach`
// step (so a callback's changes are seen by the later steps, while an
// iterator is a snapshot).
//
// Names and values are ByteStrings: a code point above U+00FF throws "a
// header must be a ByteString" before any other check; the text is stored
// as its UTF-8 form. A guard fixed at creation makes a list immutable
// (responses that the runtime delivers): `append`, `set` and `delete`
// then throw "the headers are immutable", `delete` even for an absent name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::headers {

inline constexpr const char* kClassName = "Headers";
inline constexpr std::string_view kNotByteString = "a header must be a ByteString";
inline constexpr std::string_view kImmutable = "the headers are immutable";
inline constexpr std::string_view kInitNotObject = "HeadersInit must be an object";
inline constexpr std::string_view kPairNeedsTwoItems = "Each header pair must have two items";

struct Entry {
  std::string name;
  std::string value;
  bool operator==(const Entry&) const = default;
};
using HeaderList = std::vector<Entry>;

enum class Guard : uint8_t { None = 0, Immutable = 1 };

class HeadersRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kHeadersRecord;
  HeadersRecord(HeaderList l, Guard g) : list(std::move(l)), guard(g) {}
  uint32_t record_type() const override { return kRecordType; }
  HeaderList list;
  const Guard guard;
};

// A valid header name: at least one byte, each an ASCII letter or digit or
// one of ! # $ % & ' * + - . ^ _ ` | ~.
bool is_token(std::string_view name);
// The value without leading and trailing tab, LF, CR and space; none when
// what remains holds NUL, LF or CR.
std::optional<std::string_view> normalize_value(std::string_view value);

// String(value) as UTF-8, checked to hold no code point above U+00FF.
JsResult<std::string> to_byte_string(JSContext* ctx, JSValueConst value);

// The checked writes (name check, value check, guard, in that order);
// failure leaves a TypeError pending and the list unchanged.
JsResult<void> append_entry(JSContext* ctx, HeadersRecord& record, std::string_view name, std::string_view value);
JsResult<void> set_entry(JSContext* ctx, HeadersRecord& record, std::string_view name, std::string_view value);

// Whether an entry is named exactly "content-type".
bool has_content_type(std::span<const Entry> list);
// The values of every entry named `lower_name`, joined with ", "; none
// without one.
std::optional<std::string> combined_value(std::span<const Entry> list, std::string_view lower_name);
// The names in byte order, each with its combined value; "set-cookie"
// entries one pair each, in list order.
HeaderList sort_and_combine(std::span<const Entry> list);
HeaderList clone_list(std::span<const Entry> list);

// A new Headers object owning a record of `list` under `guard`; the
// prototype is new.target's `prototype` when that is an object, else the
// class's.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, HeaderList list, Guard guard);
// Adds the entries of a HeadersInit value (undefined, a Headers object, a
// sequence of pairs or a record) to the Headers object `target`.
JsResult<void> fill(JSContext* ctx, JSValueConst target, JSValueConst init);
// The record of a Headers object, borrowed exclusively.
JsResult<Borrowed<HeadersRecord>> borrow(JSContext* ctx, JSValueConst value);

ClassMembers members();

}  // namespace qel_js::web::headers
