#include "qel_js/context/env.h"

#include <gtest/gtest.h>

#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline context::env {
namespace {

using qel_js::testing::HostFixture;

class NumberMapTest : public HostFixture {
 protected:
  std::string value_of(const char* name) {
    std::string out = "<none>";
    host::enter_js(host(), [&](JSContext* ctx) {
      auto handle = number_signal(ctx, name);
      if (!handle) return;
      handles::Value v(ctx, signals::current_value(ctx, context_state(), *handle));
      out = std::string(JS_VALUE_GET_TAG(v.get()) == JS_TAG_INT ? "int:" : "float:") +
            handles::CString(ctx, v.get()).str();
    });
    return out;
  }
};

TEST_F(NumberMapTest, ValuesBecomeSignalsIntegersWhenIntegral) {
  host::apply_number_map(host(), std::make_shared<NumberMap>(NumberMap{{"gap", 8.0f}, {"ratio", 1.5f}}));
  EXPECT_EQ(value_of("gap"), "int:8");
  EXPECT_EQ(value_of("ratio"), "float:1.5");
  EXPECT_EQ(value_of("other"), "<none>");
  host::apply_number_map(host(), std::make_shared<NumberMap>(NumberMap{{"gap", 12.0f}}));
  EXPECT_EQ(value_of("gap"), "int:12");
  EXPECT_EQ(value_of("ratio"), "float:1.5");
}

}  // namespace
}  // namespace qel_js::context::env
