// What a listening automation client hears after a batch: the property
// changes of the views the batch changed, with their old and new values,
// the announcements of alerts and live regions, and the structure change
// when a view's role changes. The batches go through the surface's drain
// as the engine sends them.
#include "qel_platform_windows/accessibility/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/accessibility/accessibility_values.h"
#include "os/accessibility/testing.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/view/accessibility_snapshot.h"

namespace qel_platform_windows::accessibility {
namespace {

namespace oa = os::accessibility;
namespace vu = qel_core::records;
using oa::testing::RaisedEvent;

// The script's role bytes used here.
constexpr std::uint8_t kRoleAdjustable = 9;
constexpr std::uint8_t kRoleAlert = 12;
constexpr std::uint8_t kRoleCheckbox = 13;

using Info = std::shared_ptr<vu::AccessibilityInfo>;

Info info(const char* label = nullptr) {
  auto out = std::make_shared<vu::AccessibilityInfo>();
  if (label != nullptr) out->label = std::make_shared<const std::string>(label);
  return out;
}

vu::ViewUpdate text_of(vu::NodeId node, const char* text) {
  auto params = std::make_shared<qel_core::text::TextParams>();
  params->styled.text = text;
  return vu::SetTextLayout{.node = node, .params = params, .layout = nullptr, .box = {0, 0, 80, 20}};
}

class SurfaceEventsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    oa::testing::reset_for_testing();
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
  }
  void TearDown() override {
    client.reset();
    surface.reset();
    oa::testing::reset_for_testing();
    UiFixture::TearDown();
  }

  void listen() { client.emplace(surface->window_cell->get()); }
  void apply(std::vector<vu::ViewUpdate> updates) { EXPECT_TRUE(surface::apply_view_updates(*surface, updates)); }
  // A view under `parent` with a frame, as the engine makes one.
  static void view(std::vector<vu::ViewUpdate>& out, vu::NodeId id, vu::NodeId parent,
                   vu::ViewKind kind = vu::ViewKind::Plain) {
    out.emplace_back(vu::CreateView{id, kind});
    out.emplace_back(vu::InsertView{std::nullopt, parent, id});
    out.emplace_back(vu::SetFrame{{0, 0, 100, 20}, id});
  }
  view::View* view_of(vu::NodeId node) {
    auto state = surface->mount_table.borrow();
    auto it = state->views.find(node);
    return it == state->views.end() ? nullptr : it->second.get();
  }

  // The events raised since the last call, of one kind or all, by element:
  // the views of a batch come in no fixed order, each view's events in
  // theirs.
  std::vector<RaisedEvent> take(std::int32_t event_id = 0) {
    std::vector<RaisedEvent> all = client->events();
    std::vector<RaisedEvent> out;
    for (std::size_t i = seen; i < all.size(); ++i) {
      if (event_id == 0 || all[i].event_id == event_id) out.push_back(all[i]);
    }
    seen = all.size();
    std::ranges::stable_sort(out, {}, &RaisedEvent::runtime_id);
    return out;
  }

  surface::SurfaceRef surface;
  std::optional<oa::testing::Client> client;
  std::size_t seen = 0;
};

RaisedEvent property(vu::NodeId node, std::int32_t id, oa::Variant old_value, oa::Variant new_value) {
  RaisedEvent e;
  e.runtime_id = {oa::UiaAppendRuntimeId, static_cast<std::int32_t>(node)};
  e.event_id = oa::UIA_AutomationPropertyChangedEventId;
  e.property_id = id;
  e.old_value = std::move(old_value);
  e.new_value = std::move(new_value);
  return e;
}

RaisedEvent notification(vu::NodeId node, std::int32_t processing, std::u16string text) {
  RaisedEvent e;
  e.runtime_id = {oa::UiaAppendRuntimeId, static_cast<std::int32_t>(node)};
  e.event_id = oa::UIA_NotificationEventId;
  e.notification_kind = oa::NotificationKind_Other;
  e.notification_processing = processing;
  e.text = std::move(text);
  e.activity_id = u"qel.live";
  return e;
}

