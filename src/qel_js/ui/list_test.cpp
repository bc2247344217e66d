/*
 * Drives the list module through small scripts and checks what reaches the native side, what the
 * script sees and which errors are reported. A fixture starts a host on a manual clock, puts the
 * list and its probes into the script's globals, and plays the native side: it binds rows,
 * delivers visible ranges and fires timers. Most tests change a signal and then take the command
 * queue, which empties it, so each expectation covers only what was queued since the last take.
 * Script errors that nobody catches collect in `errors`.
 */
#include "qel_js/ui/list.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_core/list/list_state.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_util/clock.h"

namespace qel_js::inline ui::list {
namespace {

namespace op = qel_core::messages;
using namespace std::chrono_literals;

// The element fixture on a manual clock, with `List`, `effect`, `batch`
// and two probes of the source protocol as globals:
// `probe(source)` answers "array N" or "indexed N" (or throws), and
// `spliceOf(previous, source, oldLength, newLength)` answers "start/remove/insert".
class ListTest : public testing::DomFixture {
 protected:
  // The kind is settled before the length is read, and a failure at either step ends the probe
  // with the exception still pending. The test scripts catch it and turn it into text.
  static JSValue js_probe(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    JsResult<bool> kind = source_kind(ctx, argv[0]);
    if (!kind) return JS_EXCEPTION;
    JsResult<int64_t> length = source_length(ctx, argv[0], *kind);
    if (!length) return JS_EXCEPTION;
    const std::string text = fmt::format("{} {}", *kind ? "array" : "indexed", *length);
    return JS_NewString(ctx, text.c_str());
  }
  // Arguments are the previous source, the source, the old length and the new length. The
  // `spliceFrom` function is read here and handed over separately, so `splice_from` gets both the
  // source and its function. An accepted [1, 1, 2] comes back as "1/1/2".
  static JSValue js_splice_of(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    int64_t old_length = 0, new_length = 0;
    JS_ToInt64(ctx, &old_length, argv[2]);
    JS_ToInt64(ctx, &new_length, argv[3]);
    handles::Value fn(ctx, JS_GetPropertyStr(ctx, argv[1], "spliceFrom"));
    JsResult<Splice> s = splice_from(ctx, argv[0], argv[1], fn.get(), old_length, new_length);
    if (!s) return JS_EXCEPTION;
    const std::string text = fmt::format("{}/{}/{}", s->start, s->remove, s->insert);
    return JS_NewString(ctx, text.c_str());
  }
  // Arguments are the extractor (or undefined), the item and its index. The key is returned as it
  // is, not as text, so a script can check its type with `typeof`.
  static JSValue js_key_of(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    int64_t index = 0;
    JS_ToInt64(ctx, &index, argv[2]);
    return item_key(ctx, argv[0], argv[1], index);
  }

  // The class hooks are installed before the host starts, and the clock goes in through the start
  // options. The host keeps using this fixture's `clock` member, so the host must be gone before
  // the fixture is.
  void SetUp() override {
    dom::install_class_hooks();
    host::HostOptions options;
    options.clock = &clock;
    start(options);
    // Defining the globals runs no script, so the lock alone is enough here; the full entry is
    // kept for the helpers that call functions.
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      struct Shim {
        const char* name;
        JSCFunction* fn;
        int length;
      };
      for (const Shim& s :
           {Shim{"List", js_list, 1}, Shim{"signal", js_signal, 1}, Shim{"element", dom::js_element, 1},
            Shim{"effect", reactive_exports::effect, 1}, Shim{"batch", reactive_exports::batch, 1},
            Shim{"probe", js_probe, 1}, Shim{"spliceOf", js_splice_of, 4}, Shim{"keyOf", js_key_of, 3}}) {
        // `JS_SetPropertyStr` takes over the new function's reference, so it is not freed here.
        JS_SetPropertyStr(ctx, global.get(), s.name, JS_NewCFunction(ctx, s.fn, s.name, s.length));
      }
    });
  }
  // Runs before the fixture's members are destroyed, so the host never outlives the clock it was
  // given.
  void TearDown() override { reset_host(); }

  // A failed assertion leaves only this helper, and the calling test goes on. `errors[0]` is read
  // only on failure, when the vector has an entry.
  void expect_no_errors() { ASSERT_TRUE(errors.empty()) << errors[0].text; }

  // Answers 0 when the expression does not give a node, so a wrong expression shows up later as a
  // list without commands.
  uint32_t id_of(const std::string& expression) {
    uint32_t id = 0;
    with(expression, [&](JSContext* ctx, JSValueConst v) { id = dom::node_id_of(ctx, v).value_or(0); });
    return id;
  }

