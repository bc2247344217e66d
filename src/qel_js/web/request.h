// The script's Request class and its native record: the method, absolute
// URL, headers, body, signal and fetch options of one HTTP request.
//
// The constructor checks every member of its RequestInit with fixed
// messages, reading the members in a fixed order with ordinary property
// reads (their getters run). A Request given as the input supplies the
// defaults of every member and gives up its body to the new request (its
// `bodyUsed` turns true), unless the init names a body of its own. A
// request's signal is a fresh AbortSignal, or one that follows the given
// signal through the global `AbortSignal.any` as it is at construction.
// The headers stay mutable. Enumerated members are kept as the validated
// strings. Relative URLs resolve against the context's URL when it has
// one; without it a URL must be absolute.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/url/url.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/body.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::request {

inline constexpr const char* kClassName = "Request";
inline constexpr std::string_view kNeedsInput = "Request needs an input";
inline constexpr std::string_view kInitNotObject = "RequestInit must be an object";
inline constexpr std::string_view kCredentialsInUrl = "a request URL cannot have credentials";
inline constexpr std::string_view kNavigateMode = "mode `navigate` is not allowed";
inline constexpr std::string_view kNotASignal = "signal is not an AbortSignal";
inline constexpr std::string_view kGetHeadBody = "Request with GET/HEAD method cannot have body";
inline constexpr std::string_view kSourceBodyUsed = "the input request's body was used";
inline constexpr std::string_view kNeedsDuplex = "a ReadableStream body needs duplex: \"half\"";

class RequestData final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kRequestRecord;
  uint32_t record_type() const override { return kRecordType; }
  void* body_part() override { return &body; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    headers.mark(rt, mark);
    body.trace(rt, mark);
    signal.mark(rt, mark);
  }

  std::string method = "GET";
  std::string url;
  std::string redirect = "follow";
  std::string credentials = "same-origin";
  std::string cache = "default";
  std::string mode = "cors";
  std::string referrer = "about:client";
  std::string referrer_policy;
  std::string integrity;
  std::string priority = "auto";
  bool keepalive = false;
  body::BodyData body;
  Held headers;  // the request's Headers object
  Held signal;   // the request's AbortSignal object
};

// `text` parsed against the context's URL when it has one, else as an
// absolute URL; none when it does not parse.
std::optional<qel_core::url::Url> parse_url(JSContext* ctx, std::string_view text);

// The constructor's work (also the argument handling of the network
// fetch, with new.target undefined).
JsResult<Held> construct(JSContext* ctx, JSValueConst new_target, JSValueConst input, JSValueConst init);
// The script object of a record; the prototype is new.target's `prototype`
// when that is an object, else the class's.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, std::unique_ptr<RequestData> data);
// The record of a Request object, borrowed exclusively.
JsResult<Borrowed<RequestData>> borrow(JSContext* ctx, JSValueConst value);

ClassMembers members();

}  // namespace qel_js::web::request
