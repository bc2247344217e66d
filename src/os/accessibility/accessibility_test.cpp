/*
 * Tests the automation core from both ends: a test client calls into a window's providers, while
 * the tests also play the application by raising events, answering root requests and reading the
 * host provider. AccessibilityTest runs its window on a separate thread over a shared Tree; tests
 * edit its nodes to change what the providers answer and read its call_threads to see where they
 * ran. AccessibilityWindowTest keeps the window on the test's own thread. Both fixtures reset
 * before and after each test, because the listener state and the recorded events are process-wide.
 */
#include "os/accessibility/accessibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/accessibility/test_tree.h"
#include "os/accessibility/testing.h"
#include "os/window/testing.h"

namespace os::accessibility {
namespace {

using test_support::Node;
using test_support::Tree;
using test_support::WindowThread;
using testing::Client;
using testing::RaisedEvent;

// Failure codes have the top bit set and are negative as signed 32-bit numbers; the unsigned form
// compares directly with literals such as 0x80040201u.
uint32_t code(HResult hr) { return static_cast<uint32_t>(hr.value); }
template <class T>
uint32_t code(const HrResult<T>& r) {
  // Any success becomes 0 and its value is dropped, so calls with and without a result can be
  // checked alike.
  return r ? 0u : code(r.error().hr);
}

// A window's root with a button "OK" and a slider "Volume" at 20 of 0 to
// 100, the window owned by a thread of its own.
class AccessibilityTest : public ::testing::Test {
 protected:
  // The window thread starts last, when the tree it serves is already filled.
  void SetUp() override {
    window::testing::reset_for_testing();
    testing::reset_for_testing();
    tree = std::make_shared<Tree>();
    // Parent 0 is the window's root, and add returns the new node's id. Bounds are left, top,
    // width and height in screen pixels.
    button = tree->add(0, Node{UIA_ButtonControlTypeId, u"OK", Bounds{120, 140, 80, 30}});
    Node slider_node{UIA_SliderControlTypeId, u"Volume", Bounds{120, 200, 200, 24}};
    slider_node.range = 20;
    slider = tree->add(0, std::move(slider_node));
    // These providers are made directly, not found through a client, so a test can hold them even
    // after their node is removed.
    ok = test_support::make_element(tree, button);
    volume = test_support::make_element(tree, slider);
    owner.emplace(tree);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the window's owner goes before the providers and before the
    // process-wide state is reset.
    owner.reset();
    ok = volume = nullptr;
    testing::reset_for_testing();
    window::testing::reset_for_testing();
  }

  // The client's root, which the test needs.
  Ref<Provider> root_of(Client& client) {
    // A failed call and a window without a root both come back as null. EXPECT does not stop the
    // test and ASSERT cannot be used in a function that returns a value, so callers assert on the
    // result themselves.
    auto root = client.root();
    EXPECT_TRUE(root && *root);
    return root.value_or(nullptr);
  }