// Every compared value of one view changes in one batch: the events come in
// their fixed order with the old and the new value; a view that was made in
// the same batch as its props, or whose record came again unchanged, raises
// nothing.
TEST_F(SurfaceEventsTest, EachChangedValueIsRaisedInOrderWithItsOldAndNewValue) {
  listen();
  Info before = info("Agree");
  before->role = kRoleCheckbox;
  before->state.checked = 0;
  Info slider = info("Volume");
  slider->role = kRoleAdjustable;
  slider->value = vu::AccessibilityValueInfo{.min = 0, .max = 100, .now = 20};
  std::vector<vu::ViewUpdate> page;
  view(page, 5, 1);
  view(page, 6, 1);
  view(page, 7, 1);
  page.emplace_back(vu::SetAccessibility{5, before});
  page.emplace_back(vu::SetAccessibility{6, info("Terms")});
  page.emplace_back(vu::SetAccessibility{7, slider});
  apply(std::move(page));
  EXPECT_TRUE(take(oa::UIA_AutomationPropertyChangedEventId).empty()) << "new views have nothing to compare";

  Info after = info("Agreed");
  after->role = kRoleCheckbox;
  after->hint = std::make_shared<const std::string>("Tap twice");
  after->description = std::make_shared<const std::string>("The terms of use");
  after->state.disabled = 1;
  after->state.checked = 1;
  after->state.expanded = 1;
  after->state.selected = 1;
  after->state.busy = 1;
  after->state.invalid = 1;
  after->controls = {6, 99};
  Info moved = std::make_shared<vu::AccessibilityInfo>(*slider);
  moved->value->now = 40;
  apply({vu::SetAccessibility{5, after}, vu::SetAccessibility{7, moved}, vu::SetAccessibility{6, info("Terms")}});

  std::vector<RaisedEvent> got = take();
  std::erase_if(got, [](const RaisedEvent& e) { return e.event_id == oa::UIA_StructureChangedEventId; });
  ASSERT_FALSE(got.empty());
  // The controlled elements are providers: compared by their runtime ids.
  std::vector<std::vector<std::int32_t>> controlled;
  for (RaisedEvent& e : got) {
    if (e.property_id != oa::UIA_ControllerForPropertyId) continue;
    if (const auto* list = std::get_if<std::vector<os::Ref<oa::Provider>>>(&e.new_value)) {
      for (const auto& p : *list) controlled.push_back(client->runtime_id(*p).value_or(std::vector<std::int32_t>{}));
    }
    e.new_value = std::monostate{};
  }
  RaisedEvent selected;
  selected.runtime_id = {oa::UiaAppendRuntimeId, 5};
  selected.event_id = oa::UIA_SelectionItem_ElementSelectedEventId;
  const std::vector<RaisedEvent> want{
      property(5, oa::UIA_NamePropertyId, u"Agree", u"Agreed"),
      property(5, oa::UIA_HelpTextPropertyId, std::monostate{}, u"Tap twice"),
      property(5, oa::UIA_FullDescriptionPropertyId, std::monostate{}, u"The terms of use"),
      property(5, oa::UIA_IsEnabledPropertyId, true, false),
      property(5, oa::UIA_ToggleToggleStatePropertyId, oa::ToggleState_Off, oa::ToggleState_On),
      property(5, oa::UIA_ExpandCollapseExpandCollapseStatePropertyId, oa::ExpandCollapseState_LeafNode,
               oa::ExpandCollapseState_Expanded),
      property(5, oa::UIA_SelectionItemIsSelectedPropertyId, false, true),
      selected,
      property(5, oa::UIA_ItemStatusPropertyId, u"", u"busy"),
      property(5, oa::UIA_IsDataValidForFormPropertyId, true, false),
      property(5, oa::UIA_ControllerForPropertyId, std::monostate{}, std::monostate{}),
      property(7, oa::UIA_RangeValueValuePropertyId, 20.0, 40.0),
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(controlled, (std::vector<std::vector<std::int32_t>>{{oa::UiaAppendRuntimeId, 6}}))
      << "a controlled id without a view is left out";
}

// A button's name comes from the text inside it: a new caption renames the
// button, and the caption itself, no element, raises nothing.
TEST_F(SurfaceEventsTest, AButtonIsRenamedWhenTheTextInsideItChanges) {
  listen();
  std::vector<vu::ViewUpdate> page;
  view(page, 2, 1);
  view(page, 3, 2, vu::ViewKind::Text);
  page.emplace_back(vu::SetEventMask{.node = 2, .low = 1, .high = 0});
  page.push_back(text_of(3, "Click me"));
  apply(std::move(page));
  (void)take();
  apply({text_of(3, "Clicked!")});
  EXPECT_EQ(take(oa::UIA_AutomationPropertyChangedEventId),
            (std::vector<RaisedEvent>{property(2, oa::UIA_NamePropertyId, u"Click me", u"Clicked!")}));
}

// A view that becomes an alert speaks its text at once; a text that changes
// inside a live region speaks it, politely or assertively as the region
// says; the same text again says nothing.
TEST_F(SurfaceEventsTest, AlertsAndLiveRegionsAreAnnounced) {
  listen();
  Info polite = info();
  polite->live_region = 1;
  Info assertive = info();
  assertive->live_region = 2;
  std::vector<vu::ViewUpdate> page;
  view(page, 2, 1);
  view(page, 3, 2, vu::ViewKind::Text);
  page.push_back(text_of(3, "Saved"));
  view(page, 4, 1);
  view(page, 5, 4);
  view(page, 6, 5, vu::ViewKind::Text);
  page.push_back(text_of(6, "0 items"));
  view(page, 7, 1);
  view(page, 8, 7, vu::ViewKind::Text);
  page.push_back(text_of(8, "Online"));
  page.emplace_back(vu::SetAccessibility{4, polite});
  page.emplace_back(vu::SetAccessibility{7, assertive});
  apply(std::move(page));
  (void)take();

  Info alert = info();
  alert->role = kRoleAlert;
  apply({vu::SetAccessibility{2, alert}, text_of(6, "3 items"), text_of(8, "Offline")});
  EXPECT_EQ(take(oa::UIA_NotificationEventId),
            (std::vector<RaisedEvent>{
                notification(2, oa::NotificationProcessing_ImportantMostRecent, u"Saved"),
                notification(6, oa::NotificationProcessing_MostRecent, u"3 items"),
                notification(8, oa::NotificationProcessing_ImportantMostRecent, u"Offline"),
            }));
  apply({vu::SetAccessibility{2, alert}, text_of(6, "3 items")});
  EXPECT_TRUE(take(oa::UIA_NotificationEventId).empty()) << "still an alert, the same text";
}

// A view whose role changes changes the structure clients see: the window's
// children are invalidated though no view came or went.
TEST_F(SurfaceEventsTest, ARoleChangeInvalidatesTheWindowsChildren) {
  listen();
  std::vector<vu::ViewUpdate> page;
  view(page, 2, 1);
  page.emplace_back(vu::SetAccessibility{2, info("Panel")});
  apply(std::move(page));
  (void)take();
  apply({vu::SetAccessibility{2, info("Panel")}});
  EXPECT_TRUE(take().empty()) << "nothing changed";
  Info hidden = info("Panel");
  hidden->hidden = true;
  apply({vu::SetAccessibility{2, hidden}});
  const std::vector<RaisedEvent> got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event_id, oa::UIA_StructureChangedEventId);
  EXPECT_EQ(got[0].changed_runtime_id, (std::vector<std::int32_t>{oa::UiaAppendRuntimeId, 1}));
}

// Views made before any client listened are compared with what they were
// when one started; once it stops, the views keep no snapshot and nothing is
// raised.
TEST_F(SurfaceEventsTest, SnapshotsLiveOnlyWhileAClientListens) {
  std::vector<vu::ViewUpdate> page;
  view(page, 2, 1);
  page.emplace_back(vu::SetAccessibility{2, info("Before")});
  apply(std::move(page));
  ASSERT_NE(view_of(2), nullptr);
  EXPECT_EQ(view_of(2)->side->accessibility_snapshot, nullptr);

  listen();
  apply({vu::SetAccessibility{2, info("After")}});
  EXPECT_EQ(take(oa::UIA_AutomationPropertyChangedEventId),
            (std::vector<RaisedEvent>{property(2, oa::UIA_NamePropertyId, u"Before", u"After")}));

  client.reset();
  apply({vu::SetAccessibility{2, info("Gone")}});
  EXPECT_EQ(view_of(2)->side->accessibility_snapshot, nullptr);
  EXPECT_EQ(surface->root_view->side->accessibility_snapshot, nullptr);
}

}  // namespace
}  // namespace qel_platform_windows::accessibility
