/*
 * Runs script snippets that call the methods of one view node and checks what those calls leave in
 * the operation queue, or which error they raise. The fixture makes the node once per test;
 * `queued` empties the queue, runs a snippet and hands back the operations it added, keeping the
 * snippet's outcome in `last`. Tests of methods that answer promises use `expect_rejected`, which
 * reads the outcome from a global the rejection handler fills. Expected operations name node 2,
 * the id of the fixture's element, so a set-up that made another node first would break the
 * comparisons.
 */
#include "qel_js/dom/node_methods.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qel_js/context/handles.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/protocol/command.h"
#include "qel_js/protocol/values.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;

class NodeMethodsTest : public testing::DomFixture {
 protected:
  // The commands the case queued after the node (2) was created.
  std::vector<OpRecord> queued(const std::string& call) {
    // What is already queued, such as the creation of the node itself, is dropped here, so the
    // operations returned below come from this call alone.
    take_ops();
    // The call is pasted in as statements, not as an expression, so a case may declare variables
    // and loop before it calls the method. The script's completion value is 'ok' when nothing
    // threw, otherwise the message of the error; the error's name is lost.
    const std::string result = eval_string("try { " + call + "; 'ok' } catch (e) { e.message }");
    last = result;
    return take_ops();
  }
  // Each call answers a promise that rejects with "{name}: {message}",
  // and queues nothing.
  void expect_rejected(std::span<const std::pair<const char*, const char*>> cases) {
    // The call must be an expression that yields a promise, because `.catch` is appended to its
    // text.
    for (const auto& [call, message] : cases) {
      take_ops();
      // `r` is set before the call is made. A promise that fulfils, one that never settles, or a
      // method that throws instead of rejecting all leave 'pending' there, and the comparison
      // below fails.
      run(std::string("globalThis.r = 'pending'; ") + call +
          ".catch(e => { globalThis.r = e.name + ': ' + e.message; })");
      // The handler runs as a promise job, so this read relies on those jobs having run by the
      // time `r` is evaluated.
      EXPECT_EQ(eval_string("r"), message) << call;
      EXPECT_TRUE(take_ops().empty()) << call;
    }
  }
  // The outcome of the latest `queued` call: 'ok' or the message caught. The next `queued`
  // overwrites it, so check it before queuing again.
  std::string last;
  void SetUp() override {
    DomFixture::SetUp();
    // The node lives on the global object because each snippet is a separate script and must find
    // it again as `n`.
    run("globalThis.n = element('view');");
  }
};

// A missing or null option falls back on its own: vertical to start, horizontal to nearest,
// animation to on. With `{vertical: null, horizontal: 'start', animated: false}` only the vertical
// value is a default.
TEST_F(NodeMethodsTest, RevealDecodesItsOptionsIntoOneRevealCommand) {
  struct Case {
    const char* call;
    op::RevealCommand options;
  };
  const Case cases[] = {
      {"n.reveal()", {op::kRevealStart, op::kRevealNearest, true}},
      {"n.reveal(null)", {op::kRevealStart, op::kRevealNearest, true}},
      {"n.reveal({vertical: 'center', horizontal: 'end'})", {op::kRevealCenter, op::kRevealEnd, true}},
      {"n.reveal({vertical: null, horizontal: 'start', animated: false})", {op::kRevealStart, op::kRevealStart, false}},
      // Only `false` itself turns animation off.
      {"n.reveal({vertical: 'nearest', animated: 0})", {op::kRevealNearest, op::kRevealNearest, true}},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    // The size is asserted, not just expected, since reading `ops[0]` from an empty vector would
    // be undefined behaviour.
    ASSERT_EQ(ops.size(), 1u) << c.call;
    EXPECT_EQ(ops[0], (OpRecord{op::ViewCommand{op::ViewCommandKind::Reveal, 2, c.options}})) << c.call;
  }
}

// One message covers an unknown word, a value of the wrong type and options that are no object.
// This is stricter than `scrollToIndex`, where a bare number such as 7 stands for the defaults.
TEST_F(NodeMethodsTest, RevealRefusesOtherValuesAndWordsAndQueuesNothing) {
  for (const char* call : {"n.reveal({vertical: 'top'})", "n.reveal({horizontal: 3})", "n.reveal(5)",
                           "n.reveal('start')"}) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, kRevealOptionsMessage) << call;
  }
}

