/*
 * Runs small scripts in a host and compares what the canvas classes recorded with cells written
 * out as text. `describe` turns a call list into that text, `cells` applies it to the object a
 * script evaluates to, and `recorded` first puts a new context in `c`. Other tests read answers
 * back as strings through `eval_string`, or pass the cells to `convert_calls` to check the
 * resulting ops. Within a test the globals persist from script to script, so a later step builds
 * on earlier ones unless it replaces `c`. The text measuring tests put plain arithmetic behind the
 * host's font callbacks, so expected widths can be worked out by hand.
 */
#include "qel_js/canvas/classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_js/canvas/convert.h"
#include "qel_js/test_support.h"
#include "qel_util/log.h"

namespace qel_js::canvas {
namespace {

// Keeps warnings as "target message" lines. Messages of other levels are accepted and dropped, so
// a test can assert on the number of lines without counting debug output.
class CapturingLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& record) override {
    if (record.level == qel_util::log::Level::Warn)
      lines.push_back(std::string(record.target) + " " + std::string(record.message));
  }
  std::vector<std::string> lines;
};

// Declared ahead because the two overloads call each other: a list cell holds cells, which may be
// lists again.
std::string describe(const CellList& cells);

// The notation keeps kinds apart that would otherwise look alike: text is quoted, so the number 7
// prints as 7 and the text as '7', and an absent value prints as _ while an empty list prints as
// [].
std::string describe(const Cell& c) {
  switch (c.kind()) {
    case CellKind::None: return "_";
    case CellKind::Boolean: return std::get<bool>(c.value) ? "true" : "false";
    // fmt prints a whole number without a fraction and a NaN as nan, which is why the expected
    // strings hold "3" and "nan".
    case CellKind::Number: return fmt::format("{}", *c.as_number());
    case CellKind::Text: return "'" + *c.as_text() + "'";
    case CellKind::List: return "[" + describe(**c.as_list()) + "]";
    case CellKind::PathData: return "path'" + *c.as_text() + "'";
    case CellKind::Animated: return fmt::format("av{}", std::get<AnimatedId>(c.value).id);
  }
  // Reached only by a kind the switch does not name. Leaving out a default lets a compiler that
  // checks enum switches point at a newly added kind.
  return "?";
}

std::string describe(const CellList& cells) {
  std::string out;
  for (const Cell& c : cells) out += (out.empty() ? "" : " ") + describe(c);
  return out;
}

// `makeContext()` gives a fresh context; `makeContext(w, h)` an offscreen
// one of that size.
JSValue make_context(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  // The handle drops its reference on return; the context keeps the object alive through the
  // reference `new_context` takes.
  handles::Value canvas(ctx, JS_NewObject(ctx));
  // A size needs both numbers, so a single argument still gives a plain context without clear
  // tracking.
  if (argc < 2) return new_context(ctx, canvas.get());
  double w = 0, h = 0;
  JS_ToFloat64(ctx, &w, argv[0]);
  JS_ToFloat64(ctx, &h, argv[1]);
  return new_context(ctx, canvas.get(), std::pair{w, h});
}

// Gives each test a host with the canvas constructors as globals and an empty context in `c`.
class CanvasRecording : public testing::HostFixture {
 protected:
  void SetUp() override {
    // Installed before the host starts, so that warnings logged during start-up are captured as
    // well.
    qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
    HostFixture::SetUp();
    host::enter_js(host(), [&](JSContext* ctx) {
      JSValue global = JS_GetGlobalObject(ctx);
      // JS_SetPropertyStr takes over the reference of the value it is given, so `global` is the
      // one value here that has to be freed.
      JS_SetPropertyStr(ctx, global, "makeContext", JS_NewCFunction(ctx, make_context, "makeContext", 2));
      JS_SetPropertyStr(ctx, global, "Path2D", path2d_value(ctx));
      JS_SetPropertyStr(ctx, global, "CanvasRenderingContext2D", context_value(ctx));
      JS_SetPropertyStr(ctx, global, "CanvasGradient", gradient_value(ctx));
      JS_FreeValue(ctx, global);
    });
    run("globalThis.c = makeContext();");
  }
  void TearDown() override {
    // The host goes first, while `logger` is still installed for anything logged on the way down.
    // The log setup holds a pointer to that member, so it is reset before the fixture is
    // destroyed.
    reset_host();
    qel_util::log::reset_for_testing();
  }

