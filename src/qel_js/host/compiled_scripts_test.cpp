#include "qel_js/host/compiled_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/context/prelude_source.h"
#include "qel_js/standard/node_sources.h"
#include "qel_js/test_support.h"

namespace qel_js::host {
namespace {

using ::testing::HasSubstr;
using qel_js::testing::HostFixture;

class CompiledScriptsTest : public HostFixture {};

// The built bytecode is what the texts compile to now: strict global
// scripts under their own file names, debug information and text kept. A
// stale array, or one compiled sloppy, stripped or under another name,
// differs.
TEST_F(CompiledScriptsTest, EachIsItsTextCompiledStrictWithItsNameAndDebugInformation) {
  struct Case {
    std::span<const uint8_t> compiled;
    std::string_view source;
    const char* file_name;
  };
  const Case cases[] = {
      {compiled_scripts::kPrelude, context::prelude::kPreludeSource, context::prelude::kPreludeFileName},
      {compiled_scripts::kBufferFactory, standard::node_sources::kBufferFactory, standard::node_sources::kBufferFileName},
  };
  enter_js(host(), [&](JSContext* ctx) {
    for (const Case& c : cases) {
      const std::string text(c.source);
      JSValue function = JS_Eval(ctx, text.c_str(), text.size(), c.file_name,
                                 JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
      ASSERT_FALSE(JS_IsException(function)) << c.file_name;
      size_t size = 0;
      uint8_t* bytes = JS_WriteObject(ctx, &size, function, JS_WRITE_OBJ_BYTECODE);
      JS_FreeValue(ctx, function);
      ASSERT_NE(bytes, nullptr) << c.file_name;
      const std::vector<uint8_t> fresh(bytes, bytes + size);
      js_free(ctx, bytes);
      EXPECT_EQ(std::vector<uint8_t>(c.compiled.begin(), c.compiled.end()), fresh) << c.file_name;
    }
  });
}

TEST_F(CompiledScriptsTest, BytecodeThatCannotBeReadIsAnExceptionAndRunsNothing) {
  enter_js(host(), [&](JSContext* ctx) {
    const std::span<const uint8_t> whole = compiled_scripts::kPrelude;
    for (const std::span<const uint8_t> bytes : {whole.first(whole.size() / 2), whole.first(1)}) {
      auto result = evaluate_compiled(ctx, bytes);
      ASSERT_TRUE(result.has_value());
      EXPECT_TRUE(result->is_exception()) << bytes.size();
      handles::Value dropped = handles::take_exception(ctx);
    }
  });
  // The prelude did not run: eval is still there.
  EXPECT_EQ(eval_string("typeof eval"), "function");
}

class CompiledPreludeTest : public HostFixture {
 protected:
  void SetUp() override { start({}, 1); }
};

// The prelude's functions, read from bytecode, still print their text and
// name their file and line in a stack, as the parsed text's did.
TEST_F(CompiledPreludeTest, ItsFunctionsKeepTheirTextAndTheirPlaceInTheFile) {
  EXPECT_THAT(eval_string("String(Function)"), HasSubstr("throw new TypeError(label + \" is disabled"));
  EXPECT_THAT(eval_string("try { Function('1') } catch (e) { e.stack }"),
              HasSubstr(std::string(context::prelude::kPreludeFileName) + ":5:"));
}

}  // namespace
}  // namespace qel_js::host
