// The engine's regular expression search as this build compiles it
// (cmake/quickjs/libregexp-search.patch): a pattern whose every path meets
// a non-multiline `^` before it reads a character (through groups,
// alternatives and lookbehinds) is tried at its start index only, one whose
// paths meet a multiline `^` only at the line starts, and one that starts
// with a literal character only where that character is. The results must
// be those of the plain search; the work is read through the engine's
// interrupt handler, which the matcher calls once every 10,000 steps, so a
// search that walks a megabyte position by position calls it about two
// hundred times and one that does not never calls it.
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

// The match helpers of the tables below. `r(re, s, at)` sets the
// pattern's lastIndex to `at`, runs exec and writes the match's index, its
// text and its groups (`-` for an undefined group), or `null`; a code unit
// past ASCII is written as \uXXXX. `a` writes the same, then `@` and the
// pattern's lastIndex after the exec.
constexpr const char* kMatchHelpers = R"(
    const units = (g) => g.replace(/[^ -~]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
    globalThis.r = (re, s, at = 0) => {
      re.lastIndex = at;
      const m = re.exec(s);
      return m ? [m.index, ...m.map((g) => (g === undefined ? "-" : units(g)))].join("|") : "null";
    };
    globalThis.a = (re, s, at = 0) => r(re, s, at) + "@" + re.lastIndex; undefined)";