  // The cells recorded on the object that `source` evaluates to.
  std::string cells(const std::string& source) {
    // Differs from the empty string that an object with no recorded cells gives, so a wrong object
    // cannot pass as an empty recording.
    std::string out = "<not a canvas object>";
    with(source, [&](JSContext* ctx, JSValueConst v) {
      if (const CallList* list = call_list(ctx, v)) out = describe(list->cells);
    });
    return out;
  }

  // Records `source` on a fresh context `c` and gives its cells.
  std::string recorded(const std::string& source) {
    run("globalThis.c = makeContext();" + source);
    return cells("c");
  }

  CapturingLogger logger;
};

// In each expected string the first number of a call is its operation id and the rest are its
// operands. Missing operands are filled in and surplus ones dropped, so moveTo(1) gives "8 1 _"
// and the 'extra' of arc disappears. A setter records the same way as a method; setting
// shadowOffsetY to 4 after an x of 3 records both offsets, "36 3 4".
TEST_F(CanvasRecording, MethodsRecordTheirIdAndOperands) {
  // roundRect always ends in four radii here: [1, 2] becomes 1 2 1 2, [1, 2, 3] becomes 1 2 3 2,
  // and a missing list becomes four zeros, while null becomes four empty cells. drawImage puts a
  // source rectangle in a nested list, present with nine arguments; without a known size the last
  // two cells are nan. An `__av` id is cut to a whole number and not below zero: 7.9 gives av7, -3
  // gives av0.
  const struct {
    const char* script;
    const char* cells;
  } cases[] = {
      {"c.lineTo(1, 2)", "9 1 2"},
      {"c.moveTo(1)", "8 1 _"},
      {"c.arc(1, 2, 3, 4, 5)", "12 1 2 3 4 5 false"},
      {"c.arc(1, 2, 3, 4, 5, undefined)", "12 1 2 3 4 5 false"},
      {"c.arc(1, 2, 3, 4, 5, true, 'extra')", "12 1 2 3 4 5 true"},
      {"c.closePath(); c.beginPath()", "17 7"},
      {"c.resetTransform()", "6 1 0 0 1 0 0"},
      {"c.fillRect(0, 0, 'x', null)", "21 0 0 'x' _"},
      {"c.roundRect(0, 0, 10, 10, [1, 2])", "16 0 0 10 10 1 2 1 2"},
      {"c.roundRect(0, 0, 10, 10, [1, 2, 3])", "16 0 0 10 10 1 2 3 2"},
      {"c.roundRect(0, 0, 10, 10, 5)", "16 0 0 10 10 5 5 5 5"},
      {"c.roundRect(0, 0, 10, 10, [])", "16 0 0 10 10 0 0 0 0"},
      {"c.roundRect(0, 0, 10, 10)", "16 0 0 10 10 0 0 0 0"},
      {"c.roundRect(0, 0, 10, 10, [1, undefined])", "16 0 0 10 10 1 0 1 0"},
      {"c.roundRect(0, 0, 10, 10, null)", "16 0 0 10 10 _ _ _ _"},
      {"c.fill()", "18 _ 'nonzero'"},
      {"c.fill('evenodd')", "18 _ 'evenodd'"},
      {"c.fill(new Path2D())", "18 [] 'nonzero'"},
      {"c.clip(new Path2D('M0 0'), 'evenodd')", "20 [50 path'M0 0'] 'evenodd'"},
      {"c.stroke('x')", "19 _"},
      {"c.fillText('hi', 1, 2)", "40 'hi' 1 2 _"},
      {"c.strokeText(7, 1, 2, 30)", "41 '7' 1 2 30"},
      {"c.drawImage({url: 'a.png', size: {width: 4, height: 5}}, 1, 2)", "42 'a.png' _ 1 2 4 5"},
      {"c.drawImage('a.png', 1, 2)", "42 'a.png' _ 1 2 nan nan"},
      {"c.drawImage({url: 'a.png'}, 1, 2, 3, 4)", "42 'a.png' _ 1 2 3 4"},
      {"c.drawImage('a.png', 1, 2, 3, 4, 5, 6, 7, 8)", "42 'a.png' [1 2 3 4] 5 6 7 8"},
      {"c.lineWidth = 3", "26 3"},
      {"c.shadowOffsetX = 3; c.shadowOffsetY = 4", "36 3 0 36 3 4"},
      {"c.fillStyle = {__av: 7.9}", "24 av7"},
      {"c.fillStyle = {__av: -3}", "24 av0"},
      {"c.setLineDash([1, 'x', 2.5])", "30 [1 nan 2.5]"},
      {"c.setLineDash('1 2')", "30 []"},
      {"c.lineTo(Symbol(), [[1], 'a', true])", "9 _ [[1] 'a' true]"},
  };
  // A fresh context per case keeps state such as the shadow offsets from leaking into the next
  // row.
  for (const auto& c : cases) EXPECT_EQ(recorded(std::string(c.script) + ";"), c.cells) << c.script;
}

