/*
 * Builds the script's Response objects and answers their getters from a native record. `construct`
 * validates the arguments into a ResponseData and `create` wraps that in a script object; `error`,
 * `redirect` and `clone` fill a record themselves and go straight to `create`, while `json` goes
 * through `construct` and then adjusts the content type. The headers are a separate script object
 * held by the record, so code that needs the list takes a handle under a short borrow of the
 * response, ends that borrow, and then borrows the headers. On failure an exception is left
 * pending in the context.
 */
#include "qel_js/web/response.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "qel_js/web/headers.h"
#include "qel_js/web/request.h"

namespace qel_js::web::response {
namespace {

// Statuses that refuse a body in `construct`. An init cannot bring 101 or 103 that far, because
// `read_status` already rejects anything below 200.
constexpr std::array<uint16_t, 5> kNullBodyStatuses = {101, 103, 204, 205, 304};
// The statuses `Response.redirect` accepts; 300 and 304 are not among them.
constexpr std::array<uint16_t, 5> kRedirectStatuses = {301, 302, 303, 307, 308};

// The status is compared as 32 bits, so a large value cannot wrap into a match: 65838 is not taken
// for 302.
template <size_t N>
bool listed(const std::array<uint16_t, N>& list, uint32_t status) {
  return std::find(list.begin(), list.end(), status) != list.end();
}

// The length is passed explicitly, so the text needs no terminating NUL.
JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

// The list goes in as given, without passing through `headers::fill`, so native callers supply
// names already in lower case.
JsResult<Held> new_headers(JSContext* ctx, headers::HeaderList list, headers::Guard guard) {
  return headers::create(ctx, JS_UNDEFINED, std::move(list), guard);
}

// The status member: 200 when undefined, else truncated and checked.
JsResult<uint16_t> read_status(JSContext* ctx, JSValueConst init) {
  auto value = get_property(ctx, init, "status");
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return uint16_t{200};
  auto number = to_number(ctx, value->get());
  if (!number) return std::unexpected(number.error());
  const double status = std::trunc(*number);
  // Truncation comes first, so 599.9 passes as 599 and 199.9 fails as 199. The negated test also
  // catches NaN, which makes both comparisons false, and the range keeps the cast to 16 bits
  // exact.
  if (!(status >= 200 && status <= 599)) return std::unexpected(throw_range_error(ctx, invalid_status_message(status)));
  return static_cast<uint16_t>(status);
}

// A missing member gives an empty text. Control characters are refused, except for the tab.
JsResult<std::string> read_status_text(JSContext* ctx, JSValueConst init) {
  auto value = get_property(ctx, init, "statusText");
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return std::string();
  auto text = value_to_string(ctx, value->get());
  if (!text) return text;
  for (const char c : *text) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where `char` is signed, and
    // would be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != 0x09 && (byte < 0x20 || byte == 0x7F)) return std::unexpected(throw_type_error(ctx, kInvalidStatusText));
  }
  return text;
}

// The engine calls these entry points from C, so they are `noexcept`: errors travel as a pending
// script exception, never as a C++ one.
JSValue response_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  return returned(construct(ctx, new_target, arg(argc, argv, 0), arg(argc, argv, 1)));
}

// Status 0 cannot come from an init, as `read_status` starts at 200.
JSValue response_error(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  auto headers = new_headers(ctx, {}, headers::Guard::Immutable);
  if (!headers) return JS_EXCEPTION;
  auto data = std::make_unique<ResponseData>();
  data->type = "error";
  data->status = 0;
  data->headers = std::move(*headers);
  return returned(create(ctx, JS_UNDEFINED, std::move(data)));
}

JSValue response_redirect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  auto text = value_to_string(ctx, arg(argc, argv, 0));
  if (!text) return JS_EXCEPTION;
  // This is the parser Request uses, so a relative target resolves against the context's URL when
  // there is one. The URL is checked before the status argument is converted, so a bad URL is the
  // error reported when both are wrong.
  auto parsed = request::parse_url(ctx, *text);
  if (!parsed) {
    throw_type_error(ctx, "Invalid URL: " + *text);
    return JS_EXCEPTION;
  }
  uint32_t status = 302;
  if (argc >= 2 && !JS_IsUndefined(argv[1])) {
    auto number = to_number(ctx, argv[1]);
    if (!number) return JS_EXCEPTION;
    const double n = *number;
    // Converting an out-of-range double to an integer is undefined behaviour, so the value is
    // clamped first. NaN and negatives become 0 and 70000 becomes 65535, neither of which is in
    // the list; 301.7 becomes 301 and is accepted.
    status = std::isnan(n) || n < 0 ? 0 : n > 65535 ? 65535 : static_cast<uint32_t>(n);
    if (!listed(kRedirectStatuses, status)) {
      throw_range_error(ctx, fmt::format("Invalid redirect status: {}", status));
      return JS_EXCEPTION;
    }
  }
  auto headers = new_headers(ctx, {{"location", std::string(parsed->href())}}, headers::Guard::Immutable);
  if (!headers) return JS_EXCEPTION;
  auto data = std::make_unique<ResponseData>();
  data->status = static_cast<uint16_t>(status);
  data->headers = std::move(*headers);
  return returned(create(ctx, JS_UNDEFINED, std::move(data)));
}