// The index is cut towards zero and clamped to 32 unsigned bits: 3.9 gives 3, -3 and NaN give 0,
// and 1e12 gives 0xFFFFFFFF. A null `viewPosition` counts as absent rather than as 0, so the
// command keeps "not given" apart from a position of zero.
TEST_F(NodeMethodsTest, ScrollToIndexDecodesTheIndexAlignmentAndAnimation) {
  using Index = op::ScrollIndexCommand;
  struct Case {
    const char* call;
    Index options;
  };
  const Case cases[] = {
      {"n.scrollToIndex()", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex(7)", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: 500, viewPosition: 0.5})", {500, 0.5f, std::nullopt, true}},
      {"n.scrollToIndex({index: 3.9, viewOffset: -12, animated: false})", {3, std::nullopt, -12.0f, false}},
      {"n.scrollToIndex({index: -3, viewPosition: null})", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: NaN})", {0, std::nullopt, std::nullopt, true}},
      {"n.scrollToIndex({index: 1e12})", {0xFFFFFFFFu, std::nullopt, std::nullopt, true}},
      // Only a boolean turns animation off.
      {"n.scrollToIndex({index: 2, animated: 0})", {2, std::nullopt, std::nullopt, true}},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    ASSERT_EQ(ops.size(), 1u) << c.call;
    EXPECT_EQ(ops[0], (OpRecord{op::ViewCommand{op::ViewCommandKind::ScrollToIndex, 2, c.options}})) << c.call;
  }
}

// Numbers are not coerced: the string '3' is refused although script arithmetic would accept it.
// An error thrown by a getter of the options comes through with its own message and without the
// method's prefix.
TEST_F(NodeMethodsTest, ScrollToIndexRefusesNumbersOfAnotherTypeAndQueuesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"n.scrollToIndex({index: '3'})", "qel: scrollToIndex: invalid type: string, expected a number"},
      {"n.scrollToIndex({index: 1, viewPosition: true})",
       "qel: scrollToIndex: invalid type: boolean, expected a number"},
      {"n.scrollToIndex({viewOffset: {}})", "qel: scrollToIndex: invalid type: object, expected a number"},
      {"n.scrollToIndex({get index() { throw new Error('no index'); }})", "no index"},
  };
  for (const auto& [call, message] : cases) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, message) << call;
  }
}

// Each measurement draws its own call id and answers a promise.
TEST_F(NodeMethodsTest, MeasureQueuesItsRequestUnderANewCallId) {
  // Array elements are evaluated left to right, so the first operation belongs to `measure` and
  // the second to `measureScrollPosition`. The promises are kept on the global object for the
  // later script that checks their type.
  const std::vector<OpRecord> ops = queued("globalThis.p = [n.measure(), n.measureScrollPosition()]");
  EXPECT_EQ(last, "ok");
  ASSERT_EQ(ops.size(), 2u);
  const auto* first = ops[0].get_if<op::ViewCommand>();
  const auto* second = ops[1].get_if<op::ViewCommand>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, op::ViewCommandKind::Measure);
  EXPECT_EQ(second->kind, op::ViewCommandKind::MeasureScrollPosition);
  // For these two commands the operand holds the call id. It must not be zero, and two calls
  // outstanding together must not share one.
  const auto* a = std::get_if<op::ViewOperand>(&first->data);
  const auto* b = std::get_if<op::ViewOperand>(&second->data);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->value, 0u);
  EXPECT_NE(a->value, b->value);
  EXPECT_EQ(eval_string("String(p[0] instanceof Promise && p[1] instanceof Promise)"), "true");
}

