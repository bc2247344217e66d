// The view tree as an automation client sees it: the test client asks the
// main window for its root with WM_GETOBJECT and drives the providers below
// it; the engine's end of the surface's link shows what the script hears.
#include "qel_platform_windows/accessibility/providers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/accessibility/accessibility_values.h"
#include "os/accessibility/testing.h"
#include "os/window/window.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/text/text_system.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/accessibility/model.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::uia {
namespace {

namespace oa = os::accessibility;
namespace rec = qel_core::records;
namespace ee = qel_core::messages;
using oa::Provider;
using os::Ref;
using rec::EventKind;
using view::ViewKind;

// A handler mask with its lowest bit set. `add` stores such masks in `event_flags.low`, where a
// kind's bit is one shifted left by its EventKind value, as the context menu and ChangeText masks
// below are built.
constexpr std::uint64_t kOnPress = 1;

// One element event as the script receives it. `action` stays empty for events without an
// actionName, so comparing whole vectors of Heard checks the targets, the kinds, the order and the
// number of events in one step.
struct Heard {
  rec::NodeId node = 0;
  EventKind kind{};
  std::string action;  // the actionName of an accessibility action
  friend bool operator==(const Heard&, const Heard&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. It has
// to stay in the namespace of `Heard`, or failures fall back to a generic print of the value.
void PrintTo(const Heard& h, std::ostream* os) { *os << h.node << " " << rec::name(h.kind) << " " << h.action; }

// Gives each test one surface with a real window, the receiving end of the engine link and an
// automation client on that window. Tests build views by hand with `add`, act through `client`,
// and then compare what `heard` drains from the link with what the client was answered.
class ProvidersTest : public testing::UiFixture {
 protected:
  // The order matters: the automation state is reset before anything can raise an event, and the
  // client needs the window handle, which comes from the surface. The root frame is set by hand
  // because nothing here runs a layout. It spans 400 by 300, and the frames and hit-test points
  // below are chosen to fit it.
  void SetUp() override {
    UiFixture::SetUp();
    oa::testing::reset_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
    client.emplace(hwnd);
  }
  // Undoes SetUp from the far end: the client goes before the surface whose window it names. The
  // focus entries are cleared while the surface still exists to reach its tables, because tests
  // that set the focus leave entries there.
  void TearDown() override {
    client.reset();
    surface->window_tables.borrow_mut()->focused_field.reset();
    surface->window_tables.borrow_mut()->focused_views.clear();
    surface.reset();
    oa::testing::reset_for_testing();
    UiFixture::TearDown();
  }

  // A view in the tree under `parent` (the root by default), entered in the
  // view table, with accessibility fields set by `edit`.
  view::View& add(rec::NodeId id, ViewKind kind, view::RectF frame,
                  const std::function<void(rec::AccessibilityInfo&)>& edit = {}, view::View* parent = nullptr,
                  std::uint64_t handlers = 0) {
    // The view gets its frame, handlers and accessibility record before it is linked into the
    // tree, so it is never in the tree half set up.
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    v->side.edit().event_flags.low = handlers;
    // Tests write the offset and content size straight through `scroll`, so a Scroll view must own
    // its state by the time `add` returns.
    if (kind == ViewKind::Scroll) v->scroll = std::make_unique<view::ScrollState>();
    // Without `edit` the view gets no accessibility record at all, which differs from a record
    // with default fields. The role tests rely on this to see what is derived from the kind and
    // handlers alone.
    if (edit) {
      auto info = std::make_shared<rec::AccessibilityInfo>();
      edit(*info);
      set_side(*v, &view::ViewSideRecord::accessibility, info);
    }
    // With a null last argument the view lands after the children added earlier. The sibling tests
    // depend on that order.
    view::insert_child(parent ? *parent : *surface->root_view, *v, nullptr);
    // A provider carries just the surface key and the node id, so this entry is what lets it find
    // the view. The entry also holds a reference after the local `v` is gone, which keeps the
    // returned reference valid while the entry exists.
    surface->mount_table.borrow_mut()->views[id] = v;
    return *v;
  }
  // Fills in the text parameters directly, so the view has content for names but its size is
  // simply the given frame, not a measured one.
  view::View& add_text(rec::NodeId id, const std::string& text, view::View* parent, view::RectF frame = {0, 0, 50, 20}) {
    view::View& v = add(id, ViewKind::Text, frame, {}, parent);
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = text;
    v.text.emplace();
    v.text->params = params;
    return v;
  }
  // Undoes both halves of `add`. The view is unlinked first, while the table can still look it up
  // and holds a reference to it; erasing first would leave nothing to unlink by. The id must be in
  // the table.
  void remove(rec::NodeId id) {
    auto table = surface->mount_table.borrow_mut();
    view::remove_from_parent(*table->views.at(id));
    table->views.erase(id);
  }

  // Asks the window for its root as a client would. A failure is recorded without stopping the
  // test, since a fatal assertion cannot be used in a function that returns a value, so null can
  // come back and a caller that dereferences it should check first.
  Ref<Provider> root() {
    auto r = client->root();
    EXPECT_TRUE(r && *r);
    return r ? *r : nullptr;
  }
  // Builds a provider from the id alone, without looking the view up. Tests can therefore ask
  // about ids that have no view, and two calls for one id give two separate providers.
  Ref<Provider> element(rec::NodeId id) { return make_element_provider(surface->key, id); }
  std::vector<Ref<Provider>> children_of(Provider& p) {
    auto list = client->children(p);
    EXPECT_TRUE(list);
    return list ? *list : std::vector<Ref<Provider>>{};
  }
  // For properties that must be answered. An error is recorded as a failure and an empty value
  // returned, so a test that expects an error code has to call `client->property` or
  // `property_value` itself.
  oa::Variant property(Provider& p, std::int32_t id) {
    auto v = client->property(p, id);
    EXPECT_TRUE(v) << id;
    return v ? *v : oa::Variant{};
  }
  // Returns "(none)" when the property holds no string, which keeps an element without a name
  // apart from one whose name is the empty string.
  std::u16string name_of(Provider& p) {
    const oa::Variant v = property(p, oa::UIA_NamePropertyId);
    const auto* s = std::get_if<std::u16string>(&v);
    return s ? *s : u"(none)";
  }
  // A pattern that is not offered is a successful answer with a null provider. An error is a test
  // failure here, not a plain false, so this helper does not suit elements that are gone.
  bool has_pattern(Provider& p, std::int32_t pattern) {
    auto found = client->pattern(p, pattern);
    EXPECT_TRUE(found);
    return found && *found;
  }

  // Empties the link's queue and returns the element events in order of arrival; other messages
  // are dropped. Each call starts where the last one ended, so a check for an empty list covers
  // just the steps since the previous call.
  std::vector<Heard> heard() {
    std::vector<Heard> out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        Heard h{m->event.target, m->event.kind, {}};
        // Events without a field list, or with a list that has no actionName, keep an empty
        // `action`. A press therefore compares equal to `{id, EventKind::Press, {}}`.
        if (const auto* list = std::get_if<rec::FieldList>(&m->event.payload)) {
          if (const std::string* name = list->find<std::string>("actionName")) h.action = *name;
        }
        out.push_back(h);
      }
    }
    return out;
  }
  // Reduces the automation events seen by the client to their ids. These are what a screen reader
  // hears, separate from the script events that `heard` returns.
  std::vector<std::int32_t> event_ids() {
    std::vector<std::int32_t> out;
    for (const oa::testing::RaisedEvent& e : client->events()) out.push_back(e.event_id);
    return out;
  }

