/*
 * Exercises `view_scrollbar_hook` from request to rendered element. Themes decoded from JSON go
 * into a `BarArgs` as up to three competing sources, and the hook either returns a builder whose
 * payload carries `ViewScrollbarProps` or returns nothing. The view test then follows that payload
 * further: it makes the object, gives it props, asks for its view and reads the slots of the
 * Scrollbar nested inside. The last test goes through library registration and checks the task
 * that `setTheme` queues. Tests that need a `ReactiveRuntime` make it current first and clear it
 * again before the runtime goes out of scope.
 */
#include "qel_base/scrollbar/view_scrollbar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_base/lib.h"
#include "qel_base/registry/component.h"
#include "qel_base/scrollbar/scrollbar.h"
#include "qel_base/scrollbar/theme.h"
#include "qel_core/executor/task.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/element/json_host.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_base::scrollbar {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::element::JsonHost;

// Runs the JSON through the real `decode_theme`, so the boxed themes have the form that decoding
// gives them. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value; after a failure the default theme lets the caller carry on.
m::ScrollbarTheme hook_theme(std::string_view json) {
  JsonHost host;
  auto theme = decode_theme({host, qel_core::element::push_node(host, *qel_util::json::parse(json))});
  EXPECT_TRUE(theme) << json;
  return theme ? *theme : m::ScrollbarTheme{};
}

// Keeps the prop as undecoded JSON: the hook itself has to decode it, which is what lets the
// bad-prop test observe its warnings.
std::shared_ptr<const qel_util::JsonValue> prop_json(std::string_view json) {
  return std::make_shared<const qel_util::JsonValue>(*qel_util::json::parse(json));
}

// Three themes told apart by their minimum thumb length: the view's boxed
// theme 10, its `scrollbar` prop 20, the application's 30.
constexpr std::string_view kBothAxes = R"({"vertical": {}, "horizontal": {}})";
// Has a vertical look only, on purpose: a horizontal request with this box must end without a bar
// even when another source has that axis.
r::ValueRef own_box() { return r::make_value<m::ScrollbarTheme>(hook_theme(R"({"minThumbLength": 10, "vertical": {}})")); }
// Has both looks by default, so a missing bar in a test that sets this theme comes from a source
// of higher priority and not from a gap here.
r::ValueRef app_box(std::string_view json = R"({"minThumbLength": 30, "vertical": {}, "horizontal": {}})") {
  return r::make_value<m::ScrollbarTheme>(hook_theme(json));
}

// Each row switches the three sources on or off and names the minimum thumb length that should
// come out. Since the lengths differ by source, that one number shows which theme was chosen.
TEST(ViewScrollbarHook, ChoosesTheViewsBoxThenItsPropThenTheApplicationsTheme) {
  struct Case {
    const char* name;
    bool own = false;
    const char* prop = nullptr;
    bool app = false;
    bool horizontal = false;
    std::optional<float> bar;  // the chosen theme's minimum, none: no bar
  };
  // The rows with no expected bar although the application's theme is set matter most: the first
  // source present decides alone. A prop of `{}` or one lacking the requested axis does not fall
  // through to the next source, and looks are not merged between sources.
  const Case cases[] = {
      {"no theme at all", false, nullptr, false, false, std::nullopt},
      {"the application's", false, nullptr, true, false, 30},
      {"the application's, horizontal", false, nullptr, true, true, 30},
      {"the prop over the application's", false, R"({"minThumbLength": 20, "vertical": {}})", true, false, 20},
      {"the prop wins even without the axis", false, R"({"minThumbLength": 20, "vertical": {}})", true, true,
       std::nullopt},
      {"the prop alone", false, R"({"minThumbLength": 20, "horizontal": {}})", false, true, 20},
      {"an empty prop object gives no bar", false, "{}", true, false, std::nullopt},
      {"the box over the prop and the application's", true, R"({"minThumbLength": 20, "vertical": {}})", true,
       false, 10},
      {"the box's theme lacks the horizontal look", true, nullptr, true, true, std::nullopt},
  };
  for (const Case& k : cases) {
    // Made anew for each row, so the lines it holds belong to this row alone.
    qel_testing::CapturingLogger log;
    qel_core::tree::BarArgs request;
    request.view = 42;
    request.horizontal = k.horizontal;
    if (k.own) request.own_theme = own_box();
    if (k.prop) request.scrollbar_prop = prop_json(k.prop);
    if (k.app) request.shared_theme = app_box();
    std::optional<c::ElementBuilder> made = view_scrollbar_hook(request);
    // Lacking a look for the axis is a normal outcome, not an error, so the rows without a bar
    // must be silent as well.
    EXPECT_TRUE(log.lines.empty()) << k.name;
    // Fatal on purpose: past this point a made bar implies an expected minimum, which makes the
    // dereference of `k.bar` below valid.
    ASSERT_EQ(made.has_value(), k.bar.has_value()) << k.name;
    if (!made) continue;
    const c::ComponentPayload* payload = c::payload_of(*made);
    ASSERT_NE(payload, nullptr) << k.name;
    EXPECT_EQ(payload->type_name, kViewScrollbarType);
    const ViewScrollbarProps* props = view_scrollbar_props(*made);
    ASSERT_NE(props, nullptr) << k.name;
    // The target must be the very view named in the request, 42, addressed as a node; the bar
    // scrolls that view and no other.
    EXPECT_EQ(props->target, (m::ScrollTarget{m::ScrollTarget::Form::Node, 42, 0})) << k.name;
    EXPECT_EQ(props->horizontal, k.horizontal) << k.name;
    EXPECT_EQ(props->theme.min_thumb_length, *k.bar) << k.name;
  }
}