  // The commands queued for node `list`, taken, as texts: "count N",
  // "rows <runs>", "prop K=V", "scrollTo N", "scrollToEnd".
  std::vector<std::string> list_ops(uint32_t list) {
    // `take_ops` empties the whole queue, so commands for other nodes are dropped here too. A test
    // with two lists must read the first one's commands before it makes or changes the second.
    std::vector<std::string> out;
    for (const op::OpRecord& r : take_ops()) {
      if (const auto* set = r.get_if<op::SetNativeProp>(); set && set->node == list) {
        const op::PropValue& v = set->value;
        // The payload of this kind is a type-erased shared pointer. The cast to `RowDiffProp`
        // rests on the kind alone, so the check must stay in step with what the list module sends.
        if (v.kind == 33) {
          const auto* shared = std::get_if<std::shared_ptr<const void>>(&v.payload);
          const auto* rows = static_cast<const qel_core::list::RowDiffProp*>(shared->get());
          std::string text = "rows";
          for (const qel_core::list::DiffRun& run : rows->diff->runs()) {
            static const char* const kNames[] = {"keep", "move", "insert"};
            // Keep and move runs print their start in the old rows and their length, so "move 2+1"
            // is one row taken from old position 2. An insert has no old position and prints only
            // its length. The name table is indexed by the run kind and must follow the order of
            // that enum.
            text += run.kind == qel_core::list::DiffRun::Kind::Insert
                        ? fmt::format(" insert {}", run.len)
                        : fmt::format(" {} {}+{}", kNames[static_cast<int>(run.kind)], run.from, run.len);
          }
          out.push_back(text);
        } else {
          std::string payload;
          // A number is held with a leading "=", which the "prop K=V" form uses as it stands and
          // the count form cuts off. Payloads that are neither a double nor an integer leave the
          // text empty, so such a prop prints its kind alone.
          if (const auto* d = std::get_if<double>(&v.payload)) payload = fmt::format("={}", *d);
          if (const auto* i = std::get_if<int64_t>(&v.payload)) payload = fmt::format("={}", *i);
          if (v.kind == static_cast<uint8_t>(op::PropKind::Count)) {
            out.push_back("count " + payload.substr(1));
          } else {
            out.push_back(fmt::format("prop {}{}", v.kind, payload));
          }
        }
      } else if (const auto* view = r.get_if<op::ViewCommand>(); view && view->node == list) {
        if (const auto* index = std::get_if<op::ScrollIndexCommand>(&view->data)) {
          out.push_back(fmt::format("scrollTo {}", index->index));
        } else if (view->kind == op::ViewCommandKind::ScrollToEnd) {
          out.push_back("scrollToEnd");
        }
      }
    }
    return out;
  }

  // Delivers the native list's visible range to its handler.
  void visible(uint32_t list, int first, int last) {
    // The node is found by id and its handler by kind, as the native side would address it. The
    // handler is borrowed from the node's record and is not freed, while the event and the result
    // are owned here. A missing node or handler fails the assertion instead of passing as a silent
    // no-op.
    host::enter_js(host(), [&](JSContext* ctx) {
      JSValue handler = JS_UNDEFINED;
      handles::Value node(ctx, dom::node_for_id(ctx, list));
      if (const dom::NodeRecord* record = dom::node_of(ctx, node.get())) {
        for (const auto& [kind, fn] : record->handlers)
          if (kind == 31) handler = fn;
      }
      ASSERT_TRUE(JS_IsFunction(ctx, handler));
      handles::Value event(ctx, JS_NewObject(ctx));
      JS_SetPropertyStr(ctx, event.get(), "first", JS_NewInt32(ctx, first));
      JS_SetPropertyStr(ctx, event.get(), "last", JS_NewInt32(ctx, last));
      JSValueConst args[1] = {event.get()};
      JSValue result = JS_Call(ctx, handler, JS_UNDEFINED, 1, args);
      host::report_pending_exception(host(), ctx, result);
      JS_FreeValue(ctx, result);
    });
  }

  // Runs the timers due at the clock's time, in deadline order.
  void fire_due_timers() {
    // The earliest timer is searched for again on each turn, because a callback may start or
    // cancel timers. The clock stands still meanwhile, so a timer set for a later time ends the
    // loop.
    for (;;) {
      handles::HeldValue callback;
      {
        // This borrow must end before the callback runs, since the callback may set timers and so
        // needs the same table. That is why the callback is moved into a holder declared outside
        // the block.
        auto timers = host().shared->timers.timers.borrow_mut();
        auto due = std::min_element(timers->queue.begin(), timers->queue.end());
        if (due == timers->queue.end() || due->deadline > clock.now()) return;
        const uint32_t id = due->id;
        timers->queue.erase(due);
        // Erasing from the middle breaks the heap order that the queue relies on, so the heap is
        // rebuilt with the earliest deadline at the front.
        std::make_heap(timers->queue.begin(), timers->queue.end(), std::greater<>{});
        auto it = timers->table.find(id);
        // A queue entry whose id is no longer in the table has no callback left to run; it is
        // dropped and the search goes on.
        if (it == timers->table.end()) continue;
        callback = std::move(it->second.callback);
        timers->table.erase(it);
      }
      host::enter_js(host(), [&](JSContext* ctx) {
        JSValue result = JS_Call(ctx, callback.get(), JS_UNDEFINED, 0, nullptr);
        host::report_pending_exception(host(), ctx, result);
        JS_FreeValue(ctx, result);
      });
    }
  }