TEST_F(CanvasRecording, StateGettersGiveTheLastValueOrTheDefault) {
  EXPECT_EQ(eval_string("[c.lineWidth, c.font, c.fillStyle, c.shadowOffsetY, c.miterLimit, c.shadowColor].join()"),
            "1,10px sans-serif,#000,0,10,rgba(0,0,0,0)");
  // The getter returns the assigned text unchanged, even though it names no line cap; the setter
  // does not validate it.
  EXPECT_EQ(eval_string("c.lineCap = 'no cap'; c.lineCap"), "no cap");
  // Restoring also rewinds what the getters see: the 5 set after save() is gone and the default 1
  // is back.
  EXPECT_EQ(eval_string("c.save(); c.lineWidth = 5; c.restore(); c.lineWidth"), "1");
  EXPECT_EQ(eval_string("Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'font').enumerable"),
            "false");
  // Getters never throw; setters and the recorder refuse a foreign this.
  EXPECT_EQ(eval_string("Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'lineWidth')"
                        ".get.call({})"),
            "1");
  for (const char* call : {"Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'lineWidth')"
                           ".set.call({}, 2)",
                           "c.lineTo.call({}, 1, 2)", "c.save.call(1)", "c.fill.call(null)"}) {
    // The script's result is the value of its last statement, so a call that fails to throw shows
    // up as 'no error' in the comparison.
    EXPECT_EQ(eval_string(std::string("try { ") + call + "; 'no error' } catch (e) { e.constructor.name + ': ' + e.message }"),
              "TypeError: not a canvas context or path")
        << call;
  }
  // These two tolerate a foreign `this`, unlike save() above: restore does nothing and getLineDash
  // answers an empty array.
  EXPECT_EQ(eval_string("c.restore.call({}); c.getLineDash.call({}).length"), "0");
}

TEST_F(CanvasRecording, SaveAndRestoreCoverTheDashList) {
  // With nothing saved, restore() records no cell at all.
  EXPECT_EQ(recorded("c.restore();"), "");
  // A list of odd length reads back doubled, three entries as six. The next check relies on this
  // list still being set on the same `c`.
  EXPECT_EQ(eval_string("c.setLineDash([1, 2, 3]); c.getLineDash().join()"), "1,2,3,1,2,3");
  EXPECT_EQ(eval_string("c.save(); c.setLineDash([4]); c.restore(); c.getLineDash().join()"), "1,2,3,1,2,3");
}

TEST_F(CanvasRecording, ExportedClassesAndLengths) {
  for (const char* cls : {"CanvasRenderingContext2D", "CanvasGradient"}) {
    // Calling with and without `new` must fail with the same message; contexts and gradients come
    // from other calls, not from their constructors.
    for (const char* how : {"new ", ""}) {
      EXPECT_EQ(eval_string(std::string("try { ") + how + cls + "(); 'made' } catch (e) { e.message }"),
                "Illegal constructor")
          << how << cls;
    }
  }
  EXPECT_EQ(eval_string("[c.moveTo.length, c.closePath.length, c.ellipse.length, c.drawImage.length, "
                        "Path2D.length, c.roundRect.length].join()"),
            "2,0,8,9,1,5");
  EXPECT_EQ(eval_string("Object.getPrototypeOf(c) === CanvasRenderingContext2D.prototype && "
                        "c.createLinearGradient(0, 0, 1, 1) instanceof CanvasGradient && new Path2D() instanceof Path2D"),
            "true");
  // Path objects have path steps and addPath but no drawing methods.
  EXPECT_EQ(eval_string("typeof new Path2D().fill + typeof new Path2D().addPath"), "undefinedfunction");
}