  // Shared with the providers, so an edit to a node shows in the next client call.
  std::shared_ptr<Tree> tree;
  int32_t button = 0, slider = 0;
  Ref<Provider> ok, volume;  // the button's and the slider's providers
  std::optional<WindowThread> owner;
};

// The dump is compared as a whole, so line order, two spaces of indent per level and the order of
// the states within a line are all fixed here.
TEST_F(AccessibilityTest, TheTreeDumpsToItsGoldenText) {
  Client client(owner->hwnd);
  EXPECT_EQ(client.dump_tree(),
            "window \"Fixture\" [100,100 800x600]\n"
            "  button \"OK\" [120,140 80x30]\n"
            "  slider \"Volume\" value=20 (0..100) [120,200 200x24]\n");
  // States, the other patterns, a nested element, and an element whose
  // reads fail, shown without its children (the walk cannot go past it
  // either).
  ASSERT_EQ(code(client.set_focus(*ok)), 0u);
  // A disabled slider keeps its value and range in the dump and gains the word "disabled".
  tree->find(slider)->enabled = false;
  Node bold{UIA_CheckBoxControlTypeId, u"Bold", Bounds{120, 240, 60, 20}};
  // The indeterminate state is printed as "mixed".
  bold.toggle = ToggleState_Indeterminate;
  Node search{UIA_EditControlTypeId, u"Search", Bounds{200, 240, 100, 20}};
  search.value = u"abc";
  search.enabled = false;
  Node folder{UIA_TreeItemControlTypeId, u"Folder", Bounds{120, 270, 100, 20}};
  folder.expand = ExpandCollapseState_Expanded;
  folder.selected = true;
  tree->add(0, bold);
  tree->add(0, search);
  // The id is kept because the file below becomes this node's child, which the dump indents by
  // four spaces.
  const int32_t folder_id = tree->add(0, folder);
  Node file{UIA_TreeItemControlTypeId, u"File", Bounds{130, 290, 90, 20}};
  // A leaf prints neither expanded nor collapsed, and an unselected item prints nothing about
  // selection, so this line of the dump shows only type, name and bounds.
  file.expand = ExpandCollapseState_LeafNode;
  file.selected = false;
  tree->add(folder_id, file);
  const int32_t broken = tree->add(0, Node{UIA_GroupControlTypeId, u"Broken"});
  tree->add(broken, Node{UIA_TextControlTypeId, u"Hidden"});
  // Set after the child was added. The first error line in the dump stands for the element itself,
  // the second for the failed step onward from it. It is the last child of the root, so no sibling
  // is lost from the expected text.
  tree->find(broken)->failure = E_OUTOFMEMORY;
  EXPECT_EQ(client.dump_tree(),
            "window \"Fixture\" [100,100 800x600]\n"
            "  button \"OK\" focused [120,140 80x30]\n"
            "  slider \"Volume\" value=20 (0..100) disabled [120,200 200x24]\n"
            "  checkbox \"Bold\" mixed [120,240 60x20]\n"
            "  edit \"Search\" value=\"abc\" disabled [200,240 100x20]\n"
            "  treeitem \"Folder\" expanded selected [120,270 100x20]\n"
            "    treeitem \"File\" [130,290 90x20]\n"
            "  error 0x8007000E\n"
            "  error 0x8007000E (navigation)\n");
}

TEST_F(AccessibilityTest, PropertiesAndHitTestsReachTheElements) {
  Client client(owner->hwnd);
  Ref<Provider> root = root_of(client);
  ASSERT_TRUE(root);
  struct Case {
    Provider* provider;
    int32_t property_id;
    // Variants are equal only when they hold the same alternative, so the slider's value is
    // written 20.0; an integer 20 would not match.
    Variant expected;
  };
  const Case cases[] = {
      {ok.get(), UIA_NamePropertyId, u"OK"},
      {ok.get(), UIA_ControlTypePropertyId, UIA_ButtonControlTypeId},
      {ok.get(), UIA_IsEnabledPropertyId, true},
      {ok.get(), UIA_FrameworkIdPropertyId, std::monostate{}},
      {volume.get(), UIA_RangeValueValuePropertyId, 20.0},
      // The root has no values of its own: its host, the window, answers.
      {root.get(), UIA_NamePropertyId, u"Fixture"},
      {root.get(), UIA_ControlTypePropertyId, UIA_WindowControlTypeId},
      {root.get(), UIA_HelpTextPropertyId, std::monostate{}},
  };
  // A property without a value must still be a successful call, with an empty Variant, so success
  // is asserted before the value is compared.
  for (const Case& c : cases) {
    auto value = client.property(*c.provider, c.property_id);
    ASSERT_TRUE(value) << c.property_id;
    EXPECT_TRUE(*value == c.expected) << c.property_id;
  }

  struct Point {
    double x, y;
    std::optional<std::u16string> name;  // none: the root
  };
  // The button covers x from 120 up to but not including 200, and y from 140 up to 170. So
  // (120,140) hits it and (200,150) does not. A point outside the window also gives the root and
  // not an empty answer.
  const Point points[] = {
      {130, 150, u"OK"},         // inside the button
      {120, 140, u"OK"},         // its top left corner
      {200, 150, std::nullopt},  // just right of it: the root
      {300, 210, u"Volume"},     // inside the slider
      {10, 10, std::nullopt},    // outside the window
  };
  for (const Point& p : points) {
    auto hit = client.from_point(p.x, p.y);
    ASSERT_TRUE(hit && *hit) << p.x << "," << p.y;
    auto type = client.property(**hit, UIA_ControlTypePropertyId);
    auto name = client.property(**hit, UIA_NamePropertyId);
    ASSERT_TRUE(type && name);
    // An element is recognised by its name, the root by its window control type.
    if (p.name) {
      EXPECT_TRUE(*name == Variant(*p.name)) << p.x << "," << p.y;
    } else {
      EXPECT_TRUE(*type == Variant(UIA_WindowControlTypeId)) << p.x << "," << p.y;
    }
  }

  // Children come in the order they were added: the button, then the slider.
  auto children = client.children(*root);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  // An element's runtime id is UiaAppendRuntimeId followed by its node id; the root's is empty.
  EXPECT_EQ(client.runtime_id(*(*children)[0]).value(), (std::vector<int32_t>{UiaAppendRuntimeId, button}));
  EXPECT_EQ(client.runtime_id(*root).value(), std::vector<int32_t>{});
  EXPECT_EQ(client.bounds(*(*children)[1]).value(), (Bounds{120, 200, 200, 24}));
  EXPECT_EQ(client.bounds(*root).value(), (Bounds{100, 100, 800, 600})) << "the host's rectangle";
  EXPECT_EQ(client.options(*root).value(), ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  // The parent is recognised by its control type, not by comparing pointers, since one window can
  // have several root providers.
  auto parent = client.navigate(*ok, NavigateDirection_Parent);
  ASSERT_TRUE(parent && *parent);
  EXPECT_TRUE(client.property(**parent, UIA_ControlTypePropertyId).value() == Variant(UIA_WindowControlTypeId));

  // No focus is a successful call with a null provider, which value() unwraps without an error.
  EXPECT_FALSE(client.focused().value()) << "nothing has the focus yet";
  ASSERT_EQ(code(client.set_focus(*volume)), 0u);
  auto focused = client.focused();
  ASSERT_TRUE(focused && *focused);
  EXPECT_TRUE(client.property(**focused, UIA_NamePropertyId).value() == Variant(u"Volume"));
}

// The results of most calls are ignored on purpose: only the thread they ran on matters.
TEST_F(AccessibilityTest, EveryProviderCallRunsOnTheWindowsThread) {
  Client client(owner->hwnd);
  Ref<Provider> root = root_of(client);
  ASSERT_TRUE(root);
  // Each root() is a new WM_GETOBJECT answer.
  EXPECT_FALSE(root_of(client) == root);
  (void)client.children(*root);
  (void)client.property(*ok, UIA_NamePropertyId);
  (void)client.from_point(130, 150);
  (void)client.focused();
  (void)client.invoke(*ok);
  (void)client.range(*volume);
  (void)client.dump_tree();
  const uint32_t window_thread = window::get_window_thread_id(owner->hwnd);
  // Without this the next check would prove nothing, as both threads would have the same id.
  ASSERT_NE(window_thread, window::current_thread_id());
  // Many calls compare equal to a list of one entry, so a single call on any other thread would
  // add a second id and fail.
  EXPECT_EQ(tree->call_threads, std::vector<uint32_t>{window_thread});
}

TEST_F(AccessibilityTest, AClientOnTheWindowsOwnThreadCallsDirectly) {
  // Ends the fixture's window and its thread; the rest works on a second window created by the
  // test's thread, with a tree of its own.
  owner.reset();
  const auto local = std::make_shared<Tree>();
  local->add(0, Node{UIA_ButtonControlTypeId, u"Here", Bounds{110, 110, 10, 10}});
  // The rectangle is given as edges, left, top, right and bottom, so the dump shows 200x100.
  const window::Hwnd hwnd = test_support::create_fixture_window(*local, {100, 100, 300, 200}, u"Local");
  Client client(hwnd);
  EXPECT_EQ(client.dump_tree(),
            "window \"Local\" [100,100 200x100]\n"
            "  button \"Here\" [110,110 10x10]\n");
  EXPECT_EQ(local->call_threads, std::vector<uint32_t>{window::current_thread_id()});
}

// Each client call on one provider, as the HRESULT it answered.
using Call = std::function<uint32_t(Client&, Provider&)>;

// Lets a test put one provider through the whole list and expect one code from each call. Values
// are dropped by code(), and the names label the failures.
std::vector<std::pair<const char*, Call>> every_call() {
  return {
      {"options", [](Client& c, Provider& p) { return code(c.options(p)); }},
      {"property", [](Client& c, Provider& p) { return code(c.property(p, UIA_NamePropertyId)); }},
      {"children", [](Client& c, Provider& p) { return code(c.children(p)); }},
      {"navigate", [](Client& c, Provider& p) { return code(c.navigate(p, NavigateDirection_Parent)); }},
      {"runtime_id", [](Client& c, Provider& p) { return code(c.runtime_id(p)); }},
      {"bounds", [](Client& c, Provider& p) { return code(c.bounds(p)); }},
      {"fragment_root", [](Client& c, Provider& p) { return code(c.fragment_root(p)); }},
      {"embedded_fragment_roots", [](Client& c, Provider& p) { return code(c.embedded_fragment_roots(p)); }},
      {"set_focus", [](Client& c, Provider& p) { return code(c.set_focus(p)); }},
      {"pattern", [](Client& c, Provider& p) { return code(c.pattern(p, UIA_InvokePatternId)); }},
      {"invoke", [](Client& c, Provider& p) { return code(c.invoke(p)); }},
      {"set_range_value", [](Client& c, Provider& p) { return code(c.set_range_value(p, 50)); }},
      {"range", [](Client& c, Provider& p) { return code(c.range(p)); }},
  };
}

TEST_F(AccessibilityTest, ARemovedElementAnswersNotAvailableToEveryCall) {
  Client client(owner->hwnd);
  // Only the node goes; the provider in ok stays valid to call and must report that its element is
  // gone.
  tree->remove(button);
  // The range calls give this code too, although a live button answers them with 0x80040204: a
  // missing element is reported ahead of a missing pattern.
  for (const auto& [name, call] : every_call()) EXPECT_EQ(call(client, *ok), 0x80040201u) << name;
  // Another failure a provider chose passes unchanged too.
  tree->find(slider)->failure = UIA_E_ELEMENTNOTENABLED;
  for (const auto& [name, call] : every_call()) EXPECT_EQ(call(client, *volume), 0x80040200u) << name;
  // Clears the failure so that the dump shows the slider as before; only the button's line is
  // gone.
  tree->find(slider)->failure = S_OK;
  EXPECT_EQ(client.dump_tree(),
            "window \"Fixture\" [100,100 800x600]\n"
            "  slider \"Volume\" value=20 (0..100) [120,200 200x24]\n");
}

TEST_F(AccessibilityTest, AWindowWhoseThreadEndedAnswersNotAvailable) {
  Client client(owner->hwnd);
  // Taken while the thread still runs, because no root can be had afterwards.
  Ref<Provider> root = root_of(client);
  ASSERT_TRUE(root);
  owner->stop();
  // Forgets the calls made so far, so that the last check speaks only of those after the stop.
  tree->call_threads.clear();
  // An ended window thread is an error, unlike a live window that answers no root, which is a
  // success with null.
  EXPECT_EQ(code(client.root()), 0x80040201u);
  for (const auto& [name, call] : every_call()) {
    EXPECT_EQ(call(client, *ok), 0x80040201u) << name;
    EXPECT_EQ(call(client, *root), 0x80040201u) << name;
  }
  EXPECT_EQ(code(client.from_point(130, 150)), 0x80040201u);
  EXPECT_EQ(client.dump_tree(), "(window not available)\n");
  EXPECT_TRUE(tree->call_threads.empty()) << "no provider was called";
}

TEST_F(AccessibilityTest, AWindowThatAnswersNoRootHasNoTree) {
  tree->answers_root = false;  // WM_GETOBJECT falls to def_window_proc
  Client client(owner->hwnd);
  auto root = client.root();
  // The call succeeds and the provider in it is null, so the result and its content are checked
  // separately.
  ASSERT_TRUE(root);
  EXPECT_FALSE(*root);
  EXPECT_FALSE(client.from_point(130, 150).value());
  EXPECT_FALSE(client.focused().value());
  EXPECT_EQ(client.dump_tree(), "(no root)\n");
}

TEST_F(AccessibilityTest, PatternCallsPassTheProvidersAnswers) {
  Client client(owner->hwnd);
  Ref<Provider> root = root_of(client);
  ASSERT_TRUE(root);
  // Asking for a pattern the element lacks is a success with null; only calling through it gives
  // 0x80040204, as the table below shows.
  EXPECT_TRUE(client.pattern(*ok, UIA_InvokePatternId).value());
  EXPECT_FALSE(client.pattern(*ok, UIA_RangeValuePatternId).value());
  EXPECT_FALSE(client.pattern(*volume, UIA_InvokePatternId).value());
  EXPECT_TRUE(client.pattern(*volume, UIA_RangeValuePatternId).value());

  struct Case {
    const char* what;
    // Stored as a function so that nothing runs while the table is built; the loop makes the calls
    // in table order.
    std::function<HResult()> call;
    uint32_t expected;
  };
  const Case cases[] = {
      {"invoke the button", [&] { return client.invoke(*ok); }, 0},
      {"invoke the slider", [&] { return client.invoke(*volume); }, 0x80040204},
      {"toggle: a pattern the element does not implement", [&] { return client.toggle(*ok); }, 0x80040204},
      {"set the range", [&] { return client.set_range_value(*volume, 80); }, 0},
      {"set a range on the button", [&] { return client.set_range_value(*ok, 80); }, 0x80040204},
      {"the root has no Patterns facet", [&] { return client.invoke(*root); }, 0x80040204},
      {"scroll", [&] { return client.scroll(*volume, ScrollAmount_SmallIncrement, ScrollAmount_NoAmount); },
       0x80040204},
  };
  for (const Case& c : cases) EXPECT_EQ(code(c.call()), c.expected) << c.what;
  // One invoke in the table reached the button and succeeded; those on the slider and the root
  // left no trace here.
  EXPECT_EQ(tree->find(button)->invoked, 1);
  // The value is the 80 set through the table, no longer the 20 from SetUp.
  EXPECT_EQ(client.range(*volume).value(), (testing::RangeState{80, 0, 100, 5, 20, false}));
  EXPECT_EQ(code(client.toggle_state(*ok)), 0x80040204u);
  EXPECT_EQ(code(client.range(*ok)), 0x80040204u);

  tree->find(button)->enabled = false;
  EXPECT_EQ(code(client.invoke(*ok)), 0x80040200u);
  // Still 1: the disabled button refused before it acted.
  EXPECT_EQ(tree->find(button)->invoked, 1);

  Node search{UIA_EditControlTypeId, u"Search"};
  search.value = u"";
  // The new node needs no bounds, as only its value is read and written.
  Ref<Provider> edit = test_support::make_element(tree, tree->add(0, search));
  EXPECT_EQ(code(client.set_value(*edit, u"typed")), 0u);
  EXPECT_EQ(client.value(*edit).value(), u"typed");
  // The button has no value pattern, so reading one is refused like the other missing patterns.
  EXPECT_EQ(code(client.value(*ok)), 0x80040204u);
}

// Raises the event four times, alternating between nobody listening and a listener, and expects a
// record only from the second and the fourth.
TEST_F(AccessibilityTest, APropertyChangeIsRecordedOnlyWhileAClientListens) {
  ASSERT_FALSE(clients_are_listening());
  // An unheard raise still answers success, so the application need not treat it as an error.
  EXPECT_EQ(code(raise_property_changed(*ok, UIA_NamePropertyId, u"Old", u"OK")), 0u);
  {
    // The client counts as a listener from here to the end of the block.
    Client client(owner->hwnd);
    EXPECT_TRUE(clients_are_listening());
    EXPECT_TRUE(client.events().empty()) << "nothing was recorded without a listener";
    EXPECT_EQ(code(raise_property_changed(*ok, UIA_NamePropertyId, u"Old", u"OK")), 0u);
    // The whole record is compared, so the fields not set here must have kept their defaults.
    RaisedEvent expected;
    expected.runtime_id = {UiaAppendRuntimeId, button};
    expected.event_id = UIA_AutomationPropertyChangedEventId;
    expected.property_id = UIA_NamePropertyId;
    expected.old_value = u"Old";
    expected.new_value = u"OK";
    EXPECT_EQ(client.events(), std::vector<RaisedEvent>{expected});
  }
  EXPECT_FALSE(clients_are_listening());
  EXPECT_EQ(code(raise_property_changed(*ok, UIA_NamePropertyId, u"OK", u"Yes")), 0u);
  // The switch listens as a client would.
  testing::set_clients_listening(true);
  EXPECT_TRUE(clients_are_listening());
  EXPECT_EQ(code(raise_property_changed(*ok, UIA_IsEnabledPropertyId, true, false)), 0u);
  testing::set_clients_listening(false);
  // A client made only to read: the records belong to the process, not to the client that was
  // listening, so it sees what was raised before it existed.
  const auto events = Client(owner->hwnd).events();
  // Index 0 is the raise under the first client, index 1 the one under the switch.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].property_id, UIA_IsEnabledPropertyId);
  EXPECT_TRUE(events[1].new_value == Variant(false));
}

TEST_F(AccessibilityTest, RaisesRecordTheRuntimeIdAtTheRaise) {
  Client client(owner->hwnd);
  // Made directly from the tree, since a raise needs only a provider and no answer from the
  // window.
  Ref<Provider> root = test_support::make_root(tree);
  struct Case {
    int32_t processing;
    std::u16string text;
  };
  const Case notifications[] = {{NotificationProcessing_ImportantMostRecent, u"Saved"},
                                {NotificationProcessing_MostRecent, u"3 results"}};
  for (const Case& c : notifications) {
    EXPECT_EQ(code(raise_notification(*ok, NotificationKind_Other, c.processing, c.text, u"qel.live")), 0u);
  }
  // Names the changed element in the event's own field, apart from the runtime id of the provider
  // that raises it.
  const int32_t root_id[] = {UiaAppendRuntimeId, 1};
  EXPECT_EQ(code(raise_structure_changed(*root, StructureChangeType_ChildrenInvalidated, root_id)), 0u);
  EXPECT_EQ(code(raise_automation_event(*ok, UIA_AutomationFocusChangedEventId)), 0u);
  // A provider whose runtime id cannot be read: its failure, no record.
  tree->remove(button);
  // The fifth raise; only four records are expected below.
  EXPECT_EQ(code(raise_automation_event(*ok, UIA_Invoke_InvokedEventId)), 0x80040201u);

  const auto events = client.events();
  ASSERT_EQ(events.size(), 4u);
  // The first two records are the notifications, in the order they were raised.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].event_id, UIA_NotificationEventId);
    EXPECT_EQ(events[i].runtime_id, (std::vector<int32_t>{UiaAppendRuntimeId, button}));
    // Written as a number, as are the change type and the changed id below, so that the constants'
    // values are checked as well as their passage through the record.
    EXPECT_EQ(events[i].notification_kind, 4);
    EXPECT_EQ(events[i].notification_processing, notifications[i].processing);
    EXPECT_EQ(events[i].text, notifications[i].text);
    EXPECT_EQ(events[i].activity_id, u"qel.live");
  }
  EXPECT_EQ(events[2].event_id, UIA_StructureChangedEventId);
  EXPECT_TRUE(events[2].runtime_id.empty()) << "the root has no id of its own";
  EXPECT_EQ(events[2].change_type, 2);
  EXPECT_EQ(events[2].changed_runtime_id, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(events[3].event_id, UIA_AutomationFocusChangedEventId);
  // The button was removed before the events were read, so its id can only come from the time of
  // the raise.
  EXPECT_EQ(events[3].runtime_id, (std::vector<int32_t>{UiaAppendRuntimeId, button})) << "read when raised";
}

// Windows of the test's own thread, for the calls a window procedure makes.
class AccessibilityWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::testing::reset_for_testing();
    testing::reset_for_testing();
    // Created on the test's thread, so the tests can call the core directly, as a window procedure
    // would.
    hwnd = test_support::create_fixture_window(*tree, {50, 60, 250, 160}, u"Host");
  }
  void TearDown() override {
    // Also releases answers that no client took, such as the accepted one in the first test below.
    testing::reset_for_testing();
    window::testing::reset_for_testing();
  }
  // Filled in before SetUp runs, which already needs it; each test gets a new fixture object and
  // so a new tree.
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  window::Hwnd hwnd;
};

// Each refused call has exactly one bad argument, the provider, the object id or the window in
// turn, so a 0 can have only that cause.
TEST_F(AccessibilityWindowTest, OnlyARootRequestWithAProviderIsAnswered) {
  Ref<Provider> root = test_support::make_root(tree);
  constexpr window::LParam kObjidClient = -4;
  EXPECT_EQ(return_raw_element_provider(hwnd, 0, UiaRootObjectId, nullptr), 0);
  EXPECT_EQ(return_raw_element_provider(hwnd, 0, kObjidClient, root), 0);
  EXPECT_EQ(return_raw_element_provider(window::Hwnd{}, 0, UiaRootObjectId, root), 0);
  // The object id as a 32-bit value in a 64-bit lParam is the same request.
  EXPECT_NE(return_raw_element_provider(hwnd, 0, static_cast<window::LParam>(uint32_t{0xFFFFFFE7u}), root), 0);
}

TEST_F(AccessibilityWindowTest, TheHostProviderReadsTheWindowAtEachCall) {
  EXPECT_EQ(code(host_provider_from_window(window::Hwnd{})), code(E_INVALIDARG));
  auto host = host_provider_from_window(hwnd);
  ASSERT_TRUE(host && *host);
  Variant name, type, other;
  ASSERT_EQ(code((*host)->property_value(UIA_NamePropertyId, &name)), 0u);
  EXPECT_TRUE(name == Variant(u"Host"));
  // The same provider object is read before and after the rename, so a name kept from the first
  // read would fail.
  ASSERT_TRUE(window::set_window_text(hwnd, u"Renamed").has_value());
  ASSERT_EQ(code((*host)->property_value(UIA_NamePropertyId, &name)), 0u);
  EXPECT_TRUE(name == Variant(u"Renamed"));
  ASSERT_EQ(code((*host)->property_value(UIA_ControlTypePropertyId, &type)), 0u);
  EXPECT_TRUE(type == Variant(UIA_WindowControlTypeId));
  // The host has no help text: the call succeeds and the Variant is empty.
  ASSERT_EQ(code((*host)->property_value(UIA_HelpTextPropertyId, &other)), 0u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(other));
  Bounds bounds;
  ASSERT_NE((*host)->fragment(), nullptr);
  ASSERT_EQ(code((*host)->fragment()->bounding_rectangle(&bounds)), 0u);
  // Width is 250 - 50 = 200 and height 160 - 60 = 100, from the edges given in SetUp.
  EXPECT_EQ(bounds, (Bounds{50, 60, 200, 100}));
  // The provider outlives its window; from here its reads must fail and not return the last known
  // values.
  ASSERT_TRUE(window::destroy_window(hwnd).has_value());
  EXPECT_EQ(code((*host)->property_value(UIA_NamePropertyId, &name)), 0x80040201u);
  EXPECT_EQ(code((*host)->fragment()->bounding_rectangle(&bounds)), 0x80040201u);
}

// The text is looked up by the number alone, so two of these codes read as messages about
// subscribers and query strings, and one without a text falls back to its hexadecimal value.
TEST(AccessibilityValues, CodesAndTheirSystemTexts) {
  struct Case {
    HResult hr;
    uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {UIA_E_ELEMENTNOTENABLED, 0x80040200u, "Unknown error 0x80040200"},
      {UIA_E_ELEMENTNOTAVAILABLE, 0x80040201u, "An event was unable to invoke any of the subscribers"},
      {UIA_E_NOTSUPPORTED, 0x80040204u, "An invalid field name was used in a query string"},
      {E_POINTER, 0x80004003u, "Invalid pointer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(c.hr), c.value);
    EXPECT_EQ(system_message(c.hr), c.text) << c.value;
  }
}

}  // namespace
}  // namespace os::accessibility