JSValue response_json(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // The engine's own serializer, whatever the global JSON holds.
  JSValue serialized = JS_JSONStringify(ctx, arg(argc, argv, 0), JS_UNDEFINED, JS_UNDEFINED);
  if (JS_IsException(serialized)) return JS_EXCEPTION;
  Held text(ctx, serialized);
  // Serializing gives `undefined` rather than an exception for values JSON cannot express, such as
  // a function or a missing argument.
  if (JS_IsUndefined(text.get())) {
    throw_type_error(ctx, kNotJson);
    return JS_EXCEPTION;
  }
  const JSValueConst init = arg(argc, argv, 1);
  // The text is always a body here, even `null` as four characters, so an init with status 204
  // throws.
  auto object = construct(ctx, JS_UNDEFINED, text.get(), init);
  if (!object) return JS_EXCEPTION;
  // Whether the script named a content type: its headers member is read a
  // second time into a separate list.
  bool chosen = false;
  if (argc >= 2 && JS_IsObject(init)) {
    auto given = get_property(ctx, init, "headers");
    if (!given) return JS_EXCEPTION;
    if (!JS_IsUndefined(given->get())) {
      // The response's own headers cannot answer this, since `construct` may already have added a
      // content type for the string body.
      auto probe = new_headers(ctx, {}, headers::Guard::None);
      if (!probe || !headers::fill(ctx, probe->get(), given->get())) return JS_EXCEPTION;
      auto record = headers::borrow(ctx, probe->get());
      if (!record) return JS_EXCEPTION;
      chosen = headers::has_content_type((*record)->list);
    }
  }
  if (!chosen) {
    Held headers_value;
    {
      // The inner scope ends the response's borrow before the headers are borrowed. The cloned
      // handle refers to the same Headers object, so the edits below reach the response.
      auto record = borrow(ctx, object->get());
      if (!record) return JS_EXCEPTION;
      headers_value = (*record)->headers.clone();
    }
    auto record = headers::borrow(ctx, headers_value.get());
    if (!record) return JS_EXCEPTION;
    headers::HeaderList& list = (*record)->list;
    // Removing the type that came with the string body first leaves exactly one `content-type`
    // entry.
    std::erase_if(list, [](const headers::Entry& e) { return e.name == "content-type"; });
    list.push_back({"content-type", "application/json"});
  }
  return object->release();
}

JSValue response_clone(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // Rejects a value that is not a Response before its body is touched. The borrow is a temporary
  // that ends with this condition, leaving the record free for `body::clone`.
  if (!borrow(ctx, this_value)) return JS_EXCEPTION;
  auto body = body::clone(ctx, this_value);
  if (!body) return JS_EXCEPTION;
  auto copy = std::make_unique<ResponseData>();
  Held headers_value;
  {
    auto record = borrow(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    copy->type = (*record)->type;
    copy->url = (*record)->url;
    copy->status = (*record)->status;
    copy->status_text = (*record)->status_text;
    copy->redirected = (*record)->redirected;
    headers_value = (*record)->headers.clone();
  }
  headers::HeaderList list;
  headers::Guard guard;
  {
    auto record = headers::borrow(ctx, headers_value.get());
    if (!record) return JS_EXCEPTION;
    // The entries are copied into a new Headers object, so later edits on one side do not show on
    // the other. The guard is copied too: a clone of a redirect response keeps immutable headers.
    list = headers::clone_list((*record)->list);
    guard = (*record)->guard;
  }
  auto headers = new_headers(ctx, std::move(list), guard);
  if (!headers) return JS_EXCEPTION;
  copy->headers = std::move(*headers);
  copy->body = std::move(*body);
  return returned(create(ctx, JS_UNDEFINED, std::move(copy)));
}

// One getter over the borrowed record.
template <class Read>
JSValue read_record(JSContext* ctx, JSValueConst this_value, Read read) noexcept {
  // The record stays borrowed while `read` runs, so a reader must not run script or borrow the
  // same response again.
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return read(**record);
}

JSValue get_type(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return new_text(ctx, r.type); });
}
JSValue get_url(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return new_text(ctx, r.url); });
}
JSValue get_redirected(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return JS_NewBool(ctx, r.redirected); });
}
JSValue get_status(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return JS_NewInt32(ctx, r.status); });
}
// The range is 200 to 299 inclusive, so an error response with status 0 is not ok.
JSValue get_ok(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value,
                     [&](const ResponseData& r) { return JS_NewBool(ctx, r.status >= 200 && r.status <= 299); });
}
JSValue get_status_text(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return new_text(ctx, r.status_text); });
}
// Returns a new reference to the one held object, so repeated reads give the script the same
// Headers.
JSValue get_headers(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const ResponseData& r) { return JS_DupValue(ctx, r.headers.get()); });
}