TEST_F(CanvasRecording, PathsAndGradientsAreRecordedAsCopies) {
  EXPECT_EQ(cells("new Path2D('M 1 2')"), "50 path'M 1 2'");
  EXPECT_EQ(cells("new Path2D(5)"), "");
  // `q` starts with a copy of p's one moveTo and addPath appends the same cells again, hence "8 1
  // 2" twice. The second argument of addPath leaves no trace.
  run("globalThis.p = new Path2D(); p.moveTo(1, 2); globalThis.q = new Path2D(p); q.addPath(p, 'ignored');");
  EXPECT_EQ(cells("q"), "8 1 2 8 1 2");
  // A missing gradient number is recorded as nan, not as an empty cell. The trailing list holds
  // the colour stops.
  EXPECT_EQ(cells("c.createLinearGradient(1, 2, 3)"), "0 1 2 3 nan []");
  EXPECT_EQ(cells("c.createConicGradient(1, 2, 3)"), "2 1 2 3 []");
  // Assigning a gradient records its stops as they are at that moment: the stop added later
  // appears in the second assignment but not in the first. That stop also shows that a bad offset
  // becomes nan and a throwing toString becomes empty text, without an exception reaching the
  // script.
  EXPECT_EQ(recorded("const g = c.createLinearGradient(0, 0, 1, 1); g.addColorStop(0, 'red');"
                     "c.fillStyle = g; g.addColorStop('x', {toString() { throw 1 }}); c.fillStyle = g;"),
            "24 [0 0 0 1 1 [0 'red']] 24 [0 0 0 1 1 [0 'red' nan '']]");
}

// Each refused array leaves an empty cell while its call is still recorded. Two refusals in one
// lineTo give one warning, and the following moveTo records its small arrays as usual.
TEST_F(CanvasRecording, TheArrayBudgetDropsHugeArraysWithOneWarning) {
  EXPECT_EQ(recorded("const big = new Array(2000000).fill(1); c.lineTo(big, big); c.moveTo([], [1]);"),
            "9 _ _ 8 [] [1]");
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0], "qel_js::canvas canvas: an array of 2000000 items was ignored (more than 1048576 in all)");
}

// The tenth level is replaced by an empty cell; the nine lists around it and the other operand
// stay.
TEST_F(CanvasRecording, ArraysNestAtMostNineDeep) {
  EXPECT_EQ(recorded("c.lineTo([[[[[[[[[1]]]]]]]]], 0);"), "9 [[[[[[[[[1]]]]]]]]] 0");
  EXPECT_EQ(recorded("c.lineTo([[[[[[[[[[1]]]]]]]]]], 0);"), "9 [[[[[[[[[_]]]]]]]]] 0");
}