  // Binds row slots of the list as the core's row request does.
  void bind(uint32_t list, std::vector<std::pair<uint32_t, uint32_t>> pairs) {
    // Does the binding and the finish of the call, but queues no item-index commands, so the tests
    // here see only what the list itself sends. An exception left by the finish goes to `errors`.
    host::enter_js(host(), [&](JSContext* ctx) {
      bool failed = false;
      bind_slots(ctx, context_state(), list, pairs, failed);
      JSValue result = signals::finish_call(ctx, context_state(), JS_UNDEFINED);
      host::report_pending_exception(host(), ctx, result);
    });
  }

  // Time moves only when a test advances it, so the deadlines in the viewability tests are exact.
  qel_util::ManualClock clock;
};

// --- The source protocol ------------------------------------------------------------

TEST_F(ListTest, SourcesAreClassifiedAndMeasuredWithTheirLimits) {
  struct Case {
    const char* source;
    const char* answer;  // or the error's text
  };
  // Each limit is tried at its edge and one past it: arrays stop at 4294967295 and indexed sources
  // at 4194304. A proxy around an array counts as an array, however deeply nested, and primitives
  // count as empty indexed sources. Negative zero passes as 0, while a numeric string is refused
  // rather than converted.
  const Case cases[] = {
      {"undefined", "indexed 0"},
      {"null", "indexed 0"},
      {"5", "indexed 0"},
      {"'abc'", "indexed 0"},
      {"[1, 2, 3]", "array 3"},
      {"new Proxy([1, 2], {})", "array 2"},
      {"new Proxy(new Proxy([1], {}), {})", "array 1"},
      {"new Proxy([], { get: (t, k) => k === 'length' ? 4294967295 : t[k] })", "array 4294967295"},
      {"new Proxy([], { get: (t, k) => k === 'length' ? 4294967296 : t[k] })",
       "RangeError: List array length must be an integer between 0 and 4294967295"},
      {"new Proxy([], { get: (t, k) => k === 'length' ? 2.5 : t[k] })",
       "RangeError: List array length must be an integer between 0 and 4294967295"},
      {"new Proxy({}, {})", "TypeError: List source requires an at(index) method"},
      {"({ at() {}, length: 4194304 })", "indexed 4194304"},
      {"({ at() {}, length: -0 })", "indexed 0"},
      {"({ at() {}, length: 4194305 })", "RangeError: List source length must be an integer between 0 and 4194304"},
      {"({ at() {}, length: 1.5 })", "RangeError: List source length must be an integer between 0 and 4194304"},
      {"({ at() {}, length: -1 })", "RangeError: List source length must be an integer between 0 and 4194304"},
      {"({ at() {}, length: NaN })", "RangeError: List source length must be an integer between 0 and 4194304"},
      {"({ at() {}, length: Infinity })", "RangeError: List source length must be an integer between 0 and 4194304"},
      {"({ at() {}, length: '7' })", "RangeError: List source length must be an integer between 0 and 4194304"},
      // The `at` check comes before the length is read.
      {"({ get length() { throw new Error('read'); } })", "TypeError: List source requires an at(index) method"},
      {"({ at() {}, get length() { throw new Error('read'); } })", "Error: read"},
  };
  // The script catches the error and answers its text, so accepted and refused sources compare the
  // same way and nothing lands in `errors`. Doubled braces are literal braces for fmt.
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string(fmt::format("(() => {{ try {{ return probe({}); }} catch (e) {{ return String(e); }} }})()",
                                      c.source)),
              c.answer)
        << c.source;
  }
  // A revoked Proxy throws the engine's own error.
  EXPECT_EQ(eval_string("(() => { const p = Proxy.revocable([], {}); p.revoke();"
                        " try { probe(p.proxy); return 'no'; } catch (e) { return e.name; } })()"),
            "TypeError");
  expect_no_errors();
}

