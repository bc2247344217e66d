#include "qel_js/context/binding_error.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_js/test_support.h"

namespace qel_js::inline context::binding_error {
namespace {

class BindingErrorTest : public testing::HostFixture {
 protected:
  // Makes the error's object, keeps it as the global `e` and answers what
  // the script reads from `source` about it.
  std::string read(const BindingError& error, const std::string& source) {
    JSContext* ctx = context();
    JSValue value = make_error_value(ctx, error);
    EXPECT_FALSE(JS_IsException(value));
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "e", value);
    JS_FreeValue(ctx, global);
    return eval_string(source);
  }
};

// The class and message each kind gives, a message holding NUL included:
// the engine's TypeError and RangeError take it as empty, a plain Error
// keeps it whole. The message is never enumerable; named fields are.
TEST_F(BindingErrorTest, EachKindGivesItsClassAndMessage) {
  using namespace std::string_literals;
  struct Case {
    ErrorClass kind;
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {ErrorClass::TypeError, "bad", "TypeError|bad|3"},
      {ErrorClass::RangeError, "too far", "RangeError|too far|7"},
      {ErrorClass::Error, "failed", "Error|failed|6"},
      {ErrorClass::TypeError, "a\0b"s, "TypeError||0"},
      {ErrorClass::RangeError, "a\0b"s, "RangeError||0"},
      {ErrorClass::Error, "a\0b"s, "Error|a\\0b|3"},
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
// them as well as an Error.
TEST_F(BindingErrorTest, FieldsAreJsonValuesSetInOrder) {
  Fields fields = {{"code", "ERR_OUT_OF_RANGE"},
                   {"limit", qel_util::JsonValue(qel_util::json::JsonNumber::from_u64(16))},
                   {"retry", qel_util::JsonValue(false)},
                   {"detail", *qel_util::json::parse(R"({"b": 1.5, "a": [null]})")}};
  EXPECT_EQ(read({ErrorClass::RangeError, "too many", fields},
                 "[e instanceof RangeError, Object.keys(e).join(), typeof e.limit, e.limit, e.retry,"
                 " JSON.stringify(e.detail)].join('|')"),
            "true|code,limit,retry,detail|number|16|false|{\"a\":[null],\"b\":1.5}");
}

}  // namespace
}  // namespace qel_js::context::binding_error
