// The script's URL and URLSearchParams classes: native records around the
// parsed URLs and form-urlencoded pair lists of qel_core/url.
//
// A URL object's record keeps the parsed URL (its serialization and the
// positions of its components), so every getter is a view into one string;
// the setters run the URL API's setters on it. At creation a URL object
// makes its URLSearchParams object from the query and the two hold each
// other (both records report the other object to the collector, so the
// pair is collected together): a change through the params writes the
// URL's query back (the update steps), and a change of the URL's `href` or
// `search` replaces the params' whole list with the parse of the new
// query. `searchParams` is the same object for the URL's whole life.
//
// Arguments are converted to strings before the receiver is checked;
// a missing argument converts from undefined ("undefined"). The
// constructor and the `href` setter throw TypeError "Invalid URL: " and
// the (converted) input, also when it was the base that did not parse;
// `URL.parse` answers null and `URL.canParse` false instead.
//
// URLSearchParams iterates by snapshot (iteration.h): `entries`, `keys`,
// `values` and `[Symbol.iterator]` copy the list when called. `forEach`
// reads the live list one pair at a time, so the callback's changes are
// seen by the later steps. `sort` orders names by UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/url/form_urlencoded.h"
#include "qel_core/url/url.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::url_search_params {

using Pair = qel_core::url::NameValue;
using PairList = std::vector<Pair>;

inline constexpr const char* kClassName = "URLSearchParams";

class UrlSearchParamsRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kUrlSearchParamsRecord;
  explicit UrlSearchParamsRecord(PairList l) : list(std::move(l)) {}
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { url.mark(rt, mark); }
  PairList list;
  // The URL object this list belongs to; undefined for a free-standing one.
  Held url;
};

// The pairs of a query or form body: one leading "?" dropped, then the
// application/x-www-form-urlencoded parser; empty for none.
PairList parse_pairs(std::optional<std::string_view> input);
// The application/x-www-form-urlencoded serialization ("" for no pairs).
std::string serialize_pairs(std::span<const Pair> pairs);
PairList clone_pairs(std::span<const Pair> pairs);

// The record of a URLSearchParams object, borrowed exclusively.
JsResult<Borrowed<UrlSearchParamsRecord>> record_of(JSContext* ctx, JSValueConst value);

// A new URLSearchParams object holding `list`, with no URL; the prototype
// is new.target's `prototype` when that is an object, else the class's.
JsResult<Held> new_object(JSContext* ctx, JSValueConst new_target, PairList list);

// The update steps after a change of the list of `params`: the URL it
// belongs to (if any) gets the list's serialization as its query, or no
// query when that is empty.
JsResult<void> update_url(JSContext* ctx, JSValueConst params);

ClassMembers members();

}  // namespace qel_js::web::url_search_params

namespace qel_js::web::url {

inline constexpr const char* kClassName = "URL";
inline constexpr const char* kInvalidUrl = "Invalid URL: ";

class UrlRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kUrlRecord;
  explicit UrlRecord(qel_core::url::Url u) : parsed(std::move(u)) {}
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { search_params.mark(rt, mark); }
  qel_core::url::Url parsed;
  // The URLSearchParams object made with this URL; never replaced.
  Held search_params;
};

// The record of a URL object, borrowed exclusively.
JsResult<Borrowed<UrlRecord>> record_of(JSContext* ctx, JSValueConst value);

// A new URL object for `parsed` with its linked URLSearchParams; the
// prototype as `url_search_params::new_object` chooses it.
JsResult<Held> new_url_object(JSContext* ctx, JSValueConst new_target, qel_core::url::Url parsed);

// Replaces the list of the URL's URLSearchParams by the parse of the URL's
// current query (none: an empty list).
JsResult<void> sync_search_params(JSContext* ctx, JSValueConst url);

ClassMembers members();

}  // namespace qel_js::web::url