// Clearing the whole 100 by 50 surface hides the earlier fillRect, so its cells can go, but state
// that affects later drawing must survive. Of two lineWidth settings the last remains, and a path
// begun before the clear keeps its moveTo, "8 1 1", without the beginPath.
TEST_F(CanvasRecording, FullClearOfAnOffscreenContextKeepsOnlyWhatStillApplies) {
  const struct {
    const char* before;
    const char* kept;
  } cases[] = {
      {"", "24 'red'"},
      {"c.beginPath(); c.moveTo(1, 1);", "24 'red' 8 1 1"},
      {"c.lineWidth = 2; c.lineWidth = 4;", "24 'red' 26 4"},
      {"c.lineCap = 5;", "24 'red' 27 5"},
      {"c.globalCompositeOperation = 'Multiply';", "24 'red'"},
  };
  for (const auto& c : cases) {
    run("globalThis.c = makeContext(100, 50);");
    run(std::string("c.fillStyle = 'red';") + c.before + "c.fillRect(0, 0, 10, 10); c.clearRect(0, 0, 100, 50);");
    EXPECT_EQ(cells("c"), c.kept) << c.before;
  }
  // After any of these the clear must not discard the drawing. A translate undone by its opposite
  // still counts, although the two cancel out.
  const char* kept_all[] = {
      "c.save();", "c.clip();", "c.translate(1, 0);", "c.translate(1, 0); c.translate(-1, 0);",
      "c.lineWidth = {__av: 3};",
  };
  for (const char* before : kept_all) {
    run("globalThis.c = makeContext(100, 50);");
    run(std::string(before) + "c.fillRect(0, 0, 10, 10); c.clearRect(0, 0, 100, 50);");
    EXPECT_NE(cells("c").find("21 0 0 10 10"), std::string::npos) << before;
  }
  // Negative sizes extend up and to the left: from (100, 50) a height of -49 reaches y = 1 and
  // leaves the top row uncovered, so nothing is dropped. A height of -50 covers it all, and a
  // balanced save and restore does not stand in the way.
  run("globalThis.c = makeContext(100, 50); c.fillRect(0, 0, 1, 1); c.clearRect(100, 50, -100, -49);");
  EXPECT_EQ(cells("c"), "21 0 0 1 1 23 100 50 -100 -49");
  run("globalThis.c = makeContext(100, 50); c.save(); c.restore(); c.fillRect(0, 0, 1, 1); c.clearRect(100, 50, -100, -50);");
  EXPECT_EQ(cells("c"), "");
  // A context that is not offscreen keeps everything.
  EXPECT_EQ(recorded("c.fillRect(0, 0, 1, 1); c.clearRect(0, 0, 1e9, 1e9);"), "21 0 0 1 1 23 0 0 1000000000 1000000000");
}

TEST_F(CanvasRecording, RecordedCallsConvertIntoTheDrawing) {
  run("globalThis.c = makeContext(); const p = new Path2D('M0 0 L10 0'); c.fillStyle = 'currentColor';"
      "c.lineCap = 'Round'; c.miterLimit = 0.5; c.setLineDash([1, -2]); c.fill(p, 'evenodd');"
      "c.translate({__av: 12}, 0);");
  // An ASSERT inside this lambda leaves the lambda and not the test, so the second half below
  // still runs.
  with("c", [&](JSContext* ctx, JSValueConst v) {
    const CallList* list = call_list(ctx, v);
    ASSERT_NE(list, nullptr);
    auto out = convert_calls(list->cells, list->cells.size());
    ASSERT_TRUE(out);
    // Six calls were recorded on `c` but five ops come out, so recording a call does not guarantee
    // an op.
    ASSERT_EQ(out->ops.size(), 5u);
    EXPECT_EQ(out->ops[0].paint.value, 0x000000FFu);
    EXPECT_EQ(out->view_paints.size(), 1u);
    EXPECT_EQ(out->ops[1].rule, 0);
    EXPECT_EQ(out->ops[2].values[0], 1.0f);
    EXPECT_EQ(out->ops[3].kind, qel_core::paint::OpKind::Fill);
    EXPECT_EQ(out->ops[3].rule, 1);
    EXPECT_EQ(static_cast<const qel_core::paint::CanvasPath*>(out->ops[3].payload.get())->elements.size(), 2u);
    // An animated operand is found in two steps: the op's slot 0 gives an index into `out->slots`,
    // and the entry there carries the id 12.
    EXPECT_EQ(out->ops[4].slots.slot(0), 0u);
    EXPECT_EQ(out->slots.at(0).bits, 12u);
  });
  // A path holding a copy of a context's beginPath.
  run("globalThis.d = makeContext(); d.beginPath(); globalThis.bad = new Path2D(d); d.fill(bad);");
  with("d", [&](JSContext* ctx, JSValueConst v) {
    const CallList* list = call_list(ctx, v);
    auto out = convert_calls(list->cells, list->cells.size());
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), "qel canvas: operation 7 does not belong here");
  });
}