// Each case: a script and what it gives.
TEST_F(RegexpSearch, MatchesAsThePlainSearchDoes) {
  ASSERT_EQ(eval(kMatchHelpers), "undefined");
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
      // Anchored at line starts, through a group, or not at all.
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

// Patterns anchored through a capture, a group, an alternation or a
// lookbehind, with the global, sticky, multiline and unicode flags and
// surrogate pairs, written by `a`. The expected results are node 20's for
// the same lines.
TEST_F(RegexpSearch, AnchoredPatternsMatchAsNodeDoes) {
  ASSERT_EQ(eval(kMatchHelpers), "undefined");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {R"(a(/(^a)/, "abc"))", R"(0|a|a@0)"},
      {R"(a(/(^a)/, "ba"))", R"(null@0)"},
      {R"(a(/(^a)/g, "aa", 1))", R"(null@0)"},
      {R"(a(/(^a)/y, "aa", 1))", R"(null@0)"},
      {R"(a(/^a|^c/, "cab"))", R"(0|c@0)"},
      {R"(a(/^a|^c/, "bca"))", R"(null@0)"},
      {R"(a(/^a|^c/g, "ca", 1))", R"(null@0)"},
      {R"(a(/^a|^c/i, "C"))", R"(0|C@0)"},
      {R"(a(/(?:^a|^c)/, "ca"))", R"(0|c@0)"},
      {R"(a(/(?:^a|^c)d/, "cd"))", R"(0|cd@0)"},
      {R"(a(/(?:^a|^c)/, "xa"))", R"(null@0)"},
      {R"(a(/(?<x>^a)|^c/, "ca"))", R"(0|c|-@0)"},
      {R"(a(/(^a)|(^b)/, "b"))", R"(0|b|-|b@0)"},
      {R"(a(/^(a)|^(b)\1/, "b"))", R"(0|b|-|b@0)"},
      {R"(a(/(^a)\1/, "aa"))", R"(0|aa|a@0)"},
      {R"(a(/(?:^a|^b)+/, "ab"))", R"(0|a@0)"},
      {R"(a(/(?<=x)^a/, "xa"))", R"(null@0)"},
      {R"(a(/(?<!x)^a/, "ab"))", R"(0|a@0)"},
      {R"(a(/(?<=^)a/, "a"))", R"(0|a@0)"},
      {R"(a(/(?=^)a/, "ba"))", R"(null@0)"},
      {R"(a(/\b^a/, "ab"))", R"(0|a@0)"},
      {R"(a(/^a|b/, "cb"))", R"(1|b@0)"},
      {R"(a(/(?:^a)?b/, "cb"))", R"(1|b@0)"},
      {R"(a(/(?:^a)*b/, "cb"))", R"(1|b@0)"},
      {R"(a(/(?:^|x)a/, "bxa"))", R"(1|xa@0)"},
      {R"(a(/^a|^c/m, "b\nca"))", R"(2|c@0)"},
      {R"(a(/^a|^c/m, "b\rc"))", R"(2|c@0)"},
      {R"(a(/(?:^a|^c)/gm, "x\na\nc", 2))", R"(2|a@3)"},
      {R"(a(/(?:^a|^c)/gm, "x\na\nc", 3))", R"(4|c@5)"},
      {R"(a(/(?:^a|^c)/ym, "x\na", 2))", R"(2|a@3)"},
      {R"(a(/(?:^a|^c)/ym, "x\na", 1))", R"(null@0)"},
      {R"(a(/(^a)|(^b)/m, "x\nb"))", R"(2|b|-|b@0)"},
      {R"(a(/(?:(^a)|(^b))c/m, "x\nbc\nac"))", R"(2|bc|-|b@0)"},
      {R"(a(/^a(?=b)|^c/m, "ac\nab"))", R"(3|a@0)"},
      {R"(a(/^a$|^b$/m, "x\nb\n"))", R"(2|b@0)"},
      {R"(a(/(?:^|\n)a/, "b\na"))", R"(1|\u000aa@0)"},
      {R"(a(/(?<=x)^a/m, "xa\na"))", R"(null@0)"},
      {R"(a(/(?<=\n)^a/m, "b\na"))", R"(2|a@0)"},
      {R"(a(/(?<!x)^a/m, "xa\na"))", R"(3|a@0)"},
      {R"(a(/(?<=b)^/m, "ab\n"))", R"(null@0)"},
      {R"(a(/\b^a/m, "x\na"))", R"(2|a@0)"},
      {R"(a(/^c/m, "ab\u2028cd"))", R"(3|c@0)"},
      {R"(a(/^c/m, "ab\u2029cd"))", R"(3|c@0)"},
      {R"(a(/^c/m, "ab\r\ncd"))", R"(4|c@0)"},
      {R"(a(/(^.)/m, "ab\u2028cd", 1))", R"(0|a|a@1)"},
      {R"(a(/^$/m, "a\n"))", R"(2|@0)"},
      {R"(a(/^$/gm, "a\n", 1))", R"(2|@2)"},
      {R"(a(/^/gm, "ab", 1))", R"(null@0)"},
      {R"(a(/$^/m, "a\n\nb"))", R"(2|@0)"},
      {R"(a(/^\s*$/m, "a\n  \nb"))", R"(2|  @0)"},
      {R"(a(/^\u{1F600}|^b/u, "\u{1F600}"))", R"(0|\ud83d\ude00@0)"},
      {R"(a(/(^\uD83D)/u, "\uD83D\uDE00"))", R"(null@0)"},
      {R"(a(/(^\uD83D)/, "\uD83D\uDE00"))", R"(0|\ud83d|\ud83d@0)"},
      {R"(a(/^\u{1F600}/mu, "a\n\u{1F600}"))", R"(2|\ud83d\ude00@0)"},
      {R"(a(/^./mu, "\u{1F600}\n\u{1F601}", 1))", R"(0|\ud83d\ude00@1)"},
      {R"(a(/^./gmu, "\u{1F600}\n\u{1F601}", 1))", R"(0|\ud83d\ude00@2)"},
      {R"(a(/^./gm, "\u{1F600}\n\u{1F601}", 1))", R"(3|\ud83d@4)"},
      {R"(a(/^./gu, "\u{1F600}x", 1))", R"(0|\ud83d\ude00@2)"},
      {R"(a(/^\uDE00/mu, "\uD83D\uDE00\n\uDE00"))", R"(3|\ude00@0)"},
      {R"(a(/^\uDE00/m, "\uD83D\n\uDE00"))", R"(2|\ude00@0)"},
      {R"(a(/(?<=\u{1F600})^x/mu, "\u{1F600}\nx"))", R"(null@0)"},
      {R"(a(/(?<=\n)^\u{1F600}|^b/gmu, "b\n\u{1F600}", 1))", R"(2|\ud83d\ude00@4)"},
      {R"(JSON.stringify("a\nb\nc".replace(/^|(?:^x)/gm, "-")))", R"("-a\n-b\n-c")"},
      {R"("a\nb".match(/(?:^a|^b)/gm).join())", R"(a,b)"},
      {R"(JSON.stringify("a\nb".split(/(?:^)/m)))", R"(["a\n","b"])"},
      {R"([..."ab\nab".matchAll(/(^a)|^b/gm)].map((m) => m.index).join())", R"(0,3)"},
      {R"js(a(new RegExp("(?:\\b|\\B)".repeat(12) + "^a"), "ab"))js", R"(0|a@0)"},
      {R"js(a(new RegExp("(?:\\b|x)".repeat(5000) + "^a", "m"), "b\na"))js", R"(2|a@0)"},
      {R"(a(new RegExp(Array.from({ length: 300 }, (_, i) => "^k" + i).join("|") + "|^a", "g"), "a"))", R"(0|a@1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// A failing search over a megabyte: the anchored patterns and the literal
// first character do no work per position (a multiline one is tried at the
// two line starts only); the searches that must look at every position
// still do, which shows the count is the matcher's.
TEST_F(RegexpSearch, ANonMatchingAnchoredOrLiteralSearchDoesNotWalkTheText) {
  const std::string text = R"(globalThis.s = "b".repeat(1 << 20) + "\n"; globalThis.w = "\u0100".repeat(1 << 20);)"
                           R"(globalThis.many = new RegExp(Array.from({ length: 300 }, (_, i) => "^k" + i).join("|")); undefined)";
  struct Case {
    const char* search;
    bool walks;
  };
  const Case cases[] = {
      {"/^a/.exec(s)", false},
      {"/^ {0,3}-/.exec(s)", false},
      {"/^(?:a|c)/.exec(s)", false},
      {"/^a/.exec(w)", false},
      {"/(^a)/.exec(s)", false},
      {"/^a|^c/.exec(s)", false},
      {"/(?:^a|^c)/.exec(s)", false},
      {"/(?<=x)^a/.exec(s)", false},
      {"/(?<!x)(?:(^a)|\\b^c)/.exec(w)", false},
      {"many.exec(s)", false},
      {"/a/.exec(s)", false},
      {"/ab/.exec(w)", false},
      {"/^a/m.exec(s)", false},
      {"/^a|^c/m.exec(s)", false},
      {"/(?<=x)^a/m.exec(w)", false},
      {"/^a|c/.exec(s)", true},
      {"/(?:^a)?c/.exec(s)", true},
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