TEST_F(ListTest, SpliceFromAnswersAreChecked) {
  struct Case {
    const char* answer;
    int old_length, new_length;
    const char* result;
  };
  constexpr const char* kInvalid = "RangeError: Invalid indexed list splice";
  // An answer is [start, remove, insert]. Start plus remove must stay within the old length, and
  // the old length minus remove plus insert must equal the new one. For [1, 1, 2] from 5 to 6, 1 +
  // 1 is within 5 and 5 - 1 + 2 is 6. The entries must be whole numbers, with no conversion from
  // strings.
  const Case cases[] = {
      {"undefined", 3, 4, "0/3/4"},  // a full replacement
      {"[0, 0, 0]", 5, 5, "0/0/0"},
      {"[1, 1, 2]", 5, 6, "1/1/2"},
      {"[1, 2, 3]", 2, 3, kInvalid},  // 1 + 2 > 2
      {"[0, 1, 1]", 5, 6, kInvalid},  // 5 - 1 + 1 != 6
      {"[0, 0, 0, 0]", 5, 5, kInvalid},
      {"['0', 0, 0]", 5, 5, kInvalid},
      {"[0, 0.5, 0]", 5, 5, kInvalid},
      {"({ length: 3, 0: 0, 1: 0, 2: 0 })", 5, 5, kInvalid},  // not an array
      {"new Proxy([2, 0, 1], {})", 5, 6, "2/0/1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string(fmt::format("(() => {{ try {{ return spliceOf([], {{ spliceFrom: () => ({}) }}, {}, {}); }}"
                                      " catch (e) {{ return String(e); }} }})()",
                                      c.answer, c.old_length, c.new_length)),
              c.result)
        << c.answer;
  }
  // The function is called with the source as `this` and the previous
  // source; its own exception passes unchanged.
  EXPECT_EQ(eval_string("(() => { const prev = ['p']; const src = { tag: 's', spliceFrom(p) {"
                        " globalThis.seen = this.tag + p[0]; return [0, 1, 1]; } };"
                        " return spliceOf(prev, src, 1, 1) + ' ' + seen; })()"),
            "0/1/1 sp");
  EXPECT_EQ(eval_string("(() => { try { spliceOf([], { spliceFrom() { throw new SyntaxError('own'); } }, 1, 1); }"
                        " catch (e) { return String(e); } })()"),
            "SyntaxError: own");
  expect_no_errors();
}

TEST_F(ListTest, ReportedKeysComeFromTheExtractorTheKeyTheIdOrTheIndex) {
  // The cases follow the order of choice: extractor, `key`, `id`, index. A null `key` or `id`
  // counts as missing, and an item that is not an object goes straight to its index. With the
  // extractor, item 5 at index 3 gives 5 * 10 + 3 = 53.
  const std::pair<const char*, const char*> cases[] = {
      {"keyOf(undefined, { id: 7 }, 2)", "7"},
      {"keyOf(undefined, { key: 'k', id: 7 }, 2)", "k"},
      {"keyOf(undefined, { key: null, id: null }, 2)", "2"},
      {"keyOf(undefined, 5, 3)", "3"},
      {"keyOf((item, i) => item * 10 + i, 5, 3)", "53"},
  };
  for (const auto& [expression, key] : cases) EXPECT_EQ(eval_string(expression), key) << expression;
  EXPECT_EQ(eval_string("typeof keyOf((item) => item, 5, 3)"), "number");  // the extractor's answer unchanged
  expect_no_errors();
}

// --- Data updates -----------------------------------------------------------------------

TEST_F(ListTest, ChangesOfTheDataBecomeDiffsOfRuns) {
  // `each` is a getter, so the list reads the signal itself and is notified when it changes. A
  // plain property would be evaluated once, before `List` is called.
  run("globalThis.items = signal([]);"
      "globalThis.l = List({ get each() { return items(); } });");
  expect_no_errors();
  const uint32_t l = id_of("l");
  take_ops();
  struct Step {
    const char* change;
    std::vector<std::string> sent;
  };
  // The steps depend on their order, because each diff is taken against the data the step before
  // it left. Run positions refer to those old rows, the run lengths add up to the new count, and
  // old rows named by no run are gone. In the swap, a is kept from 0, c is moved from 2, and b and
  // d are kept from 1 and 3: four rows in all.
  const Step steps[] = {
      // From empty to ten items: only the count.
      {"items.set(Array.from({ length: 10 }, (_, i) => 'i' + i))", {"count 10"}},
      // One item appended: one plain splice.
      {"items.set([...items(), 'i10'])", {"rows keep 0+10 insert 1", "count 11"}},
      // A swap in the middle takes the keyed path: c moves before b.
      {"items.set(['a', 'b', 'c', 'd'])", {"rows insert 4", "count 4"}},
      {"items.set(['a', 'c', 'b', 'd'])", {"rows keep 0+1 move 2+1 keep 1+1 keep 3+1", "count 4"}},
      // Equal items in a new array: no diff, only the count again.
      {"items.set(['a', 'c', 'b', 'd'])", {"count 4"}},
      // An indexed source without spliceFrom replaces everything.
      {"items.set({ length: 2, at: (i) => i })", {"rows insert 2", "count 2"}},
      {"items.set({ length: 3, at: (i) => i, spliceFrom: () => [2, 0, 1] })", {"rows keep 0+2 insert 1", "count 3"}},
      // An answer that changes nothing sends no diff.
      {"items.set({ length: 3, at: (i) => i, spliceFrom: () => [0, 0, 0] })", {"count 3"}},
  };
  for (const Step& step : steps) {
    run(step.change);
    expect_no_errors();
    EXPECT_EQ(list_ops(l), step.sent) << step.change;
  }
}

TEST_F(ListTest, LargeMiddlesAreOneSpliceAndKeyExtractorFailuresStayInside) {
  run("globalThis.items = signal(Array.from({ length: 10000 }, (_, i) => ({ id: i })));"
      "globalThis.extractorCalls = 0;"
      "globalThis.l = List({ get each() { return items(); },"
      "  keyExtractor: (item) => {"
      "    extractorCalls++; if (item.id === 2) throw new Error('no key'); return item.id; } });");
  const uint32_t l = id_of("l");
  take_ops();
  // 5,000 new items in the middle: one plain splice.
  run("items.set([...items().slice(0, 2500), ...Array.from({ length: 5000 }, (_, i) => ({ id: 20000 + i })),"
      " ...items().slice(7500)])");
  // The new ids start at 20000 and match none of the old ones, so only the two ends survive: 2500
  // + 5000 + 2500 is 10000. The count is sent although it did not change.
  EXPECT_EQ(list_ops(l), (std::vector<std::string>{"rows keep 0+2500 insert 5000 keep 7500+2500", "count 10000"}));
  // Small lists are keyed; an item whose key throws never matches, and
  // nothing reaches the script.
  run("items.set([{ id: 1 }, { id: 2 }, { id: 3 }]); extractorCalls = 0;");
  take_ops();
  run("items.set([{ id: 3 }, { id: 2 }, { id: 1 }])");
  expect_no_errors();
  // Item 3 comes from old position 2 and is moved, and item 1 stays as the kept run from 0. Item 2
  // exists on both sides, but its key throws, so it is inserted as if it were new.
  EXPECT_EQ(list_ops(l), (std::vector<std::string>{"rows move 2+1 insert 1 keep 0+1", "count 3"}));
  // The counter was reset after the small list was in place, so a value above zero shows that the
  // reversal did ask the extractor, and that its failure was swallowed rather than never raised.
  EXPECT_NE(eval_string("extractorCalls"), "0");
}

TEST_F(ListTest, BadEachValuesThrowTheirErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"({ length: 2 })", "TypeError: List source requires an at(index) method"},
      {"({ at() {}, length: 2, spliceFrom: null })", "TypeError: List source spliceFrom must be a function"},
      {"({ at() {}, length: 5000000 })", "RangeError: List source length must be an integer between 0 and 4194304"},
  };
  // These errors leave the `List` call itself and reach its caller, so the script can catch them.
  // An answer of "made" would mean that a bad source was accepted.
  for (const auto& [each, error] : cases) {
    EXPECT_EQ(eval_string(fmt::format("(() => {{ try {{ List({{ each: {} }}); return 'made'; }}"
                                      " catch (e) {{ return String(e); }} }})()",
                                      each)),
              error)
        << each;
  }
}