// What each method queues for its arguments: one view command for the
// node, with the operands the readers give (defaults where a value is
// missing or of another type).
TEST_F(NodeMethodsTest, EachMethodQueuesItsCommandWithTheOperandsItsReadersGive) {
  using K = op::ViewCommandKind;
  using Data = decltype(op::ViewCommand::data);
  // A row with `{}` as its data expects the first alternative of the variant, which is what a
  // command without operands carries. The row for `blur(1)` shows that a surplus argument changes
  // nothing.
  struct Case {
    const char* call;
    K kind;
    Data data;
  };
  // One scroll record serves several commands. `scrollToOffset` writes its offset to both axes, so
  // 50 becomes (50, 50). `zoomTo` puts the scale in `x`, leaves `y` at 0, and fills `center` only
  // when both coordinates are given: `{scale: 2, x: 1}` has no centre, while adding `y: 2` gives
  // {1, 2}.
  auto scroll = [](float x, float y, bool animated, std::optional<std::array<float, 2>> center = std::nullopt) {
    return Data{op::ScrollCommand{x, y, animated, center}};
  };
  // The headers stay at their default here, so the row with `headers: {}` also proves that an
  // empty header object queues the same command as none.
  auto text = [](std::string t) {
    op::TextCommand c;
    c.text = std::move(t);
    return Data{c};
  };
  // The command always has a key field, and its value is Enter when the input is a text or a
  // click; whole records are compared, so those rows must spell it out.
  auto input = [](op::InputKind kind, float x, float y, std::string t, op::InputKey key) {
    return Data{op::InputCommand{kind, x, y, std::move(t), key}};
  };
  // Built apart from the table because its headers are set field by field. The script writes the
  // tab as an escape, so the engine turns it into the same single character as the one in this
  // literal.
  op::TextCommand load_with_headers;
  load_with_headers.text = "https://media.test/a.mp4";
  load_with_headers.headers = {{"Accept", "video/*"}, {"X-Trace", "a\tb"}};
  const Case cases[] = {
      {"n.focus()", K::Focus, {}},
      {"n.blur(1)", K::Blur, {}},
      {"n.clearSelection()", K::ClearSelection, {}},
      {"n.selectAll()", K::SelectAll, {}},
      {"n.commitComposition()", K::CommitComposition, {}},
      {"n.reload()", K::Reload, {}},
      {"n.goBack()", K::GoBack, {}},
      {"n.goForward()", K::GoForward, {}},
      {"n.stopLoading()", K::StopLoading, {}},
      {"n.scrollTo()", K::ScrollTo, scroll(0, 0, true)},
      // 0 is no boolean: still animated.
      {"n.scrollTo({x: 10, animated: 0})", K::ScrollTo, scroll(10, 0, true)},
      {"n.scrollTo({x: 'a', y: 4, animated: false})", K::ScrollTo, scroll(0, 4, false)},
      {"n.scrollToOffset({offset: 50})", K::ScrollTo, scroll(50, 50, true)},
      {"n.scrollToOffset({offset: 5, animated: false})", K::ScrollTo, scroll(5, 5, false)},
      {"n.scrollToOffset(7)", K::ScrollTo, scroll(0, 0, true)},
      {"n.scrollToEnd()", K::ScrollToEnd, scroll(0, 0, true)},
      {"n.scrollToEnd({animated: false})", K::ScrollToEnd, scroll(0, 0, false)},
      {"n.zoomTo({scale: 2, x: 1})", K::ZoomTo, scroll(2, 0, true)},
      {"n.zoomTo({scale: 3, x: 1, y: 2, animated: false})", K::ZoomTo,
       scroll(3, 0, false, std::array<float, 2>{1, 2})},
      {"n.zoomTo()", K::ZoomTo, scroll(1, 0, true)},
      {"n.setSelection(5)", K::SetSelection, Data{op::RangeCommand{5, 5}}},
      {"n.setSelection()", K::SetSelection, Data{op::RangeCommand{0, 0}}},
      {"n.setSelection(2.7, 9)", K::SetSelection, Data{op::RangeCommand{2, 9}}},
      {"n.setSelection(-2, 1e12)", K::SetSelection, Data{op::RangeCommand{0, 4294967295u}}},
      // Ends in one element's text, for the core to flatten.
      {"n.setSelection({node: n, offset: 3}, {node: n, offset: 7.5})", K::SetSelection,
       Data{op::RangeCommand{3, 7, 2, 2}}},
      {"n.setSelection({node: n, offset: 4})", K::SetSelection, Data{op::RangeCommand{4, 4, 2, 2}}},
      {"n.setSelection({offset: 4}, 6)", K::SetSelection, Data{op::RangeCommand{0, 6}}},
      {"n.insertText('hi')", K::InsertText, text("hi")},
      {"n.insertText(4)", K::InsertText, text("")},
      {"n.postMessage('ping')", K::PostMessage, text("ping")},
      {"n.injectJavaScript('go()')", K::InjectJavaScript, text("go()")},
      {"n.seek(12.5)", K::Seek, Data{op::SeekCommand{12.5}}},
      {"n.seek('3')", K::Seek, Data{op::SeekCommand{0}}},
      {"n.sendInput({type: 'key', key: 'Tab'})", K::SendInput, input(op::InputKind::Key, 0, 0, "", op::InputKey::Tab)},
      {"n.sendInput({type: 'text', text: 'typed'})", K::SendInput,
       input(op::InputKind::Text, 0, 0, "typed", op::InputKey::Enter)},
      {"n.sendInput({type: 'click', x: 3, y: 4.5})", K::SendInput,
       input(op::InputKind::Click, 3, 4.5f, "", op::InputKey::Enter)},
      {"n.load({src: 'a'})", K::Load, text("a")},
      {"n.load({src: 'https://media.test/a.mp4', headers: {Accept: 'video/*', 'X-Trace': 'a\\tb'}})", K::Load,
       Data{load_with_headers}},
      {"n.load({src: 'a', headers: {}})", K::Load, text("a")},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    ASSERT_EQ(ops.size(), 1u) << c.call;
    // The whole record is compared, so a wrong node id, a wrong kind or an operand of another
    // alternative fails as surely as a wrong number.
    EXPECT_EQ(ops[0], (OpRecord{op::ViewCommand{c.kind, 2, c.data}})) << c.call;
  }
}