// A source of the wrong type still counts as present. The valid prop and application theme beside
// the `int` box would each give a bar, so getting none shows that the hook stops at the box.
TEST(ViewScrollbarHook, ABoxOfAnotherTypeGivesNoBarWhateverElseIsThere) {
  qel_core::tree::BarArgs request;
  request.own_theme = r::make_value<int>(7);
  request.scrollbar_prop = prop_json(kBothAxes);
  request.shared_theme = app_box();
  EXPECT_FALSE(view_scrollbar_hook(request));
  // Clears the box and the prop, so that the string in the application's place is the only source
  // the second call can look at.
  request = {};
  request.shared_theme = r::make_value<std::string>("not a theme");
  EXPECT_FALSE(view_scrollbar_hook(request));
}

// Decoding errors of the prop are reported as warnings that name the path to the fault, here down
// to `vertical` and then `class`, and the request ends without a bar.
TEST(ViewScrollbarHook, ABadPropIsLoggedOnceAndGivesNoBar) {
  struct Case {
    const char* prop;
    std::string warning;
  };
  // Each expected text stops after "got ", because only the part up to there is compared; how the
  // offending value is printed stays open.
  const Case cases[] = {
      {R"({"mode": "sometimes", "vertical": {}})",
       "WARN qel_base::scrollbar: `scrollbar`: `mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got "},
      {R"([1, 2])", "WARN qel_base::scrollbar: `scrollbar`: expected an object, got "},
      {R"({"vertical": {"class": 5}})", "WARN qel_base::scrollbar: `scrollbar`: `vertical`: `class`: expected a string, got "},
  };
  for (const Case& k : cases) {
    qel_testing::CapturingLogger log;
    qel_core::tree::BarArgs request;
    request.scrollbar_prop = prop_json(k.prop);
    request.shared_theme = app_box();  // a bad prop still wins: no bar
    EXPECT_FALSE(view_scrollbar_hook(request)) << k.prop;
    // Exactly one line: neither silence nor a repeated warning passes. Being fatal, it also guards
    // the access to the first line below.
    ASSERT_EQ(log.lines.size(), 1u) << k.prop;
    EXPECT_EQ(log.lines[0].substr(0, k.warning.size()), k.warning) << log.lines[0];
  }
}

// The hook receives the theme in a shared box, so it may copy from it but not empty it; the next
// bar is made from the same box.
TEST(ViewScrollbarHook, TheApplicationsThemeIsCopiedOutAndStaysWhole) {
  qel_core::tree::BarArgs request;
  request.shared_theme = app_box();
  // A second handle on the same box, through which the theme is inspected after the hook has run.
  const r::ValueRef held = request.shared_theme;
  ASSERT_TRUE(view_scrollbar_hook(request));
  // The second call would find an emptied theme, and so no look for the axis, if the first had
  // moved the value out.
  ASSERT_TRUE(view_scrollbar_hook(request));
  const m::ScrollbarTheme* kept = r::value_as<m::ScrollbarTheme>(held);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->min_thumb_length, 30.0f);
  EXPECT_TRUE(kept->vertical && kept->horizontal) << "the box is not moved out of while others hold it";
}