  surface::SurfaceRef surface;
  os::window::Hwnd hwnd;
  // Optional because both are made from the surface, which does not exist until SetUp has run.
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
  std::optional<oa::testing::Client> client;
};

// The page has neither role nor label, so it is passed over and its two children appear directly
// below the root. The button keeps its caption for its own name and therefore has no children.
TEST_F(ProvidersTest, TheWindowsRootListsTheElementsAndADumpShowsTheTree) {
  view::View& page = add(2, ViewKind::Plain, {0, 0, 400, 300});  // transparent: no role, no label
  add_text(3, "Hello, world", &page, {10, 10, 120, 30});
  view::View& button = add(4, ViewKind::Plain, {10, 50, 100, 30}, {}, &page, kOnPress);
  add_text(5, "Click me", &button, {8, 4, 80, 20});
  const Ref<Provider> r = root();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<std::u16string>(property(*r, oa::UIA_FrameworkIdPropertyId)), u"qel");
  const std::vector<Ref<Provider>> top = children_of(*r);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(name_of(*top[0]), u"Hello, world");
  EXPECT_EQ(name_of(*top[1]), u"Click me");
  EXPECT_TRUE(children_of(*top[1]).empty()) << "the caption is part of the button's name";
  // The text's parent is the root (the page is no element).
  auto parent = client->navigate(*top[0], oa::NavigateDirection_Parent);
  ASSERT_TRUE(parent && *parent);
  auto parent_id = client->runtime_id(**parent);
  ASSERT_TRUE(parent_id);
  EXPECT_TRUE(parent_id->empty()) << "the root provider";
  // The dump gives screen pixels, and the window's place on the screen is not fixed, so the
  // expected numbers are built from the client origin plus the frames: the page sits at 0,0, which
  // puts the text at 10,10 and the button at 10,50.
  const os::window::Point o = os::window::client_to_screen(hwnd, {0, 0});
  const std::string dump = client->dump_tree();
  // The leading line break and exactly two spaces pin the element's depth to one level below the
  // root; had the page been listed, the text would be indented further. The closing line break
  // also proves that nothing follows the text's bounds.
  EXPECT_NE(dump.find(fmt::format("\n  text \"Hello, world\" [{},{} 120x30]\n", o.x + 10, o.y + 10)), std::string::npos)
      << dump;
  EXPECT_NE(dump.find(fmt::format("\n  button \"Click me\" [{},{} 100x30]", o.x + 10, o.y + 50)), std::string::npos)
      << dump;
}

// Four elements cover the outcomes: nothing to invoke, a press handler, an "activate" action
// beside a press handler, and a disabled view. `heard` is drained after each step, so every
// comparison sees the events of one invoke.
TEST_F(ProvidersTest, InvokeSendsOnePressOrTheActivateActionAndRaisesInvoked) {
  add(2, ViewKind::Plain, {0, 0, 50, 20}, [](rec::AccessibilityInfo& a) { a.role = 1; });  // a button, nothing to do
  add(3, ViewKind::Plain, {0, 20, 50, 20}, {}, nullptr, kOnPress);
  // Has both ways to be activated. The declared action wins and the press handler hears nothing,
  // so one invoke never runs the script twice.
  add(4, ViewKind::Plain, {0, 40, 50, 20}, [](rec::AccessibilityInfo& a) {
    a.role = 1;
    a.actions.push_back({std::make_shared<const std::string>("activate"), nullptr});
  }, nullptr, kOnPress);
  add(5, ViewKind::Plain, {0, 60, 50, 20}, [](rec::AccessibilityInfo& a) { a.state.disabled = 1; }, nullptr, kOnPress);

  // Calling invoke directly is answered the same way as asking for the pattern: what is not
  // offered does not work either. No invoked event is raised for it.
  EXPECT_FALSE(has_pattern(*element(2), oa::UIA_InvokePatternId));
  EXPECT_EQ(client->invoke(*element(2)), oa::UIA_E_NOTSUPPORTED);
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(event_ids().empty());

  EXPECT_TRUE(has_pattern(*element(3), oa::UIA_InvokePatternId));
  EXPECT_EQ(client->invoke(*element(3)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, EventKind::Press, {}}}));
  EXPECT_EQ(event_ids(), (std::vector<std::int32_t>{oa::UIA_Invoke_InvokedEventId}));

  EXPECT_EQ(client->invoke(*element(4)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{4, EventKind::AccessibilityAction, "activate"}})) << "the action, no press";

  // The view has a press handler, so the refusal comes from its disabled state, and it comes
  // before anything is sent.
  EXPECT_EQ(client->invoke(*element(5)), oa::UIA_E_ELEMENTNOTENABLED);
  EXPECT_TRUE(heard().empty());
}