constexpr std::array<AccessorEntry, 7> kGetters = {{
    {"type", get_type, nullptr},
    {"url", get_url, nullptr},
    {"redirected", get_redirected, nullptr},
    {"status", get_status, nullptr},
    {"ok", get_ok, nullptr},
    {"statusText", get_status_text, nullptr},
    {"headers", get_headers, nullptr},
}};

// `redirect` and `json` also take an optional second argument, which they look up through `argc`.
constexpr std::array<StaticEntry, 3> kStatics = {{
    {"error", response_error, 0},
    {"redirect", response_redirect, 1},
    {"json", response_json, 1},
}};

}  // namespace

// NaN and the infinities are spelled out by hand. Other values print as whole digits without an
// exponent, so an init status of 1000 gives `Invalid status: 1000`.
std::string invalid_status_message(double status) {
  std::string text;
  if (std::isnan(status))
    text = "NaN";
  else if (std::isinf(status))
    text = status < 0 ? "-inf" : "inf";
  else
    text = fmt::format("{:.0f}", status);
  return "Invalid status: " + text;
}

// Members are read in the order status, statusText, headers, and the body is extracted last. The
// getters of an init can run script, so changing this order is visible to it.
JsResult<Held> construct(JSContext* ctx, JSValueConst new_target, JSValueConst body_value, JSValueConst init) {
  if (!JS_IsUndefined(init) && !JS_IsNull(init) && !JS_IsObject(init))
    return std::unexpected(throw_type_error(ctx, kInitNotObject));
  const bool members = JS_IsObject(init);
  auto data = std::make_unique<ResponseData>();
  if (members) {
    auto status = read_status(ctx, init);
    if (!status) return std::unexpected(status.error());
    data->status = *status;
    auto text = read_status_text(ctx, init);
    if (!text) return std::unexpected(text.error());
    data->status_text = std::move(*text);
  }
  auto headers = new_headers(ctx, {}, headers::Guard::None);
  if (!headers) return std::unexpected(headers.error());
  if (members) {
    auto given = get_property(ctx, init, "headers");
    if (!given) return std::unexpected(given.error());
    if (auto filled = headers::fill(ctx, headers->get(), given->get()); !filled) return std::unexpected(filled.error());
  }
  if (!JS_IsUndefined(body_value) && !JS_IsNull(body_value)) {
    // Tested before `extract`, so a refused response leaves the body value untouched. An empty
    // string counts as a body; `null` and `undefined` do not.
    if (listed(kNullBodyStatuses, data->status))
      return std::unexpected(
          throw_type_error(ctx, fmt::format("a {} response cannot have a body", data->status)));
    auto extracted = body::extract(ctx, body_value);
    if (!extracted) return std::unexpected(extracted.error());
    // Runs after the init's headers are filled in, so that a content type given there is already
    // in the list.
    if (auto typed = body::write_content_type(ctx, headers->get(), *extracted, false); !typed)
      return std::unexpected(typed.error());
    data->body = std::move(extracted->body);
  }
  data->headers = std::move(*headers);
  return create(ctx, new_target, std::move(data));
}

// Takes over the record; the caller's pointer is empty afterwards.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, std::unique_ptr<ResponseData> data) {
  return create_web_object(ctx, new_target, kResponseClass, std::move(data));
}

JsResult<Borrowed<ResponseData>> borrow(JSContext* ctx, JSValueConst value) {
  return brand_check<ResponseData>(ctx, value, kClassName);
}

ClassMembers members() {
  // Built on the first call and kept for the rest of the program, so the tables behind the
  // returned members outlive this function.
  static const body::OwnerMembers owned = body::owner_members(response_clone, kGetters);
  return {owned.methods, owned.accessors, kStatics, {}, response_construct};
}

}  // namespace qel_js::web::response