// The state defaults and dash lists, against what a browser's canvas
// answered for the same calls (testdata/record.py). The
// browser writes colours back in its own form and has no
// fontVariantNumeric; here a getter gives the default text as it stands.
TEST_F(CanvasRecording, StateDefaultsAndDashesMatchTheRecordedBrowser) {
  const testing::RecordedRun run =
      testing::read_recorded_run(QEL_SOURCE_DIR "/src/qel_js/canvas/testdata/state_defaults");
  // Without these checks, a missing recording could compare empty with empty and pass.
  ASSERT_FALSE(run.fixture.empty());
  ASSERT_FALSE(run.expected.empty());
  std::string expected = run.expected;
  const std::pair<const char*, const char*> differences[] = {
      {"shadowColor rgba(0, 0, 0, 0)", "shadowColor rgba(0,0,0,0)"},
      {"fontVariantNumeric undefined", "fontVariantNumeric normal"},
      {"fillStyle #000000", "fillStyle #000"},
      {"strokeStyle #000000", "strokeStyle #000"},
  };
  for (const auto& [theirs, ours] : differences) {
    const auto at = expected.find(theirs);
    // Each known difference must still occur in the recording, so an entry that no longer applies
    // fails here instead of lingering unnoticed.
    ASSERT_NE(at, std::string::npos) << theirs;
    expected.replace(at, std::string_view(theirs).size(), ours);
  }
  EXPECT_EQ(eval_string(run.fixture), expected);
}

// Hit tests of a table of drawings and points, against what a browser's
// canvas answered for the same calls (testdata/record.py).
TEST_F(CanvasRecording, PointTestsMatchTheRecordedBrowser) {
  const testing::RecordedRun run =
      testing::read_recorded_run(QEL_SOURCE_DIR "/src/qel_js/canvas/testdata/hit_tests");
  ASSERT_FALSE(run.fixture.empty());
  ASSERT_FALSE(run.expected.empty());
  // The braces keep the fixture's const and let names out of the global scope.
  EXPECT_EQ(eval_string("{ globalThis.c = makeContext(); " + run.fixture + " }"), run.expected);
}

// Replaces font measuring with formulas: the width is bytes times size divided by 2, ascent and
// descent are 0.75 and 0.25 of the size. The callbacks also log their use, so tests can check
// which font was asked for and how often.
class CanvasTextMetrics : public CanvasRecording {
 protected:
  void SetUp() override {
    // The base class creates the host, so the callbacks can be set only after it. They capture
    // this fixture and are called while the host lives, which TearDown ends before the members go.
    CanvasRecording::SetUp();
    host().shared->canvas_text.width = [this](const qel_core::paint::CanvasFont& f, std::string_view text) {
      fonts.push_back(f);
      return static_cast<float>(text.size()) * f.size / 2;
    };
    host().shared->canvas_text.metrics = [this](const qel_core::paint::CanvasFont& f, std::string_view) {
      ++metrics_calls;
      return std::pair{f.size * 0.75f, f.size * 0.25f};
    };
  }
  std::vector<qel_core::paint::CanvasFont> fonts;
  int metrics_calls = 0;
};

TEST_F(CanvasTextMetrics, MeasuresInTheContextsFont) {
  // Four characters at size 20 give 4 * 20 / 2 = 40.
  EXPECT_EQ(eval_string("c.font = 'bold 20px serif'; c.measureText('abcd').width"), "40");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].weight, 700);
  EXPECT_EQ(fonts[0].size, 20);
  ASSERT_TRUE(fonts[0].family);
  EXPECT_EQ(*fonts[0].family, "serif");
  // Text that is not a font measures with size 10 and weight 400, not with the bold 20px set
  // before: 2 * 10 / 2 = 10.
  EXPECT_EQ(eval_string("c.font = 'enormous'; c.measureText('ab').width"), "10");
  EXPECT_EQ(fonts.back().size, 10);
  EXPECT_EQ(fonts.back().weight, 400);
  EXPECT_EQ(eval_string("c.font = 'small-caps 10px serif'; c.fontVariantNumeric = 'tabular-nums'; c.measureText('').width"),
            "0");
  EXPECT_EQ(fonts.back().variant, 9);
  // A foreign `this` does not throw but measures in a 10px font, so one character is 5 wide.
  EXPECT_EQ(eval_string("c.measureText.call({}, 'x').width"), "5");
  EXPECT_EQ(fonts.back().size, 10);
  EXPECT_EQ(eval_string("c.measureText().width"), "45");  // "undefined"
}

