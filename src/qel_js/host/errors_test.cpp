#include "qel_js/host/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_js/test_support.h"

namespace qel_js::host {
namespace {

using binding_error::BindingError;
using binding_error::ErrorClass;
using binding_error::Fields;

// Throws the service error that the test stores, as a native function would.
qel_core::system::ServiceError* g_service_error = nullptr;

JSValue js_fail(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  return throw_service_error(ctx, *g_service_error);
}

class HostErrorsTest : public testing::HostFixture {
 protected:
  // Makes the error's object, keeps it as the global `e` and answers what
  // the script reads from `source` about it.
  std::string read(const BindingError& error, const std::string& source) {
    JSContext* ctx = context();
    JSValue value = throw_binding_error(ctx, error);
    EXPECT_FALSE(JS_IsException(value));
    EXPECT_FALSE(JS_HasException(ctx));
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "e", value);
    JS_FreeValue(ctx, global);
    return eval_string(source);
  }

  // Installs `fail()`, which throws `error`, and answers what the script
  // reads from `source` about the caught exception `e`.
  std::string caught(qel_core::system::ServiceError error, const std::string& source) {
    g_service_error = &error;
    JSContext* ctx = context();
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "fail", JS_NewCFunction(ctx, js_fail, "fail", 0));
    JS_FreeValue(ctx, global);
    std::string out = eval_string("(() => { let e; try { fail(); } catch (x) { e = x; } return " + source + "; })()");
    g_service_error = nullptr;
    return out;
  }
};

// The class and message each kind gives, a message holding NUL included:
// the engine's TypeError and RangeError take it as empty, a plain Error
// keeps it whole. The message is never enumerable; named fields are. A
// message past the engine's format buffer is kept whole.
TEST_F(HostErrorsTest, EachKindGivesItsClassAndMessage) {
  using namespace std::string_literals;
  const std::string long_text(300, 'x');
  struct Case {
    ErrorClass kind;
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {ErrorClass::TypeError, "bad", "TypeError|bad|3"},
      {ErrorClass::RangeError, "too far", "RangeError|too far|7"},
      {ErrorClass::Error, "failed", "Error|failed|6"},
      {ErrorClass::TypeError, "a\0b"s, "TypeError||0"},
      {ErrorClass::RangeError, "a\0b"s, "RangeError||0"},
      {ErrorClass::Error, "a\0b"s, "Error|a\\0b|3"},
      {ErrorClass::TypeError, long_text, "TypeError|" + long_text + "|300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read({c.kind, c.message, {}},
                   "[e.name, e.message.replace('\\0', '\\\\0'), e.message.length].join('|')"),
              c.expected)
        << c.message.size();
  }
  EXPECT_EQ(read({ErrorClass::Error, "full"s + '\0', {{"code", "ERR_QEL_QUOTA_EXCEEDED"}}},
                 "[e instanceof Error, Object.keys(e).join(','), e.code, "
                 "Object.getOwnPropertyDescriptor(e, 'message').enumerable].join('|')"),
            "true|code|ERR_QEL_QUOTA_EXCEEDED|false");
}

// Named fields keep their JSON types and their order; a RangeError takes
// them as well as an Error. The error is only read: a second object from it
// is the same.
TEST_F(HostErrorsTest, FieldsAreJsonValuesSetInOrder) {
  Fields fields = {{"code", "ERR_OUT_OF_RANGE"},
                   {"limit", qel_util::JsonValue(qel_util::json::JsonNumber::from_u64(16))},
                   {"retry", qel_util::JsonValue(false)},
                   {"detail", *qel_util::json::parse(R"({"b": 1.5, "a": [null]})")}};
  const BindingError error{ErrorClass::RangeError, "too many", fields};
  const std::string source =
      "[e instanceof RangeError, Object.keys(e).join(), typeof e.limit, e.limit, e.retry,"
      " JSON.stringify(e.detail)].join('|')";
  const std::string expected = "true|code,limit,retry,detail|number|16|false|{\"a\":[null],\"b\":1.5}";
  EXPECT_EQ(read(error, source), expected);
  EXPECT_EQ(read(error, source), expected);
}

// A service's error is thrown with its class, message and text properties
// in their order; the native function answers the exception marker.
TEST_F(HostErrorsTest, ServiceErrorsAreThrownWithTheirProperties) {
  struct Case {
    qel_core::system::ServiceError error;
    const char* expected;
  };
  qel_core::system::ServiceError range = qel_core::system::plain_error(qel_core::system::ErrorKind::RangeError, "far");
  qel_core::system::set_error_prop(range, "code", "ERR_OUT_OF_RANGE");
  const Case cases[] = {
      {qel_core::system::access_denied_error("not granted", "fs", "/tmp/a"),
       "Error|not granted|code,permission,resource|ERR_ACCESS_DENIED|fs|/tmp/a|false"},
      {range, "RangeError|far|code|ERR_OUT_OF_RANGE|||false"},
      {qel_core::system::plain_error(qel_core::system::ErrorKind::TypeError, "bad"), "TypeError|bad|||||false"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caught(c.error,
                     "[e.name, e.message, Object.keys(e).join(), e.code, e.permission, e.resource,"
                     " Object.keys(e).includes('message')].join('|')"),
              c.expected);
  }
  EXPECT_FALSE(JS_HasException(context()));
}

// The marker is the exception marker, and the thrown object is pending.
TEST_F(HostErrorsTest, ThrowingAServiceErrorLeavesItPending) {
  JSContext* ctx = context();
  JSValue marker = throw_service_error(ctx, qel_core::system::plain_error(qel_core::system::ErrorKind::Error, "gone"));
  EXPECT_TRUE(JS_IsException(marker));
  ASSERT_TRUE(JS_HasException(ctx));
  handles::Value pending = handles::take_exception(ctx);
  handles::Value message(ctx, JS_GetPropertyStr(ctx, pending.get(), "message"));
  EXPECT_EQ(handles::CString(ctx, message.get()).view(), "gone");
}

}  // namespace
}  // namespace qel_js::host