// Reads the current value of a named slot through its reactive handle. A failed read is reported
// under the slot's name and gives a default `T`, so the caller's own comparison still runs.
template <class T>
T slot_value(const registry::TableComponent& bar, std::string_view name) {
  const m::PropSlot* slot = bar.slot(name);
  EXPECT_NE(slot, nullptr) << name;
  auto value = r::get<T>(slot->handle(), m::kPropWord, false);
  EXPECT_TRUE(value) << name;
  return value ? *value : T{};
}

// The element's view: a wrapper that lets presses through around the
// box of the axis look (its class and style), which holds a Scrollbar
// that takes copies of the theme's values; made once from the props it
// had then.
TEST(ViewScrollbarView, TheScrollbarTakesTheThemesValuesAndTheAxisLook) {
  struct Case {
    bool horizontal;
    const char* bar_class;
    const char* thumb_class;  // none: no class
  };
  // The two rows differ in what the look leaves out: the horizontal one has no style, thumb class
  // or label, which checks that absent values stay absent and are not borrowed from the vertical
  // look.
  const Case cases[] = {{false, "w-2 bg-muted", "bg-border rounded"}, {true, "h-2", nullptr}};
  for (const Case& k : cases) {
    qel_testing::CapturingLogger log;
    r::ReactiveRuntime runtime;
    // Must precede the making of the objects below, whose slots are read through reactive handles.
    r::set_current_runtime(&runtime);
    qel_core::tree::BarArgs request;
    request.view = 42;
    request.horizontal = k.horizontal;
    // Mode, minimum length and motion belong to the whole theme and must reach both bars, while
    // class, style, thumb class and label sit under one axis and must reach only that bar.
    request.scrollbar_prop = prop_json(R"({"mode": "always", "minThumbLength": 20, "motion": {"idle": 500},
        "vertical": {"class": "w-2 bg-muted", "style": {"opacity": 0.5}, "thumbClass": "bg-border rounded",
                     "accessibilityLabel": "Scroll"},
        "horizontal": {"class": "h-2"}})");
    std::optional<c::ElementBuilder> made = view_scrollbar_hook(request);
    ASSERT_TRUE(made);
    const c::ComponentPayload* payload = c::payload_of(*made);
    ASSERT_TRUE(payload && payload->make_object && payload->props);
    std::unique_ptr<c::ComponentObject> object = payload->make_object();
    // Props go in before the first `view()` call, because the view is built from what the object
    // holds at that moment.
    object->set_props(payload->props->props_for_object());
    std::optional<c::ElementBuilder> view = object->view();
    ASSERT_TRUE(view);
    // The wrapper's first style entry has to be the pointer rule; without it the wrapper would
    // take presses meant for the content under it.
    ASSERT_FALSE(view->style.entries.empty());
    const auto* pointer = std::get_if<qel_core::style::DeclarationEntry>(&view->style.entries[0]);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->property, qel_core::style::PropertyId::PointerEvents) << "presses go through to the view";
    ASSERT_EQ(view->children.size(), 1u);
    // The Scrollbar element itself carries the look's class and style.
    const c::ElementBuilder& bar = view->children[0];
    const c::ComponentPayload* inner = c::payload_of(bar);
    ASSERT_TRUE(inner && inner->make_object);
    EXPECT_EQ(inner->type_name, kTypeName);
    ASSERT_TRUE(bar.props.extras);
    ASSERT_EQ(bar.props.extras->classes.size(), 1u);
    EXPECT_EQ(*bar.props.extras->classes[0], k.bar_class);
    if (k.horizontal) {
      EXPECT_TRUE(bar.style.entries.empty()) << "the horizontal look has no style";
    } else {
      ASSERT_EQ(bar.style.entries.size(), 1u);
      const auto* opacity = std::get_if<qel_core::style::DeclarationEntry>(&bar.style.entries[0]);
      ASSERT_NE(opacity, nullptr);
      EXPECT_EQ(opacity->property, qel_core::style::PropertyId::Opacity);
    }

    // No props are set on this object: the theme's values must already be in its slots when the
    // factory returns it.
    std::unique_ptr<c::ComponentObject> scrollbar = inner->make_object();
    const auto* table = dynamic_cast<const registry::TableComponent*>(scrollbar.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(slot_value<m::ScrollTarget>(*table, "scroll"), (m::ScrollTarget{m::ScrollTarget::Form::Node, 42, 0}));
    EXPECT_EQ(slot_value<m::Axis>(*table, "axis"), k.horizontal ? m::Axis::Horizontal : m::Axis::Vertical);
    EXPECT_EQ(slot_value<m::ScrollbarMode>(*table, "mode"), m::ScrollbarMode::Always);
    EXPECT_EQ(slot_value<m::ScrollbarMotion>(*table, "motion").idle, 500.0);
    EXPECT_EQ(slot_value<float>(*table, "minThumbLength"), 20.0f);
    const m::PropText thumb = slot_value<m::PropText>(*table, "thumbClass");
    // Compares presence before content, so an absent class is told apart from an empty one.
    ASSERT_EQ(thumb.has_value(), k.thumb_class != nullptr);
    if (thumb) EXPECT_EQ(thumb->view(), k.thumb_class);
    EXPECT_EQ(slot_value<m::PropText>(*table, "accessibilityLabel").has_value(), !k.horizontal);

    // Props given after the view was made change nothing it shows.
    EXPECT_TRUE(log.lines.empty());
    // A late change is refused with a single error line, not applied silently. The log was checked
    // to be empty just before, so this line can only come from here.
    object->set_props(r::make_value<ViewScrollbarProps>(ViewScrollbarProps{}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "ERROR qel_core::element::once: qel_base::scrollbar::ViewScrollbar: props given after its "
                            "view was made");
    // Both objects go before the runtime is cleared, and the runtime itself goes last, at the end
    // of the loop body, so nothing outlives the runtime it was made under.
    scrollbar.reset();
    object.reset();
    r::set_current_runtime(nullptr);
  }
}

