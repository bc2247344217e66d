// The engine's regular expression search as this build compiles it
// (cmake/quickjs/libregexp-search.patch): a pattern that starts with a
// non-multiline `^` is tried at its start index only, and one that starts
// with a literal character is tried only where that character is. The
// results must be those of the plain search; the work is read through the
// engine's interrupt handler, which the matcher calls once every 10,000
// steps, so a search that walks a megabyte position by position calls it
// about two hundred times and one that does not never calls it.
#include <string>

#include <gtest/gtest.h>

#include "quickjs.h"

namespace {

class RegexpSearch : public ::testing::Test {
 protected:
  RegexpSearch() : runtime_(JS_NewRuntime()), context_(JS_NewContext(runtime_)) {
    JS_SetInterruptHandler(
        runtime_,
        [](JSRuntime*, void* opaque) {
          ++*static_cast<int*>(opaque);
          return 0;
        },
        &polls_);
  }
  ~RegexpSearch() override {
    JS_FreeContext(context_);
    JS_FreeRuntime(runtime_);
  }

  // String(result) of the script, or the exception's text.
  std::string eval(const std::string& source) {
    JSValue value = JS_Eval(context_, source.c_str(), source.size(), "<test>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(value)) value = JS_GetException(context_);
    const char* text = JS_ToCString(context_, value);
    std::string result = text ? text : "<no string>";
    JS_FreeCString(context_, text);
    JS_FreeValue(context_, value);
    return result;
  }

  // The interrupt handler's calls while `source` runs; `source` is run
  // after `setup`, whose own calls are not counted.
  int polls_during(const std::string& setup, const std::string& source) {
    EXPECT_EQ(eval(setup), "undefined");
    polls_ = 0;
    EXPECT_EQ(eval(source), "null") << source;
    return polls_;
  }

  JSRuntime* runtime_;
  JSContext* context_;
  int polls_ = 0;
};

// Each case: a script and what it gives. `r(re, s, at)` sets the pattern's
// lastIndex to `at`, runs exec and writes the match's index, its text and
// its groups (`-` for an undefined group), or `null`; a code unit past
// ASCII is written as \uXXXX.
TEST_F(RegexpSearch, MatchesAsThePlainSearchDoes) {
  ASSERT_EQ(eval(R"(
    const units = (g) => g.replace(/[^ -~]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
    globalThis.r = (re, s, at = 0) => {
      re.lastIndex = at;
      const m = re.exec(s);
      return m ? [m.index, ...m.map((g) => (g === undefined ? "-" : units(g)))].join("|") : "null";
    }; undefined)"),
            "undefined");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      // Anchored at the start: only index 0 can match.
      {R"(r(/^a/, "abc"))", "0|a"},
      {R"(r(/^a/, "bac"))", "null"},
      {R"(r(/^a/, ""))", "null"},
      {R"(r(/^$/, ""))", "0|"},
      {R"(r(/^ {0,3}-/, "  - item"))", "0|  -"},
      {R"(r(/^ {0,3}-/, "x\n  -"))", "null"},
      {R"(r(/^(?:a|c)(d)?/, "cd"))", "0|cd|d"},
      {R"(r(/^(?:a|c)/, "bc"))", "null"},
      {R"(r(/^A/i, "abc"))", "0|a"},
      {R"(r(/^\u{1F600}/u, "\u{1F600}x"))", R"(0|\ud83d\ude00)"},
      // A global or sticky search from a later index: `^` fails there.
      {R"(r(/^a/g, "aa", 1))", "null"},
      {R"(r(/^a/y, "aa", 1))", "null"},
      {R"(r(/^a/y, "aa", 0))", "0|a"},
      {R"("a a".replace(/^a/g, "b"))", "b a"},
      {R"("aXa".match(/^a/g).join())", "a"},
      {R"("ab".split(/^a/).join())", ",b"},
      {R"("aaa".replace(/^/g, "x"))", "xaaa"},
      {R"([..."ab".matchAll(/^a?/g)].length)", "1"},
      // Not anchored at the start of the text: still searched.
      {R"(r(/^a/m, "b\na"))", "2|a"},
      {R"(r(/(?:^a)|b/, "cb"))", "1|b"},
      {R"(r(/^a|b/, "cb"))", "1|b"},
      {R"(r(/(^a)/, "ba"))", "null"},
      {R"(r(/(?=b)^/, "b"))", "0|"},
      // A literal first character: the search skips to it.
      {R"(r(/ab/, "aaab"))", "2|ab"},
      {R"(r(/a(b)?c/, "abxac"))", "3|ac|-"},
      {R"(r(/x/, "abc"))", "null"},
      {R"(r(/c/, "abc"))", "2|c"},
      {R"(r(/a/g, "aaxa", 2))", "3|a"},
      {R"(r(/a/g, "aa", 2))", "null"},
      {R"(r(/a/y, "ba", 1))", "1|a"},
      {R"(r(/a/y, "bba", 1))", "null"},
      {R"(r(/a/i, "xA"))", "1|A"},
      {R"(r(/\u0101b/, "\u0100\u0101\u0101b"))", R"(2|\u0101b)"},
      {R"(r(/\u0101/, "abc"))", "null"},
      {R"(r(/\xff/, "a\xff"))", R"(1|\u00ff)"},
      {R"(r(/b/u, "\u{1F600}b"))", "2|b"},
      {R"(r(/\uDC00/u, "\uD800\uDC00\uDC00"))", R"(2|\udc00)"},
      {R"(r(/\uDC00/, "\uD800\uDC00"))", R"(1|\udc00)"},
      {R"("a1b2a3".replace(/a(\d)/g, "<$1>"))", "<1>b2<3>"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// A failing search over a megabyte: the anchored patterns and the literal
// first character do no work per position; the searches that must look at
// every position still do, which shows the count is the matcher's.
TEST_F(RegexpSearch, ANonMatchingAnchoredOrLiteralSearchDoesNotWalkTheText) {
  const std::string text = R"(globalThis.s = "b".repeat(1 << 20) + "\n"; globalThis.w = "\u0100".repeat(1 << 20); undefined)";
  struct Case {
    const char* search;
    bool walks;
  };
  const Case cases[] = {
      {"/^a/.exec(s)", false},
      {"/^ {0,3}-/.exec(s)", false},
      {"/^(?:a|c)/.exec(s)", false},
      {"/^a/.exec(w)", false},
      {"/a/.exec(s)", false},
      {"/ab/.exec(w)", false},
      {"/^a/m.exec(s)", true},
      {"/^a|^c/.exec(s)", true},
      {"/[ac]/.exec(s)", true},
  };
  for (const Case& c : cases) {
    const int polls = polls_during(text, c.search);
    if (c.walks)
      EXPECT_GT(polls, 50) << c.search;
    else
      EXPECT_EQ(polls, 0) << c.search;
  }
}

}  // namespace