// --- Rows ------------------------------------------------------------------------------------

// The rows' content records what it shows; a reordering renumbers the rows
// whose items moved, and a bound slot only follows its new position.
TEST_F(ListTest, BoundRowsShowTheirItemsAndFollowMoves) {
  // `renders` counts runs of the row function and `effects` counts runs of the effect inside it.
  // The effect reads both the item and the index, so a change of either runs it again without a
  // new render.
  run("globalThis.items = signal(['a', 'b', 'c', 'd']); globalThis.shown = {}; globalThis.renders = 0;"
      "globalThis.effects = 0;"
      "globalThis.l = List({ get each() { return items(); },"
      "  children: (item, index) => { renders++;"
      "    effect(() => { effects++; shown[item()] = index(); }); return element('view'); } });");
  const uint32_t l = id_of("l");
  bind(l, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  expect_no_errors();
  EXPECT_EQ(eval_string("JSON.stringify(shown)"), R"({"a":0,"b":1,"c":2,"d":3})");
  // Binding a slot to the position it shows writes nothing: no effect of
  // its cell runs again.
  bind(l, {{2, 2}});
  // Four cells were made and each ran its effect once; the second binding of slot 2 adds to
  // neither number.
  EXPECT_EQ(eval_string("[renders, effects].join()"), "4,4");
  take_ops();
  run("items.set(['a', 'c', 'b', 'd'])");
  expect_no_errors();
  // Slot 1 (b) now shows position 2, slot 2 (c) position 1: the item memos
  // read the index signals, so each slot shows the item at its new index.
  EXPECT_EQ(eval_string("JSON.stringify(shown)"), R"({"a":0,"b":2,"c":1,"d":3})");
  // Rebinding slot 0 to position 3 renders nothing new.
  bind(l, {{0, 3}});
  // Slot 0 now shows d in the cell it already had. Only its index signal was written, so the row
  // function did not run a fifth time.
  EXPECT_EQ(eval_string("renders"), "4");
  // A position past the data makes no cell.
  bind(l, {{7, 9}});
  EXPECT_EQ(eval_string("renders"), "4");
  expect_no_errors();
}

TEST_F(ListTest, ASeparatorFollowsEveryItemButTheLast) {
  // `seps` counts how often a separator is rendered, not how many are visible, which is how the
  // test tells a reused separator from a new one.
  run("globalThis.items = signal(['a', 'b']);"
      "globalThis.seps = 0;"
      "globalThis.l = List({ get each() { return items(); }, children: () => element('view'),"
      "  separator: () => { seps++; return element('view'); } });");
  const uint32_t l = id_of("l");
  bind(l, {{0, 0}, {1, 1}});
  expect_no_errors();
  // Of the two bound rows, only the one showing a has an item after it.
  EXPECT_EQ(eval_string("seps"), "1");  // the last item has none
  run("items.set(['a', 'b', 'c'])");    // b is no longer last
  // Row b gains its separator now. The new item c has no bound slot, so it adds nothing to the
  // count.
  EXPECT_EQ(eval_string("seps"), "2");
  run("items.set(['a', 'b'])");  // hidden again, kept for later
  run("items.set(['a', 'b', 'c'])");
  // Hiding and showing again leaves the count at 2, so row b got its earlier separator back.
  EXPECT_EQ(eval_string("seps"), "2");
  expect_no_errors();
}

// --- Props, slots and the initial scroll ----------------------------------------------------

TEST_F(ListTest, PropsAreForwardedWithDefaultsAndOnlyWhenTheyChange) {
  const uint8_t kEstimated = static_cast<uint8_t>(op::PropKind::EstimatedItemSize);
  run("globalThis.items = [1, 2, 3]; globalThis.l = List({ each: items });");
  expect_no_errors();
  const uint32_t l = id_of("l");
  // Three forwarded props go out although none was given: these are the defaults, and they follow
  // the count.
  EXPECT_EQ(list_ops(l), (std::vector<std::string>{"count 3", fmt::format("prop {}=50", kEstimated), "prop 44=1",
                                                   "prop 45=1"}));
  // null takes the default; `separator` and `children` are the rows' and
  // are not sent.
  run("globalThis.size = signal(null);"
      "globalThis.m = List({ each: [], get estimatedItemSize() { return size(); }, separator: 1, children: 2 });");
  const uint32_t m = id_of("m");
  EXPECT_EQ(list_ops(m), (std::vector<std::string>{"count 0", fmt::format("prop {}=50", kEstimated), "prop 44=1",
                                                   "prop 45=1"}));
  struct Step {
    const char* value;
    std::vector<std::string> sent;
  };
  // The steps run in order, starting from the default 50 that null produced. Setting 80 sends it
  // once, and setting 80 again sends nothing. Undefined falls back to 50, which is sent because it
  // differs from 80.
  const Step steps[] = {
      {"80", {fmt::format("prop {}=80", kEstimated)}},
      {"80", {}},
      {"undefined", {fmt::format("prop {}=50", kEstimated)}},
  };
  for (const Step& s : steps) {
    run(fmt::format("size.set({})", s.value));
    EXPECT_EQ(list_ops(m), s.sent) << s.value;
  }
  expect_no_errors();
}

// Forwarded names are read whole and as valid UTF-8: a key holding NUL is
// not the name before it, and a lone surrogate becomes U+FFFD.
TEST_F(ListTest, ForwardedNamesKeepTheirWholeText) {
  struct Case {
    const char* key;
    std::vector<std::string> names;  // the native component props sent
    bool style;                      // whether a style command was sent
  };
  const Case cases[] = {
      {R"('$a\u0000b')", {std::string("a\0b", 3)}, false},
      {R"('$\uD800x')", {"\xEF\xBF\xBDx"}, false},
      {R"('style\u0000x')", {}, false},
      {R"('$plain')", {"plain"}, false},
  };
  for (const Case& c : cases) {
    run(fmt::format("globalThis.l = List({{ each: [], [{}]: 1 }});", c.key));
    const uint32_t l = id_of("l");
    std::vector<std::string> names;
    bool style = false;
    for (const op::OpRecord& r : take_ops()) {
      if (r.get_if<op::SetStyle>() != nullptr) style = true;
      const auto* set = r.get_if<op::SetNativeProp>();
      if (set == nullptr || set->node != l || set->value.kind != static_cast<uint8_t>(op::PropKind::NativeComponentProp))
        continue;
      // The name is optional and is dereferenced just below, so a prop without one must end the
      // test here.
      ASSERT_TRUE(set->value.name) << c.key;
      names.push_back(*set->value.name);
    }
    EXPECT_EQ(names, c.names) << c.key;
    EXPECT_EQ(style, c.style) << c.key;
  }
}

TEST_F(ListTest, TheInitialScrollIsQueuedOnce) {
  // A truthy `initialScrollAtEnd` wins over the index, while 0 lets the index through. Indexes
  // below zero become 0, fractions are cut so that 7.9 gives 7, NaN gives 0, and a string is
  // ignored rather than converted.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"initialScrollAtEnd: true, initialScrollIndex: 3", {"scrollToEnd"}},
      {"initialScrollIndex: -5", {"scrollTo 0"}},
      {"initialScrollIndex: 7.9", {"scrollTo 7"}},
      {"initialScrollIndex: '7'", {}},
      {"initialScrollAtEnd: 0, initialScrollIndex: NaN", {"scrollTo 0"}},
  };
  for (const auto& [props, sent] : cases) {
    run(fmt::format("globalThis.l = List({{ each: [], {} }});", props));
    std::vector<std::string> ops = list_ops(id_of("l"));
    // Keeps only texts that begin with "scroll", since the count and the default props are queued
    // for these lists too. Comparing the whole vector afterwards also catches a second scroll
    // command.
    std::erase_if(ops, [](const std::string& s) { return s.rfind("scroll", 0) != 0; });
    EXPECT_EQ(ops, sent) << props;
  }
  expect_no_errors();
}

