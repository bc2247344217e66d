/*
 * Builds Request objects from an input and an init, and answers their getters and `clone`.
 * `construct` reads the init's members in a fixed order into a new `RequestData`, each one falling
 * back to the source request when the input is one, and otherwise to a default. `read_source`
 * copies the source's values out beforehand, so no borrow of it is held while the init's getters
 * run script. The source's body is taken at the very end, so a failed construction leaves it in
 * place. `create` wraps the finished record in an object, and `borrow` gets it back with a class
 * check.
 */
#include "qel_js/web/request.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_js/context/state.h"
#include "qel_js/web/abort.h"
#include "qel_js/web/headers.h"

namespace qel_js::web::request {
namespace {

namespace core = qel_core::url;

// One enumerated member: its name, its allowed strings and its default.
struct EnumMember {
  // Both the property read from the init and the name shown in the error message.
  const char* name;
  std::span<const std::string_view> allowed;
  std::string_view fallback;
  // The field of `RequestData` that receives the string; through it one function reads all six
  // members and finds the source's value.
  std::string RequestData::* field;
};

constexpr std::array<std::string_view, 3> kRedirects = {"follow", "error", "manual"};
constexpr std::array<std::string_view, 3> kCredentials = {"omit", "same-origin", "include"};
constexpr std::array<std::string_view, 6> kCaches = {"default",  "no-store",    "reload",
                                                     "no-cache", "force-cache", "only-if-cached"};
// "navigate" is listed so that it passes the general check and `construct` can refuse it with a
// message of its own.
constexpr std::array<std::string_view, 4> kModes = {"same-origin", "no-cors", "cors", "navigate"};
constexpr std::array<std::string_view, 9> kReferrerPolicies = {"",
                                                               "no-referrer",
                                                               "no-referrer-when-downgrade",
                                                               "same-origin",
                                                               "origin",
                                                               "strict-origin",
                                                               "origin-when-cross-origin",
                                                               "strict-origin-when-cross-origin",
                                                               "unsafe-url"};
constexpr std::array<std::string_view, 3> kPriorities = {"high", "low", "auto"};

// In reading order.
const std::array<EnumMember, 6> kEnumMembers = {{
    {"redirect", kRedirects, "follow", &RequestData::redirect},
    {"credentials", kCredentials, "same-origin", &RequestData::credentials},
    {"cache", kCaches, "default", &RequestData::cache},
    {"mode", kModes, "cors", &RequestData::mode},
    {"referrerPolicy", kReferrerPolicies, "", &RequestData::referrer_policy},
    {"priority", kPriorities, "auto", &RequestData::priority},
}};

// Methods matched without regard to case and stored in capitals; any other method keeps the case
// it was given in.
constexpr std::array<std::string_view, 7> kNormalizedMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                                "PATCH", "DELETE", "OPTIONS"};
// Compared with the upper-cased method, so "connect" is refused as well.
constexpr std::array<std::string_view, 3> kForbiddenMethods = {"CONNECT", "TRACE", "TRACK"};

JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

template <class List>
bool listed(const List& list, std::string_view value) {
  // An exact comparison: "Follow" is not accepted for "follow".
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Changes a to z and leaves every other byte alone, whatever the locale.
std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A member of the init (undefined when the init is not an object).
JsResult<Held> member(JSContext* ctx, JSValueConst init, std::string_view name) {
  // With a null or undefined init every member reads as undefined, so one path serves for calls
  // with and without an init.
  if (!JS_IsObject(init)) return Held();
  return get_property(ctx, init, name);
}

// A string member: `fallback` when it is undefined, else `convert` of it.
template <class Convert>
JsResult<std::string> string_member(JSContext* ctx, JSValueConst init, std::string_view name, std::string fallback,
                                    Convert convert) {
  auto value = member(ctx, init, name);
  if (!value) return std::unexpected(value.error());
  // Only undefined selects the fallback, which is returned without going through `convert`; null
  // is converted like any other value.
  if (JS_IsUndefined(value->get())) return fallback;
  return convert(ctx, value->get());
}

JsResult<std::string> read_method(JSContext* ctx, JSValueConst value) {
  auto text = value_to_string(ctx, value);
  if (!text) return text;
  // The token check comes first, so the later comparisons and messages deal with well-formed
  // names.
  if (!headers::is_token(*text)) return std::unexpected(throw_type_error(ctx, fmt::format("invalid method `{}`", *text)));
  const std::string upper = ascii_uppercase(*text);
  if (listed(kForbiddenMethods, upper))
    return std::unexpected(throw_type_error(ctx, fmt::format("method `{}` is forbidden", *text)));
  // "post" becomes "POST", while a custom method such as "foo" stays "foo".
  if (listed(kNormalizedMethods, upper)) return upper;
  return text;
}

JsResult<void> read_enum_member(JSContext* ctx, JSValueConst init, const EnumMember& m, RequestData& data,
                                const RequestData* source) {
  auto value = member(ctx, init, m.name);
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) {
    // If `cache` is missing, a source with "no-store" passes that on; without a source the result
    // is "default". The source's value is not checked against the list again.
    data.*m.field = source != nullptr ? source->*m.field : std::string(m.fallback);
    return {};
  }
  auto text = value_to_string(ctx, value->get());
  if (!text) return std::unexpected(text.error());
  if (!listed(m.allowed, *text))
    return std::unexpected(throw_type_error(ctx, fmt::format("invalid {} `{}`", m.name, *text)));
  data.*m.field = std::move(*text);
  return {};
}

JsResult<std::string> read_referrer(JSContext* ctx, JSValueConst value) {
  auto text = value_to_string(ctx, value);
  // One return for two cases: a failed conversion with its exception pending, and an empty
  // referrer, which is kept without parsing.
  if (!text || text->empty()) return text;
  auto parsed = parse_url(ctx, *text);
  if (!parsed) return std::unexpected(throw_type_error(ctx, fmt::format("invalid referrer `{}`", *text)));
  // A relative referrer is stored in its resolved, absolute form.
  return std::string(parsed->href());
}

// A signal that follows `signal`: `AbortSignal.any` of a one-element array.
JsResult<Held> follow_signal(JSContext* ctx, JSValueConst signal) {
  // The link runs one way: aborting `signal` aborts the new signal, and the caller's object is not
  // shared with the request.
  auto list = array_from_values(ctx, held_list(Held::dup(ctx, signal)));
  if (!list) return list;
  JSValue followed = abort::signal_any(ctx, list->get());
  if (JS_IsException(followed)) return std::unexpected(Pending{});
  return Held(ctx, followed);
}

// What a source Request supplies: its record's values, copied out.
struct Source {
  // Keeps the source object alive, so that its body can still be checked and taken at the end of
  // `construct`.
  Held object;
  std::unique_ptr<RequestData> values;
  // Whether the source had a body when it was read; the body itself is not in `values`.
  bool has_body = false;
};

JsResult<std::optional<Source>> read_source(JSContext* ctx, JSValueConst input) {
  // Looks at the type without throwing. Any other input gives an empty optional, and `construct`
  // then reads it as a URL.
  if (peek_record_type(ctx, input) != kRequestRecord) return std::optional<Source>();
  auto record = borrow(ctx, input);
  if (!record) return std::unexpected(record.error());
  auto copy = std::make_unique<RequestData>();
  const RequestData& r = **record;
  // Copied field by field because `body` must stay behind: copying a request's values must not
  // disturb its body.
  copy->method = r.method;
  copy->url = r.url;
  copy->redirect = r.redirect;
  copy->credentials = r.credentials;
  copy->cache = r.cache;
  copy->mode = r.mode;
  copy->referrer = r.referrer;
  copy->referrer_policy = r.referrer_policy;
  copy->integrity = r.integrity;
  copy->priority = r.priority;
  copy->keepalive = r.keepalive;
  copy->headers = r.headers.clone();
  copy->signal = r.signal.clone();
  const bool has_body = r.body.bytes != nullptr || r.body.has_stream();
  return Source{Held::dup(ctx, input), std::move(copy), has_body};
}

JSValue request_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // Tests the argument count and not the value: `new Request()` stops here, while `new
  // Request(undefined)` goes on and has its input converted to a string.
  if (argc == 0) {
    throw_type_error(ctx, kNeedsInput);
    return JS_EXCEPTION;
  }
  return returned(construct(ctx, new_target, argv[0], arg(argc, argv, 1)));
}

