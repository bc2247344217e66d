// The script's Response class and its native record: status, status text,
// headers, body, URL, type and the redirected flag of an HTTP response.
//
// Scripts make responses with the constructor and the statics `error`,
// `redirect` and `json`; the network layer fills a `ResponseData` itself
// and wraps it with `create`. Everything but the body is fixed once made;
// the Headers object is the same for the response's whole life. The body
// members are those of body.h. A clone of an instance of a script subclass
// is a plain Response.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/body.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::response {

inline constexpr const char* kClassName = "Response";
inline constexpr std::string_view kInitNotObject = "ResponseInit must be an object";
inline constexpr std::string_view kInvalidStatusText = "invalid statusText";
inline constexpr std::string_view kNotJson = "the value cannot be serialized to JSON";

class ResponseData final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kResponseRecord;
  uint32_t record_type() const override { return kRecordType; }
  void* body_part() override { return &body; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    headers.mark(rt, mark);
    body.trace(rt, mark);
  }

  std::string url;
  std::string status_text;
  body::BodyData body;
  std::string type = "default";  // "default", "error" or "basic"
  Held headers;                  // the response's Headers object
  uint16_t status = 200;
  bool redirected = false;
};

// "Invalid status: " and the truncated status in plain decimal ("NaN",
// "inf", "-inf", "-0" for the special values).
std::string invalid_status_message(double status);

// The constructor's work: the Response of a body value and a ResponseInit.
JsResult<Held> construct(JSContext* ctx, JSValueConst new_target, JSValueConst body_value, JSValueConst init);
// The script object of a record; the prototype is new.target's `prototype`
// when that is an object, else the class's.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, std::unique_ptr<ResponseData> data);
// The record of a Response object, borrowed exclusively.
JsResult<Borrowed<ResponseData>> borrow(JSContext* ctx, JSValueConst value);

ClassMembers members();

}  // namespace qel_js::web::response