TEST_F(ListTest, HeaderRunsOnceAsAComponentAndTheEmptyCellFollowsTheLength) {
  // The header reads `tick` while it runs, so a tracked read would make it run again when the
  // signal is set further down.
  run("globalThis.items = signal([]); globalThis.tick = signal(0); globalThis.headers = 0;"
      "globalThis.l = List({ get each() { return items(); },"
      "  header: (props) => { headers++; tick(); globalThis.headerProps = props; return element('view'); },"
      "  empty: () => element('text') });");
  expect_no_errors();
  const uint32_t l = id_of("l");
  // Two cells join the list: the header's and the empty content's.
  auto cells_in_list = [&] {
    // Lists the children joining ("+id") and leaving ("-id") the list node, in queue order. It
    // empties the queue, so each call covers only the changes since the last one.
    std::vector<std::string> out;
    for (const op::OpRecord& r : take_ops()) {
      if (const auto* in = r.get_if<op::InsertChild>(); in && in->parent == l)
        out.push_back(fmt::format("+{}", in->child));
      if (const auto* out_of = r.get_if<op::RemoveChild>(); out_of && out_of->parent == l)
        out.push_back(fmt::format("-{}", out_of->child));
    }
    return out;
  };
  const std::vector<std::string> made = cells_in_list();
  // The rest of the test relies on this order: the header's cell first, the empty content's
  // second.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(eval_string("headers + ' ' + JSON.stringify(headerProps)"), "1 {}");
  run("tick.set(1)");  // read untracked: the header does not run again
  EXPECT_EQ(eval_string("headers"), "1");
  run("items.set(['x'])");
  // `substr(1)` strips the "+", so a cell that joined as "+12" is expected to leave as "-12". It
  // must be the empty content's cell, and the header's cell must stay.
  EXPECT_EQ(cells_in_list(), (std::vector<std::string>{"-" + made[1].substr(1)}));
  run("items.set([])");
  const std::vector<std::string> again = cells_in_list();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], made[1]) << "a new empty cell";
  expect_no_errors();
}

