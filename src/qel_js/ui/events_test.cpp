/*
 * Sends payloads through the host's element-event entry into a real script context and compares
 * what the script handlers saw, mostly as JSON text. The base fixture makes one target node and a
 * global `seen` array that handlers push into; tests then read results back by evaluating script.
 * Further down, drops and pastes carry in-memory files, and a derived fixture adds real files on
 * disk and reads the grant list from the host's services. The FILETIME conversion is tested on its
 * own, without a script context.
 */
#include "qel_js/ui/events.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel_core/services/granted_files.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::inline ui::events {
namespace {

namespace ev = qel_core::records;

// A node `target` (id 2) under the root; `send` delivers an event to it
// through the host's element-event entry.
class ElementEventTest : public testing::DomFixture {
 protected:
  // `target` has to be the first element a test creates, because `send` addresses it by the fixed
  // id 2. Tests that create one more element reach that one as id 4, so an extra element made here
  // would shift those ids.
  void SetUp() override {
    DomFixture::SetUp();
    run("globalThis.target = element('view'); insert(root, target); globalThis.seen = [];");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
  }
  void send(uint8_t kind, ev::EventPayload payload, uint32_t node = 2) {
    host::dispatch_element_event(host(), node, kind, payload);
  }
  // JSON of what the handler of `prop` received for the payload.
  std::string received(const char* prop, uint8_t kind, ev::EventPayload payload) {
    // `seen` is emptied on each call, so a table of cases can reuse one node. Setting the same
    // prop again replaces the earlier handler; if both ran, two entries would be counted.
    run(std::string("seen = []; prop(target, '") + prop + "', (e) => seen.push(e));");
    send(kind, std::move(payload));
    // A missed or doubled call yields text such as "calls: 0", which fails the comparison and
    // shows the count. An event without an argument reads as "undefined", since JSON.stringify
    // gives no string for it.
    return eval_string("seen.length === 1 ? JSON.stringify(seen[0]) : 'calls: ' + seen.length");
  }
};

TEST_F(ElementEventTest, HandlersReceiveTheirKindsShapes) {
  // The anchor has a key but no offset, the focus has both, and `dragging` is left out: the result
  // has no `anchor`, a full `focus` and `dragging` false.
  ev::FieldList selection{{{"text", std::string("ab")}, {"anchorKey", std::string("k")}, {"focusKey", std::string("k")},
                           {"focusOffset", 2.0}}};
  // `duration` stands between the two sizes to show that width and height are taken out wherever
  // they are and come back as `size` at the end.
  ev::FieldList media{{{"width", 4.0}, {"duration", 1.5}, {"height", 3.0}}};
  struct Case {
    const char* prop;
    uint8_t kind;
    ev::EventPayload payload;
    const char* json;
  };
  const Case cases[] = {
      // onChange with a text gets only its value; other kinds get {text}.
      {"onChange", 9, ev::TextChange{"hi", 3}, R"({"value":"hi"})"},
      {"onSubmit", 10, ev::TextChange{"hi", 3}, R"({"text":"hi"})"},
      // A press without a position is a press at zero.
      {"onPress", 0, ev::NoPayload{},
       R"({"position":{"x":0,"y":0},"pagePosition":{"x":0,"y":0},"modifiers":{"control":false,"alt":false,)"
       R"("shift":false,"platform":false,"altGraph":false},"clickCount":0})"},
      {"onFocus", 11, ev::NoPayload{}, "undefined"},
      {"onLoad", 7, media, R"({"duration":1.5,"size":{"width":4,"height":3}})"},
      {"onLoad", 7, ev::FieldList{}, "{}"},
      {"onContentSizeChange", 45, ev::FieldList{}, R"({"size":{}})"},
      // An anchor key without its offset gives no anchor.
      {"onSelectionChange", 40, selection, R"({"text":"ab","dragging":false,"focus":{"key":"k","offset":2}})"},
      {"onScroll", 33, ev::Offset{{1.5f, 2}}, R"({"offset":{"x":1.5,"y":2}})"},
      {"onError", 8, ev::TextPayload{"bad"}, R"({"message":"bad"})"},
      {"onMouseMove", 56, ev::Mouse{{1, 2}, {3, 4}, 0.5f, 0, 0, 255, 1, 1, {true, false, false, false, false}},
       R"({"position":{"x":1,"y":2},"pagePosition":{"x":3,"y":4},"modifiers":{"control":true,"alt":false,)"
       R"("shift":false,"platform":false,"altGraph":false},"pressedButton":null,"button":"right",)"
       R"("pointerType":"pen","pressure":0.5,"tiltX":0,"tiltY":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.prop, c.kind, c.payload), c.json) << c.prop << " " << c.json;
}

// Each coordinate of a pan's value is optional by itself: with only y = 2 the object is {"y":2},
// not an x of 0, and with neither there is no value.
TEST_F(ElementEventTest, APansValueHasOnlyTheKnownCoordinates) {
  struct Case {
    std::optional<float> x, y;
    const char* value;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, "undefined"}, Case{std::nullopt, 2.0f, R"({"y":2})"},
                        Case{1.0f, 2.0f, R"({"x":1,"y":2})"}}) {
    ev::PanRecord pan;
    pan.value_x = c.x;
    pan.value_y = c.y;
    run("seen = []; prop(target, 'onPanStart', (e) => seen.push(e));");
    send(2, ev::PanCancelledPayload{pan});
    EXPECT_EQ(eval_string("'value' in seen[0] ? JSON.stringify(seen[0].value) : 'undefined'"), c.value);
    EXPECT_EQ(eval_string("seen[0].cancelled"), "true");
  }
}

// The handler is set natively for kind 21, then the modal is removed and its last script reference
// dropped, so the events to id 4 can reach only what was kept at removal. Two sends and a count of
// 1 show that running it also uses it up.
TEST_F(ElementEventTest, ARemovedModalsKeptHandlerRunsOnce) {
  run("globalThis.modal = element('modal'); insert(target, modal); globalThis.dismissed = 0;");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    // The source is one arrow function expression, so evaluating it returns the function itself.
    // It runs as global code, which is how `dismissed` resolves to the global counter.
    handles::Value fn(ctx, JS_Eval(ctx, "() => { dismissed++; }", std::strlen("() => { dismissed++; }"), "t.js", 0));
    // ASSERT_TRUE inside the lambda leaves only the lambda, not the test; after a failure here the
    // later expectations still run.
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, fn.get()).has_value());
  });
  // Removed and let go: only the kept handler remains.
  run("remove(target, modal); modal = null;");
  // QuickJS frees by reference count, but objects in a cycle stay until a collection. Running it
  // here makes sure the modal is not merely unreachable but gone before the events arrive.
  host::enter_lock_only(host(), [&](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  send(21, ev::NoPayload{}, 4);
  send(21, ev::NoPayload{}, 4);
  EXPECT_EQ(eval_string("dismissed"), "1");
}

TEST_F(ElementEventTest, ALiveNodesOwnKind21HandlerReplacesAKeptOne) {
  run("globalThis.modal = element('modal'); insert(target, modal); globalThis.calls = [];");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    handles::Value kept(ctx, JS_Eval(ctx, "() => calls.push('kept')", std::strlen("() => calls.push('kept')"), "t.js", 0));
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, kept.get()).has_value());
  });
  // Unlike the test above, `modal` still refers to the node, so it stays alive after removal and
  // can be given a handler of its own.
  run("remove(target, modal);");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    handles::Value own(ctx, JS_Eval(ctx, "() => calls.push('own')", std::strlen("() => calls.push('own')"), "t.js", 0));
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, own.get()).has_value());
  });
  send(21, ev::NoPayload{}, 4);
  EXPECT_EQ(eval_string("calls.join()"), "own");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // Checked after the event: nothing is left under id 4, so the replaced handler cannot run on a
    // later event either.
    EXPECT_TRUE(handles::Value(ctx, dom::kept_dismiss_handler(ctx, 4)).is_undefined());
  });
}