JSValue request_clone(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // Only a class check: the borrow is a temporary that ends with the condition, before
  // `body::clone` works on the same object.
  if (!borrow(ctx, this_value)) return JS_EXCEPTION;
  auto body = body::clone(ctx, this_value);
  if (!body) return JS_EXCEPTION;
  auto source = read_source(ctx, this_value);
  if (!source) return JS_EXCEPTION;
  // The optional cannot be empty here, as the check above showed that `this_value` is a request.
  std::unique_ptr<RequestData> copy = std::move((*source)->values);
  headers::HeaderList list;
  {
    // The inner scope ends this borrow before the new Headers object is made; just the cloned list
    // leaves it.
    auto record = headers::borrow(ctx, copy->headers.get());
    if (!record) return JS_EXCEPTION;
    list = headers::clone_list((*record)->list);
  }
  auto headers = headers::create(ctx, JS_UNDEFINED, std::move(list), headers::Guard::None);
  if (!headers) return JS_EXCEPTION;
  // Replaces the source's Headers handle, so that changing the headers of the clone does not
  // change those of the original.
  copy->headers = std::move(*headers);
  // The clone follows the original's signal: aborting the original aborts the clone too.
  auto signal = follow_signal(ctx, copy->signal.get());
  if (!signal) return JS_EXCEPTION;
  copy->signal = std::move(*signal);
  copy->body = std::move(*body);
  return returned(create(ctx, JS_UNDEFINED, std::move(copy)));
}