// --- Viewability ---------------------------------------------------------------------------------------

TEST_F(ListTest, ViewabilityReportsTheViewableAndTheChangedItems) {
  // `show` writes a report as the viewable indexes, a bar, and the changed keys with "+" for items
  // that came into view and "-" for items that left it.
  run("globalThis.reports = [];"
      "globalThis.l = List({ each: Array.from({ length: 20 }, (_, i) => ({ id: 'r' + i })),"
      "  onViewableItemsChange: (r) => reports.push(r) });"
      "globalThis.show = (r) => r.viewableItems.map(v => v.index).join(',') + ' | '"
      "  + r.changed.map(v => v.key + (v.isViewable ? '+' : '-')).join(',');");
  const uint32_t l = id_of("l");
  visible(l, 0, 9);
  visible(l, 0, 9);  // the same range again: no second report
  visible(l, 5, 14);
  visible(l, 18, 40);  // cut to the last item
  visible(l, -1, -1);
  expect_no_errors();
  // Five ranges were delivered and the repeated one was not reported, which leaves four.
  EXPECT_EQ(eval_string("reports.length"), "4");
  EXPECT_EQ(eval_string("show(reports[0])"), "0,1,2,3,4,5,6,7,8,9 | r0+,r1+,r2+,r3+,r4+,r5+,r6+,r7+,r8+,r9+");
  // Going from 0..9 to 5..14, items 10 to 14 arrive and 0 to 4 leave. Arrivals are listed before
  // departures, and 5 to 9, viewable in both ranges, are not listed as changed.
  EXPECT_EQ(eval_string("show(reports[1])"),
            "5,6,7,8,9,10,11,12,13,14 | r10+,r11+,r12+,r13+,r14+,r0-,r1-,r2-,r3-,r4-");
  // The range 18..40 ends at 19, the last of the 20 items. It shares nothing with 5..14, so all
  // ten earlier items leave.
  EXPECT_EQ(eval_string("show(reports[2])"), "18,19 | r18+,r19+,r5-,r6-,r7-,r8-,r9-,r10-,r11-,r12-,r13-,r14-");
  // The range from -1 to -1 means that nothing is visible, so the viewable part is empty and the
  // last two items are reported as gone.
  EXPECT_EQ(eval_string("show(reports[3])"), " | r18-,r19-");
  // A newly viewable item is two distinct objects with equal contents.
  EXPECT_EQ(eval_string("(() => { const r = reports[0]; const a = r.viewableItems[0], b = r.changed[0];"
                        " return (a !== b) + ' ' + Object.keys(a).join() + ' ' + (a.item === b.item); })()"),
            "true item,key,index,isViewable true");
}