// A client opens an element's context menu as the menu key would: the
// nearest view that handles ContextMenu hears it; an element with no such
// view answers not supported, a disabled one not enabled, with nothing sent.
TEST_F(ProvidersTest, ShowContextMenuGoesToTheNearestHandler) {
  // The one is 64 bits wide before the shift. With a plain int, a kind whose value reaches the
  // width of int could not be shifted to its place.
  constexpr std::uint64_t kOnContextMenu = std::uint64_t{1} << static_cast<unsigned>(EventKind::ContextMenu);
  // Of the elements below, 3 and 5 sit inside the handling card and 4 sits outside it. Since 5
  // does have a handler above it, its refusal can come only from being disabled.
  view::View& card = add(2, ViewKind::Plain, {0, 0, 100, 60}, {}, nullptr, kOnContextMenu);
  add(3, ViewKind::Plain, {10, 10, 40, 20}, {}, &card, kOnPress);
  add(4, ViewKind::Plain, {0, 100, 50, 20}, {}, nullptr, kOnPress);
  add(5, ViewKind::Plain, {0, 60, 50, 20}, [](rec::AccessibilityInfo& a) { a.state.disabled = 1; }, &card, kOnPress);

  // The event is addressed to the card, 2, not to element 3 that the client asked. Element 3 has a
  // press handler, which must not hear anything.
  EXPECT_EQ(client->show_context_menu(*element(3)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{2, EventKind::ContextMenu, {}}}));
  EXPECT_EQ(client->show_context_menu(*element(4)), oa::UIA_E_NOTSUPPORTED);
  EXPECT_EQ(client->show_context_menu(*element(5)), oa::UIA_E_ELEMENTNOTENABLED);
  EXPECT_EQ(client->show_context_menu(*element(9)), oa::UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_TRUE(heard().empty());
}

// Each case gives a view a role and state and collects which of four patterns it offers. All of
// them have a press handler, so a missing Invoke is due to the role or state and not to having
// nothing to invoke.
TEST_F(ProvidersTest, PatternsFollowTheRoleAndState) {
  struct Case {
    const char* name;
    std::uint8_t role;
    std::function<void(rec::AccessibilityStateBytes&)> state;
    // List these in the order of `all` below: the patterns found are gathered in that order and
    // the vectors are compared element by element.
    std::vector<std::int32_t> patterns;  // of Invoke, Toggle, ExpandCollapse, SelectionItem
  };
  // A state byte of 0 is a real state, not an unset one. A menu item with `checked` 0 still has
  // Toggle and `expanded` 0 still gives ExpandCollapse, while the tab, whose bytes are left alone,
  // has neither.
  const std::vector<Case> cases = {
      {"a checkbox toggles and is not invoked", 13, [](auto& s) { s.checked = 1; }, {oa::UIA_TogglePatternId}},
      {"a checked menu item has both", 17, [](auto& s) { s.checked = 0; },
       {oa::UIA_InvokePatternId, oa::UIA_TogglePatternId}},
      {"a pressed button toggles", 1, [](auto& s) { s.pressed = 2; }, {oa::UIA_TogglePatternId}},
      {"expanded state gives expand and collapse", 1, [](auto& s) { s.expanded = 0; },
       {oa::UIA_InvokePatternId, oa::UIA_ExpandCollapsePatternId}},
      {"a tab is a selection item", 24, [](auto&) {}, {oa::UIA_InvokePatternId, oa::UIA_SelectionItemPatternId}},
  };
  const std::int32_t all[] = {oa::UIA_InvokePatternId, oa::UIA_TogglePatternId, oa::UIA_ExpandCollapsePatternId,
                              oa::UIA_SelectionItemPatternId};
  rec::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(id, ViewKind::Plain, {0, 0, 40, 20}, [&](rec::AccessibilityInfo& a) {
      a.role = c.role;
      c.state(a.state);
    }, nullptr, kOnPress);
    std::vector<std::int32_t> seen;
    for (std::int32_t p : all) {
      if (has_pattern(*element(id), p)) seen.push_back(p);
    }
    EXPECT_EQ(seen, c.patterns);
    ++id;
  }
  // Toggle states: checked over pressed; mixed is indeterminate.
  add(30, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) {
    // The two states disagree on purpose: `checked` 2 gives indeterminate, which `pressed` 1 would
    // not. The -1 used for a failed query is no toggle state, so an error cannot pass as a match.
    a.role = 13;
    a.state.checked = 2;
    a.state.pressed = 1;
  });
  EXPECT_EQ(client->toggle_state(*element(30)).value_or(-1), oa::ToggleState_Indeterminate);
}

// Expand, collapse and select first compare the wanted state with the current one and answer S_OK
// without sending anything when they agree. The press handlers are there so that a needless
// activation would be heard.
TEST_F(ProvidersTest, ExpandAndSelectActOnlyWhenTheStateDiffers) {
  add(2, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) {
    a.role = 1;
    a.state.expanded = 1;
    a.actions.push_back({std::make_shared<const std::string>("collapse"), nullptr});
  }, nullptr, kOnPress);
  EXPECT_EQ(client->expand(*element(2)), os::S_OK);
  EXPECT_TRUE(heard().empty()) << "already expanded";
  // The state differs now, and the view declares a "collapse" action, so the script gets that
  // action and not the press.
  EXPECT_EQ(client->collapse(*element(2)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{2, EventKind::AccessibilityAction, "collapse"}}));
  // Without an expanded state the pattern is absent, but a call still tries
  // "expand", then "activate" with the press.
  add(3, ViewKind::Plain, {0, 20, 40, 20}, [](rec::AccessibilityInfo& a) { a.role = 1; }, nullptr, kOnPress);
  EXPECT_FALSE(has_pattern(*element(3), oa::UIA_ExpandCollapsePatternId));
  EXPECT_EQ(client->expand(*element(3)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, EventKind::Press, {}}}));
  EXPECT_EQ(client->expand_collapse_state(*element(3)).value_or(-1), oa::ExpandCollapseState_LeafNode);

  // No action is declared for selection here, so selecting twice is silent while removing from the
  // selection falls back to the press handler.
  add(4, ViewKind::Plain, {0, 40, 40, 20}, [](rec::AccessibilityInfo& a) {
    a.role = 24;
    a.state.selected = 1;
  }, nullptr, kOnPress);
  EXPECT_EQ(client->select(*element(4)), os::S_OK);
  EXPECT_TRUE(heard().empty()) << "already selected";
  EXPECT_EQ(client->remove_from_selection(*element(4)), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{4, EventKind::Press, {}}}));
}