template <class Read>
JSValue read_record(JSContext* ctx, JSValueConst this_value, Read read) noexcept {
  // The borrow lasts until `read` returns, so `read` should do no more than make a value from the
  // record and must not run script.
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return read(**record);
}

// The field is a template argument, so each instance is a plain function that fits the getter
// table.
template <std::string RequestData::* Field>
JSValue get_text(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const RequestData& r) { return new_text(ctx, r.*Field); });
}

template <Held RequestData::* Field>
JSValue get_object(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // Returns a new reference to the stored object, so repeated reads of `headers` or `signal` give
  // the same object.
  return read_record(ctx, this_value, [&](const RequestData& r) { return JS_DupValue(ctx, (r.*Field).get()); });
}

JSValue get_keepalive(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const RequestData& r) { return JS_NewBool(ctx, r.keepalive); });
}

// The getters whose answer is the same for every request.
JSValue get_destination(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const RequestData&) { return JS_NewString(ctx, ""); });
}
JSValue get_duplex(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [&](const RequestData&) { return JS_NewString(ctx, "half"); });
}
JSValue get_false(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_record(ctx, this_value, [](const RequestData&) { return JS_FALSE; });
}

// The null in each row is the missing setter, which makes these properties read-only. `members`
// combines the table with the members that body owners share.
constexpr std::array<AccessorEntry, 16> kGetters = {{
    {"method", get_text<&RequestData::method>, nullptr},
    {"url", get_text<&RequestData::url>, nullptr},
    {"headers", get_object<&RequestData::headers>, nullptr},
    {"destination", get_destination, nullptr},
    {"referrer", get_text<&RequestData::referrer>, nullptr},
    {"referrerPolicy", get_text<&RequestData::referrer_policy>, nullptr},
    {"mode", get_text<&RequestData::mode>, nullptr},
    {"credentials", get_text<&RequestData::credentials>, nullptr},
    {"cache", get_text<&RequestData::cache>, nullptr},
    {"redirect", get_text<&RequestData::redirect>, nullptr},
    {"integrity", get_text<&RequestData::integrity>, nullptr},
    {"keepalive", get_keepalive, nullptr},
    {"isReloadNavigation", get_false, nullptr},
    {"isHistoryNavigation", get_false, nullptr},
    {"signal", get_object<&RequestData::signal>, nullptr},
    {"duplex", get_duplex, nullptr},
}};

}  // namespace

// Throws nothing itself; callers see the empty result and choose the message.
std::optional<core::Url> parse_url(JSContext* ctx, std::string_view text) {
  const state::JsContextState* st = state::context_state(ctx);
  if (st != nullptr && st->url) {
    // The context's own URL is the base: with a base path of /a/b, the text "c" resolves to /a/c.
    // If there is no base or it does not parse, the text is parsed alone, and a relative one
    // fails.
    if (auto base = core::parse(*st->url)) {
      auto parsed = core::parse(text, &*base);
      return parsed ? std::optional<core::Url>(std::move(*parsed)) : std::nullopt;
    }
  }
  auto parsed = core::parse(text);
  return parsed ? std::optional<core::Url>(std::move(*parsed)) : std::nullopt;
}