TEST_F(ElementEventTest, HandlerExceptionsAreReportedUnlessABoundaryTakesThem) {
  run("prop(target, 'onPress', () => { throw new Error('pressed badly'); });");
  send(0, ev::NoPayload{});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("pressed badly"), std::string::npos);

  // The first half left one reported error; without clearing it, the check that the boundary took
  // the second exception would fail.
  errors.clear();
  run_under_boundary("globalThis.guarded = element('view'); insert(root, guarded);");
  // The handler is registered outside the boundary, while the node was created under it. The
  // exception still reaches the boundary, so it is found through the node's owner and not through
  // the place where the prop was set.
  run("prop(guarded, 'onPress', () => { throw new Error('caught'); });");
  send(0, ev::NoPayload{}, 4);
  // The message operand is evaluated only when the check fails, and then `errors` has an entry, so
  // indexing it is valid.
  EXPECT_TRUE(errors.empty()) << errors[0].text;
  EXPECT_EQ(eval_string("failure()[0].message"), "caught");
}

// No element with id 98 was created; the event ends without a report to the host.
TEST_F(ElementEventTest, AnEventForAMissingNodeOrHandlerIsDropped) {
  send(0, ev::NoPayload{}, 98);
  EXPECT_TRUE(errors.empty());
}

// --- Drops and pastes ---------------------------------------------------------