// Two rules are checked: how missing or contradictory bounds become a usable range, and that
// setting a value asks the script for one step without writing the value itself.
TEST_F(ProvidersTest, ARangeReportsItsClampedValueAndSetValueSendsOneStep) {
  struct Case {
    const char* name;
    std::optional<float> min, max, now;
    std::optional<oa::testing::RangeState> range;  // none: no RangeValue
  };
  // Missing bounds become 0 and 100, so 150 is clamped to 100. A maximum below the minimum is
  // raised to it: with minimum 120 the default 100 becomes 120, and with 10 and 5 the range is 10
  // to 10, which lifts 7 to 10. Both steps are 0 once the range has no width. Without a usable
  // current value there is no RangeValue at all.
  const std::vector<Case> cases = {
      {"no bounds", {}, {}, 150.0f, oa::testing::RangeState{100, 0, 100, 5, 20, true}},
      {"a minimum above the default maximum", 120.0f, {}, 150.0f, oa::testing::RangeState{120, 120, 120, 0, 0, true}},
      {"a maximum below the minimum", 10.0f, 5.0f, 7.0f, oa::testing::RangeState{10, 10, 10, 0, 0, true}},
      {"no now", 0.0f, 10.0f, {}, std::nullopt},
      {"a NaN now", 0.0f, 10.0f, std::nanf(""), std::nullopt},
  };
  rec::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(id, ViewKind::Plain, {0, 0, 100, 20}, [&](rec::AccessibilityInfo& a) {
      // These views declare neither "increment" nor "decrement", which is why every range expected
      // above is read-only.
      a.role = 9;  // adjustable
      a.value = rec::AccessibilityValueInfo{c.min, c.max, c.now, nullptr};
    });
    EXPECT_EQ(has_pattern(*element(id), oa::UIA_RangeValuePatternId), c.range.has_value());
    auto range = client->range(*element(id));
    if (c.range) {
      ASSERT_TRUE(range);
      EXPECT_EQ(*range, *c.range);
    } else {
      ASSERT_FALSE(range);
      EXPECT_EQ(range.error().hr, oa::UIA_E_NOTSUPPORTED);
    }
    ++id;
  }
  // A slider at 20 asked for 80 steps once, whatever the distance.
  add(20, ViewKind::Plain, {0, 0, 100, 20}, [](rec::AccessibilityInfo& a) {
    a.role = 9;
    a.value = rec::AccessibilityValueInfo{0.0f, 100.0f, 20.0f, nullptr};
    a.actions.push_back({std::make_shared<const std::string>("increment"), nullptr});
    a.actions.push_back({std::make_shared<const std::string>("decrement"), nullptr});
  });
  EXPECT_FALSE(client->range(*element(20))->read_only);
  // 80 lies above 20, so "increment" is sent, once. The record still says 20 afterwards because
  // the provider does not change it; that is why asking for 20 next counts as no change and sends
  // nothing.
  EXPECT_EQ(client->set_range_value(*element(20), 80), os::S_OK);
  EXPECT_EQ(heard(), (std::vector<Heard>{{20, EventKind::AccessibilityAction, "increment"}}));
  EXPECT_EQ(client->set_range_value(*element(20), 20), os::S_OK);
  EXPECT_TRUE(heard().empty());
  // Without the action nothing is sent: not enabled.
  EXPECT_EQ(client->set_range_value(*element(10), 0), oa::UIA_E_ELEMENTNOTENABLED);
}

// The amounts are traced with a largest offset of 900. A small step is a tenth of the viewport but
// at least 16: 100 wide gives 16 instead of 10, and 400 wide gives 40. From 850 a large step stops
// at 900, and from 10 a small step back stops at 0.
TEST_F(ProvidersTest, ScrollMovesBySteadyAmountsWithinTheRange) {
  struct Case {
    const char* name;
    float width;
    float start_x;
    std::int32_t horizontal, vertical;
    float x, y;
  };
  const std::vector<Case> cases = {
      {"a small step of a narrow viewport is 16", 100, 0, oa::ScrollAmount_SmallIncrement, oa::ScrollAmount_NoAmount, 16, 0},
      {"of a wide one a tenth", 400, 0, oa::ScrollAmount_SmallIncrement, oa::ScrollAmount_NoAmount, 40, 0},
      {"never past the largest offset", 100, 850, oa::ScrollAmount_LargeIncrement, oa::ScrollAmount_NoAmount, 900, 0},
      {"never below zero", 100, 10, oa::ScrollAmount_SmallDecrement, oa::ScrollAmount_NoAmount, 0, 0},
  };
  rec::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& s = add(id, ViewKind::Scroll, {0, 0, c.width, 100});
    s.scroll->horizontal = true;
    // Making the content 900 wider than the viewport keeps the largest offset at 900 whatever the
    // width of the case.
    s.scroll->content_size = {c.width + 900, 100};
    s.scroll->offset = {c.start_x, 0};
    EXPECT_EQ(client->scroll(*element(id), c.horizontal, c.vertical), os::S_OK);
    EXPECT_FLOAT_EQ(s.scroll->offset[0], c.x);
    EXPECT_FLOAT_EQ(s.scroll->offset[1], c.y);
    ++id;
  }
  // Percentages: 50 of a 100-wide viewport over 400 of content.
  view::View& s = add(30, ViewKind::Scroll, {0, 0, 100, 100});
  // 500 of content in a 100-high viewport leaves 400 to scroll. Offset 100 is thus 25 percent, and
  // the visible share is 100 of 500, or 20 percent. The horizontal axis does not scroll, so it
  // reports NoScroll and is fully visible.
  s.scroll->content_size = {100, 500};
  s.scroll->offset = {0, 100};
  auto state = client->scroll_state(*element(30));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (oa::testing::ScrollState{oa::UIA_ScrollPatternNoScroll, 25, 100, 20, false, true}));
  // NoScroll as a percentage leaves that axis alone. 50 percent of the 400 that can be scrolled is
  // offset 200.
  EXPECT_EQ(client->set_scroll_percent(*element(30), oa::UIA_ScrollPatternNoScroll, 50), os::S_OK);
  EXPECT_FLOAT_EQ(s.scroll->offset[1], 200);
  // A view that does not scroll has no scroll pattern.
  add(31, ViewKind::Plain, {0, 0, 10, 10}, [](rec::AccessibilityInfo& a) { a.role = 37; });
  EXPECT_EQ(client->scroll(*element(31), oa::ScrollAmount_SmallIncrement, 0), oa::UIA_E_NOTSUPPORTED);
}

