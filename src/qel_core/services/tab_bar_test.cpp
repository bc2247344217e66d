#include "qel_core/services/tab_bar.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/ambient/token_colors.h"
#include "qel_core/commands/batch.h"
#include "qel_core/components/instances/host_elements.h"
#include "qel_core/element/json_host.h"
#include "qel_core/frame/component_pass.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/state/component_delivery.h"
#include "qel_core/state/component_requests.h"
#include "qel_core/state/core_state.h"
#include "qel_core/tree/element_tree.h"
#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

namespace r = reactive;
namespace c = qel_core::components;
using messages::PropKind;

constexpr records::NodeId kBarHost = 2;

// Decodes `json` as the items prop: the items' JSON form, or "error: " and
// the message.
std::string tab_items_result(std::string_view json) {
  element::JsonHost host;
  const decode::Input in{host, element::push_node(host, *qel_util::json::parse(json))};
  auto items = decode_tab_items(in);
  return items ? qel_util::json::to_string(tab_items_json(*items)) : "error: " + items.error();
}

TEST(TabBarItems, DecodeToTheNativeItemsOrNameTheFirstBadItem) {
  struct Case {
    std::string_view json;
    std::string result;
  };
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"title": "Home", "icon": "house", "selectedIcon": {"svg": "<svg/>", "symbol": "house.fill"},
           "badge": "3"}, {"title": "Inbox", "icon": {"svg": "<svg/>"}}])",
       R"([{"badge":"3","icon":"house","selectedIcon":"house.fill","selectedSvg":"<svg/>","title":"Home"},)"
       R"({"svg":"<svg/>","title":"Inbox"}])"},
      {R"({"title": "Home"})", R"(error: expected an array, got {"title":"Home"})"},
      {"[{}]", "error: [0]: `title` is missing"},
      {R"([{"title": null}])", "error: [0]: `title` is missing"},
      {"[{\"title\": 1}]", "error: [0]: `title`: expected a string, got 1"},
      {R"([{"title": "a"}, {"title": "b"}, {"icon": "x"}])", "error: [2]: `title` is missing"},
      {"[3]", "error: [0]: expected an object, got 3"},
      {R"([{"title": "a", "badge": 2}])", "error: [0]: `badge`: expected a string, got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(tab_items_result(c.json), c.result);
  }
}

// A tab bar mounted on a host view of the core, on a platform of the case.
struct TabBarFixture : frame::testing::CoreFixture {
  TabBarFixture(ambient::PlatformOs os, uint8_t host_controls) {
    scope.emplace(runtime);
    ambient::AmbientEnvironment env;
    env.os = os;
    env.platform_flags[ambient::kHostControlsFlagIndex] = host_controls;
    EXPECT_TRUE(ambient::set_environment(runtime, env));
    auto theme = std::make_shared<tokens::Tokens>();
    theme->colors.emplace("primary", tokens::SchemeColors{{{0, 1, 0.5f, 1}, {0, 1, 0.5f, 1}}});
    EXPECT_TRUE(ambient::set_tokens(runtime, theme));
    core.components.ui_set_components =
        std::make_shared<std::vector<c::ComponentEntry>>(std::vector<c::ComponentEntry>{tab_bar_entry(core)});
    create(kBarHost);
    insert(1, kBarHost);
    send(text_prop(PropKind::Component, std::string(kTabBarTypeName)));
  }