std::shared_ptr<const std::vector<uint8_t>> drop_test_bytes(std::string_view text) {
  // Copies the characters into a vector of their own, without a terminating zero, so "hello" gives
  // 5 bytes, the size stated in the records.
  return std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
}

double drop_test_wall_ms() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// `mimeTypes` starts with one entry per URI in the same order; a name without an extension, like
// `notes`, gets an empty string so that the positions keep matching.
TEST_F(ElementEventTest, FileDragsCarryTheirUrisWithTypesByName) {
  struct Case {
    const char* prop;
    uint8_t kind;
    ev::EventPayload payload;
    const char* json;
  };
  const Case cases[] = {
      {"onFileDragEnter", 53, ev::FileDragPayload{{"file:///tmp/a.png", "file:///tmp/notes"}},
       R"({"uris":["file:///tmp/a.png","file:///tmp/notes"],"mimeTypes":["image/png",""],)"
       R"("files":[],"links":[]})"},
      {"onFileDrop", 55, ev::PositionedFileDragPayload{{"file:///tmp/b.json"}, {3, 4.5f}},
       R"({"uris":["file:///tmp/b.json"],"mimeTypes":["application/json"],"files":[],"links":[],)"
       R"("pagePosition":{"x":3,"y":4.5}})"},
      // A drop record's further types follow those of its URIs; a record
      // without a point has no pagePosition.
      {"onFileDragEnter", 53,
       ev::DataDropPayload{std::make_shared<ev::DropRecord>(
           ev::DropRecord{{"file:///tmp/c.txt"}, {"text/uri-list"}, {"https://example.com/"}, {}, std::nullopt})},
       R"({"uris":["file:///tmp/c.txt"],"mimeTypes":["text/plain","text/uri-list"],)"
       R"("links":["https://example.com/"],"files":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.prop, c.kind, c.payload), c.json) << c.prop << " " << c.json;
}

TEST_F(ElementEventTest, DroppedFilesAreFilesOrTooLargeAndDatedByTheirFiletime) {
  auto record = std::make_shared<ev::DropRecord>();
  record->page_position = ev::PointF{1, 2};
  // 2020-12-30T00:00:00.123456Z as a FILETIME.
  record->files.push_back({"a.txt", "text/plain", drop_test_bytes("hello"), 5, 132537600001234567ULL});
  // 1601-01-01: before 1970, so the file is dated now.
  record->files.push_back({"old.bin", "application/octet-stream", drop_test_bytes("xy"), 2, 0ULL});
  // No bytes are given, and the entry arrives as `tooLarge` with a null `file`. Its size is above
  // 32 bits, so it also shows that the size reaches the script unshortened.
  record->files.push_back({"big.iso", "application/x-iso9660-image", nullptr, 5'000'000'000ULL, std::nullopt});
  run("seen = []; prop(target, 'onFileDrop', (e) => seen.push(e));");
  // The two clock readings enclose the dispatch, so a file dated "now" must fall between them.
  // Both are cut to whole milliseconds, like the date they are compared with.
  const double before = drop_test_wall_ms();
  send(55, ev::DataDropPayload{record});
  const double after = drop_test_wall_ms();
  EXPECT_EQ(eval_string("JSON.stringify(seen[0].files.map((f) => [f.status, f.name, f.type, f.size]))"),
            R"([["read","a.txt","text/plain",5],["read","old.bin","application/octet-stream",2],)"
            R"(["tooLarge","big.iso","application/x-iso9660-image",5000000000]])");
  EXPECT_EQ(eval_string("JSON.stringify(seen[0].pagePosition)"), R"({"x":1,"y":2})");
  EXPECT_EQ(eval_string("seen[0].files[2].file"), "null");
  EXPECT_EQ(eval_string("seen[0].files[0].file instanceof Object && [seen[0].files[0].file.name, "
                        "seen[0].files[0].file.size, seen[0].files[0].file.type].join()"),
            "a.txt,5,text/plain");
  // 132537600001234567 minus 116444736000000000, the FILETIME of 1970, is 16092864001234567 units;
  // divided by 10000 and cut to whole milliseconds that is 1609286400123.
  EXPECT_EQ(eval_string("String(seen[0].files[0].file.lastModified)"), "1609286400123");
  const double old_date = std::stod(eval_string("String(seen[0].files[1].file.lastModified)"));
  EXPECT_GE(old_date, before);
  EXPECT_LE(old_date, after);
  EXPECT_EQ(old_date, std::floor(old_date));
}

// The conversion agrees with Python's datetime for the same FILETIME values
// (testdata/filetime_python.txt, computed once by Python).
TEST(FiletimeTest, MillisecondsSince1970AgreeWithPython) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_js/ui/testdata/filetime_python.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int compared = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are skipped; every other line must hold a FILETIME and
    // the expected milliseconds.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint64_t filetime = 0;
    int64_t python_ms = 0;
    ASSERT_TRUE(fields >> filetime >> python_ms) << line;
    const std::optional<double> ms = filetime_to_unix_ms(filetime);
    ASSERT_TRUE(ms.has_value()) << filetime;
    EXPECT_EQ(*ms, static_cast<double>(python_ms)) << filetime;
    ++compared;
  }
  // Without this a file holding only comments would pass with nothing compared.
  EXPECT_GT(compared, 0);
  // Before 1970 there is no date.
  EXPECT_FALSE(filetime_to_unix_ms(0).has_value());
  // One unit before 1970, the closest value that must still give no date.
  EXPECT_FALSE(filetime_to_unix_ms(116444735999999999ULL).has_value());
}

// A paste splits its files, unlike a drop, which marks each with a status: those with bytes go to
// `files` in their order, the one without goes to `tooLarge` as name, type and size.
TEST_F(ElementEventTest, APasteOfThreeFilesOneTooLargeGivesTwoFilesAndOneTooLarge) {
  auto record = std::make_shared<ev::ClipboardRecord>();
  record->text = "t";
  record->files.push_back({"one.png", "image/png", drop_test_bytes("1"), 1, std::nullopt});
  record->files.push_back({"huge.mov", "video/quicktime", nullptr, 900, std::nullopt});
  record->files.push_back({"two.txt", "text/plain", drop_test_bytes("22"), 2, std::nullopt});
  record->uris = {"file:///tmp/one.png"};
  run("seen = []; prop(target, 'onPaste', (e) => seen.push(e));");
  send(67, ev::ClipboardContent{record});
  EXPECT_EQ(eval_string("JSON.stringify([seen[0].text, seen[0].html, seen[0].files.map((f) => f.name + ':' + f.size),"
                        " seen[0].tooLarge, seen[0].uris])"),
            R"(["t","",["one.png:1","two.txt:2"],[{"name":"huge.mov","type":"video/quicktime","size":900}],)"
            R"(["file:///tmp/one.png"]])");
}

// A temporary folder with files, and the runtime's grant list.
class FileGrantTest : public ElementEventTest {
 protected:
  void SetUp() override {
    ElementEventTest::SetUp();
    // The process id and the test name keep folders apart when several test processes run at once.
    dir = std::filesystem::temp_directory_path() /
          ("qel-grants-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "sub");
    // Each stream is a temporary, so the file is written and closed before the next one is opened.
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(dir / name) << name;
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed cleanup still lets the base
    // fixture tear down.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    ElementEventTest::TearDown();
  }
  // Joining paths does not normalize them, so "./" and "sub/../" reach the code under test as
  // written.
  std::string uri(const std::string& relative) const { return "file://" + (dir / relative).string(); }
  // Gives the file names of the canonical paths in list order, oldest grant first.
  std::vector<std::string> granted() {
    std::vector<std::string> names;
    for (const auto& r : qel_core::services::granted_files(*host().shared->services.registry).records) {
      names.push_back(std::filesystem::path(r.canonical).filename().string());
    }
    return names;
  }
  std::filesystem::path dir;
};

TEST_F(FileGrantTest, EachDroppedLocalFileIsGrantedOnce) {
  run("prop(target, 'onFileDrop', (e) => { seen.push(e.uris.length); });");
  // Another scheme, a missing file and a bare root are passed on but get
  // no grant; "sub/../a.txt" is a.txt.
  send(55, ev::PositionedFileDragPayload{{uri("a.txt"), "https://example.com/x.txt", uri("missing.txt"), "file:///",
                                          uri("sub/../b.txt")},
                                         {}});
  // The handler sees all five URIs; which of them were granted does not change the event.
  EXPECT_EQ(eval_string("String(seen)"), "5");
  EXPECT_EQ(granted(), (std::vector<std::string>{"a.txt", "b.txt"}));
  // The same file again keeps one record, now the newest.
  send(55, ev::FileDragPayload{{uri("./a.txt")}});
  EXPECT_EQ(granted(), (std::vector<std::string>{"b.txt", "a.txt"}));
}

TEST_F(FileGrantTest, OnlyDropsAndPastesWithAHandlerGrant) {
  run("prop(target, 'onFileDragEnter', () => {});");
  // This drag has a handler and an existing file, yet kind 53 grants nothing.
  send(53, ev::FileDragPayload{{uri("a.txt")}});
  // A drop on a node without a drop handler is dropped before any grant.
  send(55, ev::FileDragPayload{{uri("a.txt")}});
  EXPECT_TRUE(granted().empty());
  run("prop(target, 'onPaste', () => {});");
  auto paste = std::make_shared<ev::ClipboardRecord>();
  paste->uris = {uri("b.txt")};
  send(67, ev::ClipboardContent{paste});
  EXPECT_EQ(granted(), (std::vector<std::string>{"b.txt"}));
}

// 4097 files are one more than the list holds, so the oldest, f0, falls out and f1 to f4096
// remain.
TEST_F(FileGrantTest, TheListKeepsTheNewest4096) {
  std::vector<std::string> uris;
  for (int i = 0; i < 4097; ++i) {
    const std::string name = "f" + std::to_string(i);
    // The files must exist, because a missing file gets no grant and would not count towards the
    // limit.
    std::ofstream(dir / "sub" / name) << i;
    uris.push_back(uri("sub/" + name));
  }
  run("prop(target, 'onFileDrop', () => {});");
  send(55, ev::FileDragPayload{uris});
  const std::vector<std::string> names = granted();
  // Stops the test on a wrong count, so front() and back() are not called on an empty vector.
  ASSERT_EQ(names.size(), qel_core::services::kMaxGrantedFiles);
  EXPECT_EQ(names.front(), "f1");
  EXPECT_EQ(names.back(), "f4096");
}

}  // namespace
}  // namespace qel_js::ui::events