// Each case sets a few accessibility fields and reads one property. A property that does not apply
// is an S_OK answer with an empty value, shown as `std::monostate`, not an error.
TEST_F(ProvidersTest, PropertiesOfRolesLevelsAndStates) {
  struct Case {
    const char* name;
    std::int32_t property;
    std::function<void(rec::AccessibilityInfo&)> edit;
    oa::Variant expected;
  };
  // `r` is captured by value because the returned lambda runs long after this call has ended.
  const auto role = [](std::uint8_t r) { return [r](rec::AccessibilityInfo& a) { a.role = r; }; };
  // Heading ids are 80050 plus the level: level 3 gives 80053, level 12 is held at 9 and gives
  // 80059, and a heading without a level counts as level 1. A tree item's level is held at the
  // largest 32-bit signed number, so 4,000,000,000 does not wrap to a negative one.
  const std::vector<Case> cases = {
      {"heading level 3", oa::UIA_HeadingLevelPropertyId, [](auto& a) { a.role = 10; a.level = 3; }, 80053},
      {"heading level 12", oa::UIA_HeadingLevelPropertyId, [](auto& a) { a.role = 10; a.level = 12; }, 80059},
      {"heading without a level", oa::UIA_HeadingLevelPropertyId, role(10), 80051},
      {"no heading level for a text", oa::UIA_HeadingLevelPropertyId, [](auto& a) { a.role = 8; a.level = 2; },
       std::monostate{}},
      {"a tree item's level", oa::UIA_LevelPropertyId, [](auto& a) { a.role = 41; a.level = 4'000'000'000u; },
       2147483647},
      {"a toggle button", oa::UIA_LocalizedControlTypePropertyId, [](auto& a) { a.role = 1; a.state.pressed = 0; },
       std::u16string(u"toggle button")},
      {"a plain button has none", oa::UIA_LocalizedControlTypePropertyId, role(1), std::monostate{}},
      {"aria items", oa::UIA_AriaPropertiesPropertyId, [](auto& a) { a.state.current = 1; a.state.invalid = 1; },
       std::u16string(u"current=page;invalid=true")},
      {"no aria items", oa::UIA_AriaPropertiesPropertyId, role(28), std::monostate{}},
      {"invalid data", oa::UIA_IsDataValidForFormPropertyId, [](auto& a) { a.state.invalid = 1; }, false},
      {"help: value text and hint", oa::UIA_HelpTextPropertyId,
       [](auto& a) {
         // Value text and hint are joined with a full stop and a space. The next case has the same
         // fields under role 9, where the value text is left out and the hint stands alone.
         a.role = 28;
         a.value = rec::AccessibilityValueInfo{{}, {}, {}, std::make_shared<const std::string>("3 of 5")};
         a.hint = std::make_shared<const std::string>("Swipe");
       },
       std::u16string(u"3 of 5. Swipe")},
      {"help of a slider: the hint alone", oa::UIA_HelpTextPropertyId,
       [](auto& a) {
         a.role = 9;
         a.value = rec::AccessibilityValueInfo{{}, {}, {}, std::make_shared<const std::string>("3 of 5")};
         a.hint = std::make_shared<const std::string>("Swipe");
       },
       std::u16string(u"Swipe")},
      {"a region landmark", oa::UIA_LandmarkTypePropertyId, role(38), oa::UIA_CustomLandmarkTypeId},
      {"a dialog", oa::UIA_IsDialogPropertyId, role(45), true},
      {"busy", oa::UIA_ItemStatusPropertyId, [](auto& a) { a.state.busy = 1; }, std::u16string(u"busy")},
      {"assertive", oa::UIA_LiveSettingPropertyId, [](auto& a) { a.role = 28; a.live_region = 2; }, 2},
      {"a vertical toolbar", oa::UIA_OrientationPropertyId, [](auto& a) { a.role = 27; a.orientation = 0; },
       oa::OrientationType_Vertical},
      {"a horizontal tab list", oa::UIA_OrientationPropertyId, [](auto& a) { a.role = 25; a.orientation = 1; },
       oa::OrientationType_Horizontal},
      {"no orientation", oa::UIA_OrientationPropertyId, role(25), std::monostate{}},
  };
  rec::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(id, ViewKind::Plain, {0, 0, 40, 20}, [&](rec::AccessibilityInfo& a) {
      a.accessible = 1;  // an element even without a role
      c.edit(a);
    });
    // A null output pointer is refused with E_POINTER even though the view exists and the property
    // is known. The provider is called directly, since the client wrapper supplies its own output.
    auto value = element(id)->property_value(c.property, nullptr);
    EXPECT_EQ(value, os::E_POINTER);
    oa::Variant seen;
    ASSERT_EQ(element(id)->property_value(c.property, &seen), os::S_OK);
    EXPECT_EQ(seen, c.expected);
    ++id;
  }
}

// No case sets a role, so the control type has to come from the view's kind, label, handlers and
// `accessible` flag. An explicit `accessible` of 0 outweighs a press handler and removes the
// element.
TEST_F(ProvidersTest, RolesAreDerivedFromKindLabelAndHandlers) {
  struct Case {
    const char* name;
    ViewKind kind;
    std::uint64_t handlers;
    std::function<void(rec::AccessibilityInfo&)> edit;
    std::optional<std::int32_t> control_type;  // none: not an element
  };
  const auto label = [](rec::AccessibilityInfo& a) { a.label = std::make_shared<const std::string>("Photos"); };
  const std::vector<Case> cases = {
      {"an unlabelled scroll view is a pane", ViewKind::Scroll, 0, {}, oa::UIA_PaneControlTypeId},
      {"a labelled one a group", ViewKind::Scroll, 0, label, oa::UIA_GroupControlTypeId},
      {"an image without label or handler is nothing", ViewKind::Image, 0, {}, std::nullopt},
      {"an accessible image is a group", ViewKind::Image, 0, [](auto& a) { a.accessible = 1; },
       oa::UIA_GroupControlTypeId},
      {"a pressable image is a button", ViewKind::Image, kOnPress, {}, oa::UIA_ButtonControlTypeId},
      {"a labelled image is an image", ViewKind::Image, 0, label, oa::UIA_ImageControlTypeId},
      {"an input view is an edit", ViewKind::Input, 0, {}, oa::UIA_EditControlTypeId},
      {"accessible false is nothing", ViewKind::Plain, kOnPress, [](auto& a) { a.accessible = 0; }, std::nullopt},
  };
  rec::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(id, c.kind, {0, 0, 40, 20}, c.edit, nullptr, c.handlers);
    oa::Variant seen;
    // Called on the provider directly because being no element is an expected outcome here, seen
    // as an error code, which `property` would report as a failure.
    const os::HResult hr = element(id)->property_value(oa::UIA_ControlTypePropertyId, &seen);
    if (c.control_type) {
      EXPECT_EQ(hr, os::S_OK);
      EXPECT_EQ(seen, oa::Variant(*c.control_type));
    } else {
      EXPECT_EQ(hr, oa::UIA_E_ELEMENTNOTAVAILABLE);
    }
    ++id;
  }
}