// The registered library carries the hook, and `Scrollbar.setTheme` hands
// the core that same hook, whatever the order of registration.
TEST(ViewScrollbarHook, TheLibrarysSetThemeHandsTheCoreTheLibrarysHook) {
  qel_core::components::library::ComponentLibrary library;
  library.ui_set_name = std::string(kModuleName);
  register_library(library);
  // Compares function addresses: the library must carry this exact hook, not another one that
  // behaves alike.
  ASSERT_EQ(library.view_scrollbar, &view_scrollbar_hook);
  // Takes `setTheme` by position, as the first function of the "Scrollbar" module, so a function
  // placed before it in the module would change what is tested.
  const auto& set_theme = library.modules->at("Scrollbar").module->functions.at(0);
  ASSERT_TRUE(set_theme.call);
  JsonHost host;
  const std::vector<qel_core::decode::Input> arguments{
      {host, qel_core::element::push_node(host, *qel_util::json::parse(R"({"vertical": {}})"))}};
  // The call only decodes the arguments and returns an operation to run later; no runtime is
  // current yet, and bad arguments would show up here as an error.
  auto operation = set_theme.call(arguments);
  ASSERT_TRUE(operation) << operation.error();
  auto executor = std::make_shared<qel_core::executor::TaskExecutor>();
  r::ReactiveRuntime runtime;
  // The test keeps its own handle on the executor so that it can drain the queue after the
  // operation has run.
  runtime.executor = executor;
  r::set_current_runtime(&runtime);
  (*operation)();
  r::set_current_runtime(nullptr);
  std::deque<qel_core::executor::TaskRecord> queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  const auto* task = std::get_if<qel_core::executor::ScrollbarHooksTask>(&queued.front().payload);
  ASSERT_NE(task, nullptr);
  // Hook and theme travel in the same task, so the core receives both together.
  EXPECT_EQ(task->view_hook, library.view_scrollbar);
  EXPECT_TRUE(r::value_as<m::ScrollbarTheme>(task->theme));
}

}  // namespace
}  // namespace qel_base::scrollbar