TEST_F(ListTest, AMinimumViewTimeReportsOnceTheRangeStayedStill) {
  run("globalThis.reports = [];"
      "globalThis.l = List({ each: Array.from({ length: 50 }, (_, i) => i),"
      "  viewabilityConfig: { minimumViewTime: 200 }, onViewableItemsChange: (r) => reports.push(r) });");
  const uint32_t l = id_of("l");
  // A new range arrives every 50 ms, so the 200 ms wait starts over each time. If it counted from
  // the first range, a report would already appear in the fourth round, at 200 ms. The last range
  // arrives at 250 ms and the loop ends at 300 ms.
  for (int step = 0; step < 6; ++step) {
    visible(l, step, step + 9);
    clock.advance(50ms);
    fire_due_timers();
  }
  EXPECT_EQ(eval_string("reports.length"), "0");
  clock.advance(100ms);  // 150 ms after the last range
  fire_due_timers();
  EXPECT_EQ(eval_string("reports.length"), "0");
  clock.advance(50ms);  // 200 ms after it
  fire_due_timers();
  // One report comes out, and it starts at item 5, so only the final range 5..14 was reported and
  // the five before it were skipped.
  EXPECT_EQ(eval_string("reports.length + ' ' + reports[0].viewableItems[0].index"), "1 5");
  expect_no_errors();
}

// --- Selection ends ---------------------------------------------------------------------------------------

TEST_F(ListTest, SelectionEndsAskTheListForItemKeys) {
  run("globalThis.l = List({ each: [{ id: 'a' }, { key: 7 }, {}] });"
      "globalThis.m = List({ each: ['x', 'y'], keyExtractor: (item, i) => i === 0 ? item + '!' : { no: 'key' } });");
  const uint32_t l = id_of("l"), m = id_of("m");
  struct Case {
    uint32_t list, item;
    bool registered;
    std::optional<std::string> key;
  };
  // `registered` tells whether the element is a list, and `key` whether the item has a usable key,
  // so a position past the data differs from an unknown list. Keys are answered as text, so the
  // number 7 becomes "7". The index stands in only when there is no extractor, which is why the
  // object answered for item 1 of `m` gives no key.
  const Case cases[] = {
      {l, 0, true, "a"}, {l, 1, true, "7"}, {l, 2, true, "2"},  // the id, the key, the index
      {l, 3, true, std::nullopt},                               // past the data
      {m, 0, true, "x!"}, {m, 1, true, std::nullopt},           // an object is no key
      {l + 1000, 0, false, std::nullopt},                       // no List for that element
  };
  for (const Case& c : cases) {
    const ItemKey key = list_item_key(host(), c.list, c.item);
    EXPECT_EQ(key.registered, c.registered) << c.list << ":" << c.item;
    EXPECT_EQ(key.key, c.key) << c.list << ":" << c.item;
  }
  expect_no_errors();
}

// --- Disposal ---------------------------------------------------------------------------------------------

TEST_F(ListTest, DisposingTheOwnerDisposesRowsSlotsAndTheState) {
  // The list is made inside an effect, which becomes its owner. When `on` turns false the effect
  // runs again, and what its earlier run made is disposed of first. The effects in the header and
  // the rows push to `alive` on each beat, which shows whether they still exist.
  run("globalThis.on = signal(true); globalThis.beat = signal(0); globalThis.alive = [];"
      "effect(() => { if (!on()) return;"
      "  globalThis.l = List({ each: ['a', 'b', 'c'],"
      "    header: () => { effect(() => { beat(); alive.push('header'); }); return null; },"
      "    children: (item) => { effect(() => { beat(); alive.push(item()); }); return null; },"
      "    viewabilityConfig: { minimumViewTime: 100 }, onViewableItemsChange: () => alive.push('report') }); });");
  const uint32_t l = id_of("l");
  bind(l, {{0, 0}, {1, 1}});
  visible(l, 0, 1);  // a viewability timer is now pending
  run("beat.set(1)");
  // The header, a and b each ran once when made and once more for the beat. Item c was never
  // bound, so it has no cell and no effect.
  EXPECT_EQ(eval_string("alive.join()"), "header,a,b,header,a,b");
  EXPECT_TRUE(context_state().lists.borrow()->contains(l));
  // The record is cleared after the disposal and before the last beat, so a surviving effect would
  // leave its mark in `alive`.
  run("on.set(false); alive.length = 0; beat.set(2);");
  EXPECT_FALSE(context_state().lists.borrow()->contains(l));
  // The pending timer fires and finds nothing; later ranges and bindings
  // do nothing.
  clock.advance(200ms);
  fire_due_timers();
  // The global `l` still refers to the element, so its handler can be found and called; it is the
  // list's state that is gone.
  visible(l, 0, 1);
  bind(l, {{2, 2}});
  // Still empty after the beat, the timer, the range and the binding, so none of the four reached
  // the disposed content or the report callback.
  EXPECT_EQ(eval_string("alive.join()"), "");
  expect_no_errors();
}

}  // namespace
}  // namespace qel_js::ui::list