// The name and the arguments travel separately: the first parameter becomes `name`, the second
// becomes the JSON value.
TEST_F(NodeMethodsTest, CommandCarriesItsNameAndArgumentsAsJson) {
  std::vector<OpRecord> ops = queued("n.command('play', {speed: 2, list: [1, 'a']})");
  ASSERT_EQ(ops.size(), 1u);
  const auto* view = ops[0].get_if<op::ViewCommand>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->kind, op::ViewCommandKind::Native);
  const auto* native = std::get_if<op::NativeCommand>(&view->data);
  ASSERT_TRUE(native && native->name);
  EXPECT_EQ(*native->name, "play");
  // The script gives `speed` first but the text has `list` first, so the comparison depends on the
  // JSON object writing its keys in sorted order.
  EXPECT_EQ(qel_util::json::to_string(native->args), R"({"list":[1,"a"],"speed":2})");
  // A name of another type is empty; arguments too deep for the converter
  // fail the call.
  ops = queued("n.command(3)");
  ASSERT_EQ(ops.size(), 1u);
  native = std::get_if<op::NativeCommand>(&ops[0].get_if<op::ViewCommand>()->data);
  ASSERT_TRUE(native);
  EXPECT_EQ(*native->name, "");
  // The loop hangs 100 further arrays one inside the other under `a`, which passes the converter's
  // depth limit. The conversion fails before anything is queued.
  EXPECT_TRUE(queued("let a = []; let d = a; for (let i = 0; i < 100; i++) { const b = []; d.push(b); d = b; } "
                     "n.command('x', a)")
                  .empty());
  // `rfind` with position 0 can only match at the very start, so this pins the prefix and leaves
  // the converter's own wording free.
  EXPECT_EQ(last.rfind("qel: command: ", 0), 0u) << last;
}