  static messages::PropValue text_prop(PropKind kind, std::string text) {
    messages::PropValue v;
    v.kind = messages::to_byte(kind);
    v.payload = std::make_shared<const std::string>(std::move(text));
    return v;
  }
  // A named prop of the host, as the script sends it (none: cleared).
  void named(std::string name, std::optional<std::string_view> json) {
    messages::PropValue v;
    v.kind = messages::to_byte(PropKind::NativeComponentProp);
    v.name = std::make_shared<const std::string>(std::move(name));
    if (json) v.payload = std::shared_ptr<const void>(std::make_shared<const qel_util::JsonValue>(*qel_util::json::parse(*json)));
    send(std::move(v));
  }
  void send(messages::PropValue value) {
    c::HostElementFilter filter(core.components);
    commands::BatchCounters counters;
    messages::OpList ops;
    ops.emplace_back(messages::SetNativeProp(kBarHost, std::move(value)));
    (void)commands::apply_batch(core.dispatcher, ops, counters, &filter);
  }
  // The frame's component pass (views built, bindings applied), then its
  // watch step.
  void show() {
    frame::component_pass(core);
    step();
  }
  TabBar& bar() {
    auto& box = std::get<c::ComponentObjectBox>(core.components.find(kBarHost)->object);
    return static_cast<TabBar&>(*box.object);
  }
  // The element the tab bar's view made under its host.
  const tree::ElementNode& shown() {
    const tree::ElementNode& host = core.tree().element(key(kBarHost));
    EXPECT_EQ(host.children.size(), 1u);
    return core.tree().element(host.children.at(0));
  }
  // The native props of the shown element, as JSON text by name.
  std::map<std::string, std::string> native_props() {
    std::map<std::string, std::string> out;
    const tree::ElementNode& n = shown();
    if (!n.extra || !n.extra->native_component) return out;
    for (const auto& [name, value] : n.extra->native_component->values)
      out[*name] = qel_util::json::to_string(*value);
    return out;
  }

  qel_testing::CapturingLogger logger;
  std::optional<r::RuntimeScope> scope;
};

TEST(TabBar, OnlyAnIosOrAndroidHostThatDrawsControlsGetsTheNativeBar) {
  struct Case {
    const char* name;
    ambient::PlatformOs os;
    uint8_t host_controls;
    bool native;
    bool background;
  };
  const Case cases[] = {
      {"windows", ambient::PlatformOs::Windows, 1, false, false},
      {"ios without host controls", ambient::PlatformOs::Ios, 0, false, false},
      {"ios", ambient::PlatformOs::Ios, 1, true, false},
      {"android", ambient::PlatformOs::Android, 1, true, true},
      {"macos", ambient::PlatformOs::Macos, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabBarFixture f(c.os, c.host_controls);
    f.show();
    const tree::ElementNode& shown = f.shown();
    if (!c.native) {
      EXPECT_EQ(shown.node_kind, tree::NodeKind::View);
      EXPECT_TRUE(tree::displays_none(f.core.tree(), shown)) << "it takes no room";
      EXPECT_TRUE(f.native_props().empty());
      continue;
    }
    EXPECT_EQ(shown.node_kind, tree::NodeKind::Native);
    ASSERT_TRUE(shown.extra && shown.extra->native_component);
    EXPECT_EQ(*shown.extra->native_component->name, kTabBarElement);
    const std::map<std::string, std::string> props = f.native_props();
    EXPECT_EQ(props.at("items"), "[]");
    EXPECT_EQ(props.at("selectedIndex"), "0");
    EXPECT_EQ(props.at("hidden"), "false");
    EXPECT_EQ(props.at("tint"), "\"#FF0000\"");
    EXPECT_EQ(props.contains("background"), c.background);
    if (c.background) {
      EXPECT_EQ(props.at("background"), "null") << "the theme has no background token";
    }
  }
}

TEST(TabBar, NamedPropsAreDecodedIntoTheNativePropsAndBadOnesAreWarned) {
  TabBarFixture f(ambient::PlatformOs::Ios, 1);
  f.named("items", R"([{"title": "Home"}])");
  f.named("selectedIndex", "2");
  f.show();
  EXPECT_EQ(f.native_props().at("items"), R"([{"title":"Home"}])");
  EXPECT_EQ(f.native_props().at("selectedIndex"), "2");

  // After the view, a change reaches the native props through the signals.
  f.named("hidden", "true");
  f.named("selectedIndex", "-1");
  f.named("selectedIndex", "1.5");
  f.named("items", R"([{"title": 1}])");
  f.named("colour", "1");
  f.show();
  EXPECT_EQ(f.native_props().at("hidden"), "true");
  EXPECT_EQ(f.native_props().at("selectedIndex"), "2") << "refused values leave the prop alone";
  const std::string prefix = "WARN qel_core::components::props: qel_core::mobile::TabBar: ";
  const std::vector<std::string> expected{
      prefix + "expected an integer that fits u32, got -1", prefix + "expected an integer that fits u32, got 1.5",
      prefix + "[0]: `title`: expected a string, got 1", prefix + "unknown prop `colour`"};
  std::vector<std::string> warned;
  for (const std::string& line : f.logger.lines)
    if (line.starts_with(prefix)) warned.push_back(line);
  EXPECT_EQ(warned, expected);

  // A cleared prop takes its default again.
  f.named("hidden", std::nullopt);
  f.show();
  EXPECT_EQ(f.native_props().at("hidden"), "false");
}

TEST(TabBar, TheHostsChangeBecomesTheComponentsEventOnlyForAnIndex) {
  TabBarFixture f(ambient::PlatformOs::Android, 1);
  f.show();
  f.core.script_events.clear();
  for (const char* event : {R"({"name": "change", "value": "1"})", R"({"name": "change", "value": -1})",
                            R"({"name": "change", "value": 1.5})", R"({"name": "select", "value": 2})",
                            R"({"name": "change"})", R"({"name": "change", "value": 3})"}) {
    f.bar().native_event(*qel_util::json::parse(event));
  }
  // The event waits among the component events until the core sends them.
  EXPECT_TRUE(f.core.script_events.empty());
  state::send_component_events(f.core);
  ASSERT_EQ(f.core.script_events.size(), 1u);
  auto& request = std::get<component_requests::Request>(f.core.script_events[0].record);
  auto& event = std::get<component_requests::NativeEvent>(request);
  EXPECT_EQ(event.host, kBarHost);
  ASSERT_NE(event.event, nullptr);
  EXPECT_EQ(event.event->name(), "onChange");
  auto data = event.event->take();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(qel_util::json::to_string(*data), R"({"index":3})");
}

TEST(TabBar, AnEqualNamedValueWakesNobody) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  TabBar bar(nullptr);
  int runs = 0;
  const r::ReactiveHandle items = bar.props().items.handle();
  r::create_typed_effect(r::NodeKind::Effect, [items, &runs]() -> r::Done {
    ++runs;
    auto read = r::get<TabBarItems>(items, "a prop");
    if (!read) return std::unexpected(std::move(read.error()));
    return {};
  });
  const qel_util::JsonValue home = *qel_util::json::parse(R"([{"title": "Home", "icon": {"svg": "<svg/>"}}])");
  const qel_util::JsonValue other_icon = *qel_util::json::parse(R"([{"title": "Home", "icon": {"svg": "<svg/ >"}}])");
  ASSERT_TRUE(bar.set_named_prop("items", &home));
  ASSERT_TRUE(bar.set_named_prop("items", &home));
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(bar.set_named_prop("items", &other_icon));
  EXPECT_EQ(runs, 3);
}