JsResult<Held> construct(JSContext* ctx, JSValueConst new_target, JSValueConst input, JSValueConst init) {
  // Undefined and null both count as no init; another primitive, such as a number, is refused
  // before the input is looked at.
  if (!JS_IsUndefined(init) && !JS_IsNull(init) && !JS_IsObject(init))
    return std::unexpected(throw_type_error(ctx, kInitNotObject));
  auto source = read_source(ctx, input);
  if (!source) return std::unexpected(source.error());
  // Points into `source`, which therefore has to live to the end of the function. Null means that
  // the input was a URL.
  const RequestData* from = *source ? (*source)->values.get() : nullptr;
  auto data = std::make_unique<RequestData>();

  // Input and URL.
  if (from != nullptr) {
    // Already an absolute URL, so it is neither parsed nor resolved again.
    data->url = from->url;
  } else {
    auto text = value_to_string(ctx, input);
    if (!text) return std::unexpected(text.error());
    auto parsed = parse_url(ctx, *text);
    if (!parsed) return std::unexpected(throw_type_error(ctx, "Invalid URL: " + *text));
    // Either part is enough to refuse the URL, a user name without a password included.
    if (!parsed->username().empty() || !parsed->password().empty())
      return std::unexpected(throw_type_error(ctx, kCredentialsInUrl));
    data->url = std::string(parsed->href());
  }

  // Method.
  auto method = string_member(ctx, init, "method", from != nullptr ? from->method : "GET", read_method);
  if (!method) return std::unexpected(method.error());
  data->method = std::move(*method);

  // The enumerated members; "navigate" is refused right after `mode`.
  for (const EnumMember& m : kEnumMembers) {
    if (auto read = read_enum_member(ctx, init, m, *data, from); !read) return std::unexpected(read.error());
    // Stopping inside the loop means that the getters of `referrerPolicy` and `priority` have not
    // run. The order of the table can be seen by script.
    if (m.field == &RequestData::mode && data->mode == "navigate")
      return std::unexpected(throw_type_error(ctx, kNavigateMode));
  }

  // "about:client" is a fallback, so it skips the parsing in `read_referrer`.
  auto referrer = string_member(ctx, init, "referrer", from != nullptr ? from->referrer : "about:client", read_referrer);
  if (!referrer) return std::unexpected(referrer.error());
  data->referrer = std::move(*referrer);

  auto integrity = string_member(ctx, init, "integrity", from != nullptr ? from->integrity : "", value_to_string);
  if (!integrity) return std::unexpected(integrity.error());
  data->integrity = std::move(*integrity);

  auto keepalive = member(ctx, init, "keepalive");
  if (!keepalive) return std::unexpected(keepalive.error());
  if (JS_IsUndefined(keepalive->get())) {
    // Inherits just when the member is missing. An explicit null goes to the other branch and
    // turns an inherited true into false.
    data->keepalive = from != nullptr && from->keepalive;
  } else {
    const int truth = JS_ToBool(ctx, keepalive->get());
    if (truth < 0) return std::unexpected(Pending{});
    data->keepalive = truth != 0;
  }

  auto signal = member(ctx, init, "signal");
  if (!signal) return std::unexpected(signal.error());
  JsResult<Held> own_signal = Held();
  // Four cases: a missing signal follows the source's; a missing one without a source, or an
  // explicit null, gets a fresh signal; a value of another type throws; a given signal is
  // followed. So `signal: null` cuts the new request loose from the source's signal.
  if (JS_IsUndefined(signal->get()) && from != nullptr) {
    own_signal = follow_signal(ctx, from->signal.get());
  } else if (JS_IsUndefined(signal->get()) || JS_IsNull(signal->get())) {
    own_signal = abort::new_abort_signal(ctx);
  } else if (peek_record_type(ctx, signal->get()) != kAbortSignalRecord) {
    return std::unexpected(throw_type_error(ctx, kNotASignal));
  } else {
    own_signal = follow_signal(ctx, signal->get());
  }
  if (!own_signal) return std::unexpected(own_signal.error());
  data->signal = std::move(*own_signal);

  // Made empty and then filled, so that given and inherited headers go through the same `fill`.
  auto headers = headers::create(ctx, JS_UNDEFINED, {}, headers::Guard::None);
  if (!headers) return std::unexpected(headers.error());
  auto given_headers = member(ctx, init, "headers");
  if (!given_headers) return std::unexpected(given_headers.error());
  if (!JS_IsUndefined(given_headers->get())) {
    // Given headers replace the source's and are not merged with them: a source with a and b and
    // an init with c gives just c.
    if (auto filled = headers::fill(ctx, headers->get(), given_headers->get()); !filled)
      return std::unexpected(filled.error());
  } else if (from != nullptr) {
    if (auto filled = headers::fill(ctx, headers->get(), from->headers.get()); !filled)
      return std::unexpected(filled.error());
  }
  // The local handle is kept as well, because the body step below may still write a content type.
  data->headers = headers->clone();

  // Body.
  auto given_body = member(ctx, init, "body");
  if (!given_body) return std::unexpected(given_body.error());
  const JSValueConst body_value = given_body->get();
  // Known methods were put in capitals above, so "get" is caught here too.
  const bool get_or_head = data->method == "GET" || data->method == "HEAD";
  bool take_source_body = false;
  // An explicit null matches neither branch: the new request has no body, and the source's is
  // neither checked nor taken.
  if (JS_IsUndefined(body_value) && from != nullptr) {
    // A source whose body moved already is empty but used.
    if ((*source)->has_body && get_or_head) return std::unexpected(throw_type_error(ctx, kGetHeadBody));
    auto used = body::is_used(ctx, (*source)->object.get());
    if (!used) return std::unexpected(used.error());
    if (*used) return std::unexpected(throw_type_error(ctx, kSourceBodyUsed));
    // Records the decision and moves nothing yet.
    take_source_body = (*source)->has_body;
  } else if (!JS_IsUndefined(body_value) && !JS_IsNull(body_value)) {
    if (get_or_head) return std::unexpected(throw_type_error(ctx, kGetHeadBody));
    auto extracted = body::extract(ctx, body_value);
    if (!extracted) return std::unexpected(extracted.error());
    // A multipart body's boundary must reach the server: its type
    // replaces any the init named.
    if (auto typed = body::write_content_type(ctx, headers->get(), *extracted, extracted->form_data); !typed)
      return std::unexpected(typed.error());
    // Just a stream body needs `duplex`; for other bodies the member is not even read.
    if (extracted->body.has_stream()) {
      auto duplex = member(ctx, init, "duplex");
      if (!duplex) return std::unexpected(duplex.error());
      auto text = JS_IsUndefined(duplex->get()) ? JsResult<std::string>(std::string())
                                                : value_to_string(ctx, duplex->get());
      if (!text) return std::unexpected(text.error());
      // A missing `duplex` became an empty string above, so it gets the same error as a wrong
      // value.
      if (*text != "half") return std::unexpected(throw_type_error(ctx, kNeedsDuplex));
    }
    data->body = std::move(extracted->body);
  }

  // The body moves last, after every check.
  if (take_source_body) {
    // Borrowed late, when the init's getters have run and can no longer collide with this borrow.
    auto source_body = body::borrow(ctx, (*source)->object.get());
    if (!source_body) return std::unexpected(source_body.error());
    // The exchange puts a new `BodyData` in the source, which resets its flag as well. That is why
    // `used` is set after it and not before; a second request made from the same source then fails
    // the check above.
    data->body = std::exchange(**source_body, body::BodyData{});
    (*source_body)->used = true;
  }
  // `new_target` is passed on from the constructor call, whereas `request_clone` passes undefined.
  return create(ctx, new_target, std::move(data));
}

JsResult<Held> create(JSContext* ctx, JSValueConst new_target, std::unique_ptr<RequestData> data) {
  return create_web_object(ctx, new_target, kRequestClass, std::move(data));
}

JsResult<Borrowed<RequestData>> borrow(JSContext* ctx, JSValueConst value) {
  // For a value of another class the error comes back with the exception already thrown, so
  // callers just return.
  return brand_check<RequestData>(ctx, value, kClassName);
}

ClassMembers members() {
  // Built on the first call and kept, so that the lists the returned members refer to outlive this
  // function. `request_clone` goes in here because `clone` is added along with the shared body
  // members.
  static const body::OwnerMembers owned = body::owner_members(request_clone, kGetters);
  return {owned.methods, owned.accessors, {}, {}, request_construct};
}

}  // namespace qel_js::web::request