// A single configuration fills just the update part; creation and removal stay unset, so they are
// not animated by this command.
TEST_F(NodeMethodsTest, AnimateLayoutQueuesItsConfigurationAsTheUpdateTransition) {
  std::vector<OpRecord> ops = queued("n.animateLayout({duration: 120})");
  ASSERT_EQ(ops.size(), 1u);
  const auto* view = ops[0].get_if<op::ViewCommand>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->kind, op::ViewCommandKind::LayoutAnimation);
  EXPECT_EQ(view->written_code(), 0);
  const auto* animation = std::get_if<op::LayoutAnimationCommand>(&view->data);
  ASSERT_TRUE(animation && animation->update);
  EXPECT_FALSE(animation->create);
  EXPECT_FALSE(animation->remove);
  EXPECT_EQ(animation->update->duration, 120.0f);
  // A configuration that is no object stands for the default one.
  ops = queued("n.animateLayout(5)");
  ASSERT_EQ(ops.size(), 1u);
  animation = std::get_if<op::LayoutAnimationCommand>(&ops[0].get_if<op::ViewCommand>()->data);
  ASSERT_TRUE(animation && animation->update);
  // The argument 5 is not taken as a duration: the default of 300 applies, as opposed to the 120
  // given above.
  EXPECT_EQ(animation->update->duration, 300.0f);
}

// The cases are an unknown key, a coordinate that is not finite, a missing coordinate, an unknown
// type, an argument that is no object, and a text input without text. None may throw, unlike a bad
// `load` source or bad reveal options.
TEST_F(NodeMethodsTest, InvalidSyntheticInputIsDroppedWithoutAWord) {
  for (const char* call : {"n.sendInput({type: 'key', key: 'F1'})", "n.sendInput({type: 'click', x: NaN, y: 1})",
                           "n.sendInput({type: 'click', x: 1})", "n.sendInput({type: 'swipe'})", "n.sendInput(5)",
                           "n.sendInput({type: 'text'})"}) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, "ok") << call;
    // The call is made a second time because `queued` discards its return value: 'ok' says only
    // that nothing was thrown, not that the method answered undefined.
    EXPECT_EQ(eval_string(std::string("String(") + call + ")"), "undefined") << call;
  }
}