TEST(TabBar, PropsRecordsAndBindingsCountOnlyBeforeTheView) {
  qel_testing::CapturingLogger logger;
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  ambient::AmbientEnvironment env;
  env.os = ambient::PlatformOs::Windows;
  ASSERT_TRUE(ambient::set_environment(runtime, env));
  TabBar bar(nullptr);

  // A record's own signal gives its value; a memo binding is followed.
  TabBarProps given = make_tab_bar_props();
  ASSERT_TRUE(r::write_typed<bool>(given.hidden.handle(), true));
  bar.set_props(r::make_value<TabBarProps>(given));
  EXPECT_EQ(*r::get<bool>(bar.props().hidden.handle(), "a prop", false), true);
  const r::ReactiveHandle source = r::create_typed_signal<uint32_t>(4);
  const r::ReactiveHandle memo = r::create_typed_memo<uint32_t>([source] { return r::get<uint32_t>(source); });
  ASSERT_TRUE(bar.bind_prop("selectedIndex", memo));
  EXPECT_EQ(bar.bind_prop("tint", memo).error(), "unknown prop `tint`");

  ASSERT_TRUE(bar.view());
  EXPECT_EQ(bar.props().selected_index.kind, messages::PropSlot::Kind::Made);
  EXPECT_NE(bar.props().selected_index.handle(), memo) << "a local signal follows the memo";
  EXPECT_EQ(*r::get<uint32_t>(bar.props().selected_index.handle(), "a prop", false), 4u);
  ASSERT_TRUE(r::write_typed<uint32_t>(source, 6));
  EXPECT_EQ(*r::get<uint32_t>(bar.props().selected_index.handle(), "a prop", false), 6u);

  bar.set_props(r::make_value<TabBarProps>(given));
  EXPECT_EQ(logger.lines.back(), "ERROR qel_core::element::once: qel_core::mobile::TabBar: props given after its view was made");
  EXPECT_FALSE(bar.bind_prop("hidden", memo));
}

}  // namespace
}  // namespace qel_core::services