// The name is gathered from the button's content in child order, with each piece trimmed and one
// space between pieces: "  Send " and the image label give "Send photo".
TEST_F(ProvidersTest, AButtonAbsorbsItsTextAndLabelledImageIntoItsName) {
  view::View& button = add(2, ViewKind::Plain, {0, 0, 200, 40}, {}, nullptr, kOnPress);
  add_text(3, "  Send ", &button);
  add(4, ViewKind::Image, {60, 0, 20, 20}, [](rec::AccessibilityInfo& a) {
    a.label = std::make_shared<const std::string>("photo");
  }, &button);
  // Hiding takes the whole subtree out of the name: text 6 is not hidden itself, yet "secret" must
  // not show up.
  view::View& hidden = add(5, ViewKind::Plain, {0, 0, 10, 10}, [](rec::AccessibilityInfo& a) { a.hidden = true; }, &button);
  add_text(6, "secret", &hidden);
  EXPECT_EQ(name_of(*element(2)), u"Send photo");
  EXPECT_TRUE(children_of(*element(2)).empty());
  // The absorbed views are no elements of their own.
  EXPECT_EQ(client->property(*element(3), oa::UIA_NamePropertyId).error().hr, oa::UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(client->property(*element(4), oa::UIA_NamePropertyId).error().hr, oa::UIA_E_ELEMENTNOTAVAILABLE);
}

// A name gathered from content stops once it holds more than 999 bytes:
// the piece that passes the mark is kept whole, later ones are left out.
TEST_F(ProvidersTest, ANameFromContentStopsPast999Bytes) {
  view::View& button = add(2, ViewKind::Plain, {0, 0, 200, 40}, {}, nullptr, kOnPress);
  // After the first piece 600 bytes are held, which is not past 999, so the second is added whole,
  // giving 600 + 1 + 600 = 1201. That is past the mark, so "c" is left out. In the second button
  // 999 bytes do not pass it, and a space and "y" make 1001.
  const std::string a(600, 'a'), b(600, 'b');
  add_text(3, a, &button);
  add_text(4, b, &button);
  add_text(5, "c", &button);
  EXPECT_EQ(name_of(*element(2)), qel_util::utf::utf8_to_utf16_lossy(a + " " + b));
  view::View& short_button = add(6, ViewKind::Plain, {0, 40, 200, 40}, {}, nullptr, kOnPress);
  add_text(7, std::string(999, 'x'), &short_button);
  add_text(8, "y", &short_button);
  EXPECT_EQ(name_of(*element(6)).size(), 1001u) << "999 bytes are not past the mark";
}

// Every method of a provider whose view was removed answers not available.
TEST_F(ProvidersTest, AProviderWhoseViewIsGoneAnswersNotAvailableToEveryMethod) {
  add(2, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) { a.role = 1; }, nullptr, kOnPress);
  // The provider is made while the view exists and kept across the removal, as a client would keep
  // one. The check on its name shows that it worked before, so the errors after `remove` are due
  // to the removal.
  const Ref<Provider> p = element(2);
  ASSERT_EQ(name_of(*p), u"(none)");
  remove(2);
  const os::HResult gone = oa::UIA_E_ELEMENTNOTAVAILABLE;
  // Every output argument points to a real variable, so no call can be refused for a null pointer
  // before it looks for the view.
  oa::Variant v;
  Ref<Provider> out;
  std::vector<std::int32_t> id;
  oa::Bounds bounds;
  double d = 0;
  bool b = false;
  std::int32_t i = 0;
  std::u16string text;
  EXPECT_EQ(p->property_value(oa::UIA_NamePropertyId, &v), gone);
  EXPECT_EQ(p->pattern_provider(oa::UIA_InvokePatternId, &out), gone);
  EXPECT_EQ(p->fragment()->navigate(oa::NavigateDirection_Parent, &out), gone);
  EXPECT_EQ(p->fragment()->bounding_rectangle(&bounds), gone);
  EXPECT_EQ(p->fragment()->set_focus(), gone);
  EXPECT_EQ(p->fragment()->fragment_root_provider(&out), gone);
  EXPECT_EQ(p->patterns()->invoke(), gone);
  EXPECT_EQ(p->patterns()->value(&text), gone);
  EXPECT_EQ(p->patterns()->set_value(u"x"), gone);
  EXPECT_EQ(p->patterns()->range_value(&d), gone);
  EXPECT_EQ(p->patterns()->toggle_state(&i), gone);
  EXPECT_EQ(p->patterns()->expand(), gone);
  EXPECT_EQ(p->patterns()->is_selected(&b), gone);
  EXPECT_EQ(p->patterns()->scroll(0, 0), gone);
  // What needs no view still answers.
  EXPECT_EQ(p->fragment()->runtime_id(&id), os::S_OK);
  // The runtime id is built from the node id that the provider holds, which is why it outlives the
  // view.
  EXPECT_EQ(id, (std::vector<std::int32_t>{oa::UiaAppendRuntimeId, 2}));
  EXPECT_TRUE(heard().empty());
}

TEST_F(ProvidersTest, ScrollViewChildrenAreReadByPositionAndSiblingsFollowThatOrder) {
  view::View& list = add(2, ViewKind::Scroll, {0, 0, 200, 300});
  // Inserted in the opposite order of their places: 30 lies below 31 below
  // 32.
  for (rec::NodeId id : {30u, 31u, 32u}) {
    // Gives y 100, 90 and 80 for the ids 30, 31 and 32, so reading from the top yields 32, 31, 30,
    // the reverse of the child list.
    const float y = 100.0f - 10.0f * static_cast<float>(id - 30);
    add(id, ViewKind::Plain, {0, y, 100, 10}, [id](rec::AccessibilityInfo& a) {
      a.label = std::make_shared<const std::string>(std::to_string(id));
    }, &list);
  }
  const std::vector<Ref<Provider>> kids = children_of(*element(2));
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(name_of(*kids[0]), u"32");
  EXPECT_EQ(name_of(*kids[2]), u"30");
  // In child-list order 30 comes first and would have no previous sibling; by position it is last
  // and 31 precedes it. Navigation must agree with the order in which the children are listed.
  auto previous = client->navigate(*element(30), oa::NavigateDirection_PreviousSibling);
  ASSERT_TRUE(previous && *previous);
  EXPECT_EQ(name_of(**previous), u"31");
}