// The texts come from three places: checks of the source itself start with "load:", a value that
// cannot be converted starts with "qel: load:", and an error thrown by a getter keeps its own
// message. The doubled backslashes leave the escape to the script engine, so the header value
// really holds a line feed or carriage return.
TEST_F(NodeMethodsTest, ABadLoadSourceThrowsItsMessageAndQueuesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"n.load('a')", "load: expected { src, headers? }"},
      {"n.load()", "load: expected { src, headers? }"},
      {"n.load({src: ''})", "load: `src` must be a URL"},
      {"n.load({src: 3})", "load: `src` must be a URL"},
      {"n.load({src: 'a', headers: {'a b': 'c'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      {"n.load({src: 'a', headers: {A: 'x\\ny'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      {"n.load({src: 'a', headers: {A: 'x\\ry'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      {"n.load({src: 'a', headers: {'': 'x'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      // A name is read whole: "A\0x" is not the token "A", and a lone
      // surrogate is no token either.
      {"n.load({src: 'a', headers: {'A\\u0000x': 'v'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      {"n.load({src: 'a', headers: {'\\uD800': 'v'}})",
       "load: a header name must be an HTTP token and its value have no CR, LF or NUL"},
      {"n.load({src: 'a', headers: {A: 42}})", "load: header values must be strings"},
      {"n.load({src: 'a', headers: 5})", "qel: load: invalid type: number, expected an object"},
      {"n.load({get src() { throw new Error('no src'); }})", "no src"},
  };
  for (const auto& [call, message] : cases) {
    EXPECT_TRUE(queued(call).empty()) << call;
    EXPECT_EQ(last, message) << call;
  }
}

// The header names a load accepts are the HTTP token characters, as Node
// 20's http.validateHeaderName accepts them (one-character names over all
// of ASCII, recorded once).
TEST_F(NodeMethodsTest, HeaderNamesAreHttpTokens) {
  // Listed in ascending character code, the order in which the loop below collects its characters;
  // otherwise equal sets would still compare unequal.
  const std::string accepted = "!#$%&'*+-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz|~";
  std::string seen;
  for (int c = 0; c < 128; ++c) {
    // Building the string from a count and a character makes a one-character string even for code
    // 0, where a C string would be empty.
    if (protocol::is_http_token(std::string(1, static_cast<char>(c)))) seen += static_cast<char>(c);
  }
  EXPECT_EQ(seen, accepted);
  EXPECT_TRUE(protocol::is_header_value("a\tb"));
  // The explicit length of 3 keeps the NUL and the `b`; built from the literal alone, the string
  // would end after `a` and test nothing.
  EXPECT_FALSE(protocol::is_header_value(std::string("a\0b", 3)));
}

TEST_F(NodeMethodsTest, ALoadMessageIsCutAtACharacterBoundaryWithin255Bytes) {
  with("0", [](JSContext* ctx, JSValueConst) {
    // "load: " and 83 three-byte characters: 255 bytes would cut the last.
    std::string long_text;
    // 90 characters of three bytes are 270 bytes, 276 with the prefix, so the message must be
    // shortened. What is left is 6 + 83 * 3 = 255 bytes.
    for (int i = 0; i < 90; ++i) long_text += "\xE2\x82\xAC";
    protocol::throw_load_error(ctx, long_text);
    // The call above leaves its error pending in the context. Taking it out gives the test the
    // error object and leaves no exception behind for later calls.
    handles::Value error = handles::take_exception(ctx);
    // `JS_GetPropertyStr` returns a reference the caller owns; the handle releases it at the end
    // of the scope.
    handles::Value message(ctx, JS_GetPropertyStr(ctx, error.get(), "message"));
    const std::optional<std::string> text = protocol::string_of(ctx, message.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 6u + 83 * 3);
    EXPECT_EQ(text->rfind("load: ", 0), 0u);
  });
}

// `evaluate` answers with a promise: every failure rejects it, and a good
// call queues the script with its time-out under the request id.
TEST_F(NodeMethodsTest, EvaluateRejectsBadArgumentsAndQueuesAGoodScript) {
  // A time-out of the wrong type is a TypeError, while a number that is zero, negative or infinite
  // is a RangeError. A getter that throws is answered with the method's own message, not with the
  // thrown value; `decideDownload` passes such an error on instead.
  const std::pair<const char*, const char*> cases[] = {
      {"n.evaluate(5)", "TypeError: evaluate expects a script string"},
      {"n.evaluate('x', {timeout: 0})", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
      {"n.evaluate('x', {timeout: -1})", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
      {"n.evaluate('x', {timeout: Infinity})",
       "RangeError: evaluate's timeout must be a positive number of milliseconds"},
      {"n.evaluate('x', {timeout: null})", "TypeError: evaluate's timeout must be a number"},
      {"n.evaluate('x', {get timeout() { throw 1; }})", "TypeError: evaluate's timeout could not be read"},
      {"n.evaluate('x', null)", "TypeError: evaluate's options must be an object"},
      {"n.evaluate.call({}, 'x')", "TypeError: qel: not a node"},
  };
  expect_rejected(cases);
  // The other methods throw for a `this` that is no Node.
  EXPECT_TRUE(queued("n.focus.call({})").empty());
  // `last` is filled from a synchronous catch here, which a rejected promise would never reach.
  EXPECT_EQ(last, "qel: not a node");

  const std::vector<OpRecord> ops = queued("globalThis.p = n.evaluate('1 + 1', {timeout: 1500.5})");
  EXPECT_EQ(last, "ok");
  ASSERT_EQ(ops.size(), 1u);
  const auto* script = ops[0].get_if<op::EvaluateScript>();
  ASSERT_TRUE(script);
  EXPECT_EQ(script->script, "1 + 1");
  // The milliseconds are split into whole seconds and a rest in nanoseconds: 1500.5 ms is 1 s and
  // 500.5 ms, that is 500,500,000 ns. The fraction of a millisecond survives.
  EXPECT_EQ(script->timeout_seconds, 1u);
  EXPECT_EQ(script->timeout_nanoseconds, 500500000u);
  EXPECT_EQ(script->node, 2u);
  EXPECT_NE(script->request, 0u);
  // Without options: 30 seconds.
  const std::vector<OpRecord> plain = queued("n.evaluate('x')");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].get_if<op::EvaluateScript>()->timeout_seconds, 30u);
}

// `decideDownload` answers with a promise too: a bad argument rejects it
// and queues nothing; a good call queues one core call whose closure hands
// the core the decision under the promise's request id.
TEST_F(NodeMethodsTest, DecideDownloadRejectsBadArgumentsAndCarriesTheDecision) {
  // The message quotes the value it got, with strings in double quotes, so 5 and "a.zip" can be
  // told apart by type. The last row shows that a wrong `this` rejects as well rather than
  // throwing.
  const std::pair<const char*, const char*> rejected[] = {
      {"n.decideDownload(5)", "TypeError: decideDownload: `id`: expected a string, got 5"},
      {"n.decideDownload('d1', 'a.zip')", "TypeError: decideDownload: `decision`: expected an object, got \"a.zip\""},
      {"n.decideDownload('d1', {path: 3})", "TypeError: decideDownload: `path`: expected a string, got 3"},
      {"n.decideDownload('d1', {path: '/a', overwrite: 1})",
       "TypeError: decideDownload: `overwrite`: expected a boolean, got 1"},
      {"n.decideDownload('d1', {get path() { throw new RangeError('no path'); }})", "RangeError: no path"},
      {"n.decideDownload.call({}, 'd1')", "TypeError: qel: not a node"},
  };
  expect_rejected(rejected);

  struct Case {
    const char* call;
    // Empty when the script names no path, whether the decision is left out or its path is null;
    // both rows must reach the core as the same decision.
    std::optional<std::string> destination;
    bool overwrite;
  };
  const Case cases[] = {
      {"n.decideDownload('d1', {path: '/data/a.zip', overwrite: true})", "/data/a.zip", true},
      {"n.decideDownload('d1', {path: '/data/a.zip'})", "/data/a.zip", false},
      {"n.decideDownload('d1')", std::nullopt, false},
      {"n.decideDownload('d1', {path: null})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::vector<OpRecord> ops = queued(c.call);
    EXPECT_EQ(last, "ok") << c.call;
    ASSERT_EQ(ops.size(), 1u) << c.call;
    const auto* call = ops[0].get_if<op::CoreCall>();
    // Three things are checked in turn: that the operation is a core call, that it holds a
    // closure, and that the closure can be called. Only then may it be run below.
    ASSERT_TRUE(call && call->call && *call->call) << c.call;
    EXPECT_EQ(call->kind, op::CoreCallKind::RunAgainstCore);
    EXPECT_EQ(call->operand, 0u) << "the immediate answer is nobody's";
    qel_core::records::ServiceRequests requests;
    // The test plays the core's part: it runs the closure against an empty request list and
    // inspects what was added. Queuing the operation alone does not show the decision, which
    // exists only once the closure has run.
    ASSERT_TRUE((*call->call)(requests).has_value());
    ASSERT_EQ(requests.size(), 1u);
    const auto* decision = std::get_if<qel_core::records::DownloadDecisionRequest>(&requests[0].request);
    ASSERT_TRUE(decision) << c.call;
    EXPECT_EQ(decision->node, 2u);
    EXPECT_EQ(decision->id, "d1");
    EXPECT_EQ(decision->destination, c.destination) << c.call;
    EXPECT_EQ(decision->overwrite, c.overwrite) << c.call;
    // This id, not the operand checked above, ties the core's later answer to the script's
    // promise, so it must not be zero.
    EXPECT_NE(decision->request, 0u);
  }
}

TEST_F(NodeMethodsTest, RequestIdsAfterTheLargestContinueAtOne) {
  // The counter holds the last id given out. Starting one below the maximum, the first call gets
  // 0xFFFFFFFF and the second would wrap to 0, which is skipped in favour of 1 so that an id is
  // never zero.
  context_state().natives.call_id_counter = 0xFFFFFFFEu;
  const std::vector<OpRecord> ops = queued("n.measure(); n.measure()");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(std::get<op::ViewOperand>(ops[0].get_if<op::ViewCommand>()->data).value, 0xFFFFFFFFu);
  EXPECT_EQ(std::get<op::ViewOperand>(ops[1].get_if<op::ViewCommand>()->data).value, 1u);
}

}  // namespace
}  // namespace qel_js::dom