TEST_F(CanvasTextMetrics, FontBoxIsAskedOnceAndOnlyWhenRead) {
  EXPECT_EQ(eval_string("globalThis.m = c.measureText('x'); 0"), "0");
  EXPECT_EQ(metrics_calls, 0);
  // Three reads at size 10 share one callback call, as the answer is kept on the metrics object
  // for both properties.
  EXPECT_EQ(eval_string("[m.fontBoundingBoxAscent, m.fontBoundingBoxDescent, m.fontBoundingBoxAscent].join()"),
            "7.5,2.5,7.5");
  EXPECT_EQ(metrics_calls, 1);
  EXPECT_EQ(eval_string("Object.getOwnPropertyDescriptor(Object.getPrototypeOf(m), 'fontBoundingBoxAscent')"
                        ".get.call({})"),
            "undefined");
}

// The hit tests answer from the calls recorded so far, in canvas space,
// and record nothing themselves.
TEST_F(CanvasRecording, PointTestsAnswerFromTheRecordedCalls) {
  // A path that records without complaint but cannot be converted, for the cases where a hit test
  // has to answer false instead of throwing.
  run("globalThis.bad = (() => { const d = makeContext(); d.beginPath(); return new Path2D(d); })();");
  // Edges count as inside, so x = 10 hits and 10.01 misses. Point (15, 15) lies in both nested
  // rectangles, which nonzero counts as inside and evenodd as outside; 'EvenOdd' is not recognised
  // and acts as nonzero. The current path keeps the transform it was built under, while a Path2D
  // uses the one in force at the test. With width 2 a round cap reaches 1 past the end, to x = 11;
  // the default width 1 reaches 0.5 to each side.
  const struct {
    const char* script;
    const char* answer;
  } cases[] = {
      {"c.rect(0, 0, 10, 10); [c.isPointInPath(5, 5), c.isPointInPath(10, 5), c.isPointInPath(10.01, 5)]",
       "true,true,false"},
      {"c.rect(0, 0, 30, 30); c.rect(10, 10, 10, 10); [c.isPointInPath(15, 15), c.isPointInPath(15, 15, 'evenodd'),"
       " c.isPointInPath(15, 15, 'EvenOdd')]",
       "true,false,true"},
      {"c.translate(100, 0); c.rect(0, 0, 10, 10); [c.isPointInPath(105, 5), c.isPointInPath(5, 5)]", "true,false"},
      {"c.translate(100, 0); const p = new Path2D(); p.rect(0, 0, 10, 10); c.resetTransform();"
       " [c.isPointInPath(p, 5, 5), c.isPointInPath(p, 105, 5)]",
       "true,false"},
      {"c.lineWidth = 2; c.moveTo(0, 0); c.lineTo(10, 0); const butt = c.isPointInStroke(11, 0);"
       " c.lineCap = 'round'; [butt, c.isPointInStroke(11, 0), c.isPointInStroke(5, 1)]",
       "false,true,true"},
      {"const p = new Path2D('M0 0 L10 0'); [c.isPointInStroke(p, 5, 0.5), c.isPointInStroke(p, 5, 0.6)]",
       "true,false"},
      {"c.rect(0, 0, 10, 10); [c.isPointInPath(NaN, 5), c.isPointInPath({valueOf() { throw 1; }}, 5)]",
       "false,false"},
      {"c.rect(0, 0, 10, 10); c.fill(bad); c.isPointInPath(5, 5)", "false"},
      {"c.rect(0, 0, 10, 10); c.isPointInPath(bad, 5, 5)", "false"},
      {"try { CanvasRenderingContext2D.prototype.isPointInStroke.call({}, 1, 1) } catch (e) { e.message }",
       "not a canvas context or path"},
  };
  for (const auto& c : cases) {
    run("globalThis.c = makeContext();");
    // The block lets several cases declare their own `const p`, and its last expression is still
    // the script's result.
    EXPECT_EQ(eval_string(std::string("{ ") + c.script + " }"), c.answer) << c.script;
  }
  EXPECT_EQ(recorded("c.rect(0, 0, 10, 10); c.isPointInPath(5, 5); c.isPointInStroke(1, 1);"), "15 0 0 10 10");
}

}  // namespace
}  // namespace qel_js::canvas