// Siblings step through transparent wrappers and over hidden views in the
// order of the parent's child list, both ways, and end at its ends.
TEST_F(ProvidersTest, SiblingsFollowTheChildListThroughTransparentViews) {
  const auto button = [](rec::AccessibilityInfo& a) { a.role = 1; };
  add(2, ViewKind::Plain, {0, 0, 40, 20}, button);
  // The wrapper has no role or label, so its children count as siblings of 2 and 7. Inside it, the
  // hidden view 4 also takes button 5 out, which leaves 2, 6, 7.
  view::View& wrapper = add(3, ViewKind::Plain, {0, 20, 100, 40});
  view::View& hidden = add(4, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) { a.hidden = true; }, &wrapper);
  add(5, ViewKind::Plain, {0, 0, 40, 20}, button, &hidden);
  add(6, ViewKind::Plain, {0, 20, 40, 20}, button, &wrapper);
  add_text(7, "end", nullptr, {0, 60, 40, 20});
  std::vector<std::int32_t> listed;
  // Entry 1 of a runtime id is the node id. The root provider's runtime id is empty, so this
  // indexing suits element providers only.
  for (const Ref<Provider>& p : children_of(*root())) listed.push_back(client->runtime_id(*p).value()[1]);
  ASSERT_EQ(listed, (std::vector<std::int32_t>{2, 6, 7}));
  // Returns 0 when there is no sibling, which no view in the test uses as its id. A failed call
  // also yields 0 but is recorded as a failure first.
  const auto step = [&](rec::NodeId from, std::int32_t direction) -> std::int32_t {
    auto to = client->navigate(*element(from), direction);
    EXPECT_TRUE(to);
    return to && *to ? client->runtime_id(**to).value()[1] : 0;
  };
  EXPECT_EQ(step(2, oa::NavigateDirection_NextSibling), 6);
  EXPECT_EQ(step(6, oa::NavigateDirection_NextSibling), 7);
  EXPECT_EQ(step(7, oa::NavigateDirection_NextSibling), 0);
  EXPECT_EQ(step(7, oa::NavigateDirection_PreviousSibling), 6);
  EXPECT_EQ(step(6, oa::NavigateDirection_PreviousSibling), 2);
  EXPECT_EQ(step(2, oa::NavigateDirection_PreviousSibling), 0);
}

TEST_F(ProvidersTest, BoundsAreScreenPixelsAndAClippedViewIsOffscreen) {
  // The clip covers 100 to 200 across and 50 to 150 down. Button 3 lies inside it at 100 + 10, 50
  // + 20, hence 110,70. Button 4 starts 200 below the top of a clip that is 100 high, so no part
  // of it is visible.
  view::View& clip = add(2, ViewKind::Scroll, {100, 50, 100, 100}, [](rec::AccessibilityInfo& a) { a.role = 37; });
  add(3, ViewKind::Plain, {10, 20, 30, 40}, [](rec::AccessibilityInfo& a) { a.role = 1; }, &clip);
  add(4, ViewKind::Plain, {10, 200, 30, 40}, [](rec::AccessibilityInfo& a) { a.role = 1; }, &clip);
  const os::window::Point origin = os::window::client_to_screen(hwnd, {0, 0});
  auto bounds = client->bounds(*element(3));
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (oa::Bounds{origin.x + 110.0, origin.y + 70.0, 30, 40}));
  EXPECT_EQ(property(*element(3), oa::UIA_IsOffscreenPropertyId), oa::Variant(false));
  EXPECT_EQ(property(*element(4), oa::UIA_IsOffscreenPropertyId), oa::Variant(true));
  // The point over the first button finds it; a point over nothing the root.
  auto hit = client->from_point(origin.x + 115, origin.y + 75);
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ(client->runtime_id(**hit).value(), (std::vector<std::int32_t>{oa::UiaAppendRuntimeId, 3}));
  // This point is inside the 400 by 300 root but beyond the clip and its buttons. The answer is
  // then the root, recognised by its empty runtime id, and not null.
  auto miss = client->from_point(origin.x + 390, origin.y + 290);
  ASSERT_TRUE(miss && *miss);
  EXPECT_TRUE(client->runtime_id(**miss).value().empty());
}

// Setting the focus succeeds on both elements, but only the button takes the keyboard focus. The
// group moves just the surface's accessibility focus, yet both raise a focus-changed event.
TEST_F(ProvidersTest, SetFocusFocusesAFocusableViewAndOtherwiseOnlyTheAccessibilityFocus) {
  view::View& button =
      add(2, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) { a.role = 1; }, nullptr, kOnPress);
  add(3, ViewKind::Plain, {0, 20, 40, 20}, [](rec::AccessibilityInfo& a) { a.role = 28; });
  EXPECT_EQ(client->set_focus(*element(2)), os::S_OK);
  EXPECT_EQ(property(*element(2), oa::UIA_HasKeyboardFocusPropertyId), oa::Variant(true));
  auto focused = client->focused();
  ASSERT_TRUE(focused && *focused);
  EXPECT_EQ(client->runtime_id(**focused).value()[1], 2);
  // A group cannot take the keyboard focus: the view that has it keeps it.
  EXPECT_EQ(client->set_focus(*element(3)), os::S_OK);
  EXPECT_EQ(property(*element(2), oa::UIA_HasKeyboardFocusPropertyId), oa::Variant(true));
  EXPECT_EQ(surface->accessibility_focus, std::optional<rec::NodeId>(3));
  std::vector<std::int32_t> focus_events;
  for (const oa::testing::RaisedEvent& e : client->events()) {
    // Keeps the focus events and drops other ids. `at` throws if an event came from the root,
    // whose runtime id has no second entry.
    if (e.event_id == oa::UIA_AutomationFocusChangedEventId) focus_events.push_back(e.runtime_id.at(1));
  }
  EXPECT_EQ(focus_events, (std::vector<std::int32_t>{2, 3}));
  // A focused view that became disabled no longer has the focus when a
  // client asks: its claim is checked as every focus read checks it.
  button.side.edit().semantics.edit().disabled = true;
  EXPECT_EQ(property(*element(2), oa::UIA_HasKeyboardFocusPropertyId), oa::Variant(false));
}

TEST_F(ProvidersTest, ControlledElementsAreProvidersOfTheViewsThatResolve) {
  // 404 belongs to no view. It is left out of the answer, so the client gets a list of one
  // provider and no null entry in it.
  add(2, ViewKind::Plain, {0, 0, 40, 20}, [](rec::AccessibilityInfo& a) {
    a.role = 1;
    a.controls = {3, 404};
  });
  add(3, ViewKind::Plain, {0, 20, 40, 20}, [](rec::AccessibilityInfo& a) { a.role = 28; });
  const oa::Variant v = property(*element(2), oa::UIA_ControllerForPropertyId);
  const auto* list = std::get_if<std::vector<Ref<Provider>>>(&v);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(client->runtime_id(*list->front()).value()[1], 3);
}

// --- Fields -------------------------------------------------------------------

class FieldValueTest : public ProvidersTest {
 protected:
  // The test's own references to the fields are dropped before the text services are reset, and
  // the base class takes the surface down last.
  void TearDown() override {
    fields.clear();
    richedit::reset_text_services_for_testing();
    ProvidersTest::TearDown();
  }
  // The field is created first and then given its properties, since `set_props` works on a view
  // that already is a field. `edit` changes the default record before it is handed over, so a test
  // names just what differs.
  view::View& add_field(rec::NodeId id, const std::function<void(qel_core::tree::InputRecord&)>& edit = {},
                        std::uint64_t handlers = 0) {
    view::View& v = add(id, ViewKind::Input, {10, 10, 200, 40}, {}, nullptr, handlers);
    text_input::create_field(v, surface->key);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    if (edit) edit(props->record);
    text_input::set_props(v, props);
    fields.push_back(view::ViewRef(&v));
    return v;
  }
  // Reads the text from the field itself, with breaks as LF, which gives a check independent of
  // the provider's own `value`. The view must have been made by `add_field`, as `text_field` is
  // dereferenced unchecked.
  std::string text_of(view::View& v) {
    return qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*v.text_field));
  }
  std::vector<view::ViewRef> fields;
};

// A value set by a client goes through the field's rules for typed text: line breaks, the length
// limit and the change report. The field starts with "old text" to show that the value replaces
// the content instead of adding to it.
TEST_F(FieldValueTest, SetValueReplacesTheTextWithTheFieldsLineBreaksAndLimit) {
  struct Case {
    const char* name;
    bool multiline;
    std::optional<std::uint32_t> max_length;
    std::u16string value;
    std::string after;
  };
  // "e" and its combining accent are two code units but one cluster, so a limit of 2 keeps the
  // pair and drops "a". In the last case the length 5 is passed explicitly; otherwise the string
  // would end at the NUL and "cd" would never reach the provider.
  const std::vector<Case> cases = {
      {"a single line turns CR LF into a space", false, {}, u"a\r\nb", "a b"},
      {"several lines keep a break", true, {}, u"a\r\nb", "a\nb"},
      {"a lone CR is a break too", true, {}, u"a\rb", "a\nb"},
      {"the limit cuts whole clusters", false, 2, u"e\u0301a", "e\u0301"},
      {"the text ends at a NUL", false, {}, std::u16string(u"ab\0cd", 5), "ab"},
  };
  rec::NodeId id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(id, [&](qel_core::tree::InputRecord& r) {
      r.multiline = c.multiline ? 1 : 0;
      r.max_length = c.max_length;
    }, std::uint64_t{1} << static_cast<unsigned>(EventKind::ChangeText));
    text_input::set_value(v, "old text", 0);
    EXPECT_EQ(client->set_value(*element(id), c.value), os::S_OK);
    EXPECT_EQ(text_of(v), c.after);
    EXPECT_EQ(client->value(*element(id)).value_or(u"?"), qel_util::utf::utf8_to_utf16_lossy(c.after));
    const std::vector<Heard> events = heard();
    // Counts the matching event instead of comparing the whole list, so exactly one ChangeText is
    // required while other events would not matter.
    EXPECT_EQ(std::ranges::count(events, Heard{id, EventKind::ChangeText, {}}), 1) << "reported as typing";
    ++id;
  }
}

// A refusal has to be complete: the error code is returned, the old text stays and the script
// hears nothing. Malformed UTF-16 is turned down whole, not repaired, and answers differently from
// a field that takes no edits.
TEST_F(FieldValueTest, SetValueRefusesBadTextAndFieldsThatTakeNoEdits) {
  struct Case {
    const char* name;
    std::function<void(qel_core::tree::InputRecord&)> record;
    bool disabled;
    std::u16string value;
    os::HResult answer;
  };
  const std::vector<Case> cases = {
      {"an unpaired surrogate", {}, false, std::u16string(u"a") + char16_t(0xD800), oa::UIA_E_NOTSUPPORTED},
      {"a lone low surrogate", {}, false, std::u16string(1, char16_t(0xDC00)), oa::UIA_E_NOTSUPPORTED},
      {"a read-only field", [](auto& r) { r.editable = 0; }, false, u"new", oa::UIA_E_ELEMENTNOTENABLED},
      {"a disabled field", {}, true, u"new", oa::UIA_E_ELEMENTNOTENABLED},
  };
  rec::NodeId id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All handler bits are set, so any event the refused call sent would be heard and fail the
    // check below.
    view::View& v = add_field(id, c.record, ~std::uint64_t{0});
    // Disabled through the semantics this time, not through the accessibility state as in the
    // invoke test. Either one is enough.
    v.side.edit().semantics.edit().disabled = c.disabled;
    text_input::set_value(v, "kept", 0);
    (void)heard();
    EXPECT_EQ(client->set_value(*element(id), c.value), c.answer);
    EXPECT_EQ(text_of(v), "kept");
    EXPECT_TRUE(heard().empty()) << "nothing reaches the script";
    ++id;
  }
}

// A masked field answers with an empty value and no error, although it holds text; the "?"
// fallback tells the two apart. It is still reported as writable, so a client may fill it in
// without being able to read it.
TEST_F(FieldValueTest, ASecureFieldShowsNoValue) {
  view::View& v = add_field(40, [](qel_core::tree::InputRecord& r) { r.masked = 1; });
  text_input::set_value(v, "hunter2", 0);
  EXPECT_EQ(client->value(*element(40)).value_or(u"?"), u"");
  EXPECT_EQ(property(*element(40), oa::UIA_IsPasswordPropertyId), oa::Variant(true));
  EXPECT_EQ(client->value_is_read_only(*element(40)).value_or(true), false);
}

}  // namespace
}  // namespace qel_platform_windows::uia
