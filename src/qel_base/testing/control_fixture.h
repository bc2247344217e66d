// A test fixture for the controls of the registration table: a runtime
// with an executor, an environment (desktop or terminal idiom) and the
// default theme, and the end of an engine turn;
// controls made by their rows and mounted on host 7; a built root's
// bindings applied to a prop record, its handlers called, its texts and
// computed styles read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/ambient/text_engine.h"
#include "qel_core/element/style.h"
#include "qel_core/components/flow/render_cache.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/component_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/json.h"

namespace qel_base::testing {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt_);
    // Groups register their order watch and key bindings on the executor.
    rt_.executor = executor_;
    ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, std::make_shared<const qel_core::tokens::Tokens>()));
    qel_core::ambient::set_text_engine(rt_, &measurer_);
    use_idiom(qel_core::ambient::Idiom::Desktop);
  }
  void TearDown() override {
    made_.clear();
    // The pending-release list belongs to the thread: render slots given
    // back here must not reach the next test's hand-back.
    c::hand_back_releases();
    qel_core::ambient::clear_text_engine(rt_, &measurer_);
    r::set_current_runtime(nullptr);
  }
  void use_idiom(qel_core::ambient::Idiom idiom, std::optional<std::pair<float, float>> cell = std::pair{9.0f, 18.0f}) {
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    environment.idiom = idiom;
    environment.cell_size = cell;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  }

  registry::TableComponent& make(std::string_view type_name) {
    std::unique_ptr<c::ComponentObject> object = registry::factory(*registry::find_row(type_name))();
    object->mounted(7);
    auto* component = dynamic_cast<registry::TableComponent*>(object.get());
    made_.push_back(std::move(object));
    return *component;
  }
  void set(registry::TableComponent& control, std::string_view name, std::string_view json) {
    const qel_util::JsonValue value = *qel_util::json::parse(json);
    auto done = control.set_named_prop(name, &value);
    ASSERT_TRUE(done) << name << ": " << done.error();
  }
  static c::ElementProps applied(const c::ElementBuilder& element) {
    c::ElementProps props;
    for (const auto& binding : element.prop_bindings) EXPECT_TRUE(binding->apply(props));
    return props;
  }
  // The element style the element has: its fixed rules with what its
  // bindings lay over them (an empty one when it has none).
  static qel_core::element::ElementStyle element_style_of(const c::ElementBuilder& element) {
    c::ElementProps props = c::clone_props(element.props);
    for (const auto& binding : element.prop_bindings) EXPECT_TRUE(binding->apply(props));
    if (!props.extras || !props.extras->element_style) return {};
    return *props.extras->element_style;
  }
  static const m::PropValue* entry(const c::ElementProps& props, m::PropKind kind, uint8_t sub = 0) {
    for (const c::PropEntry& e : props.entries)
      if (e.value.kind == m::to_byte(kind) && (!m::has_sub_kind(kind) || e.value.sub_kind == sub)) return &e.value;
    return nullptr;
  }
  static m::AccessibilityState state_of(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pressable::kStateSubKind);
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return {};
    return *std::static_pointer_cast<const m::AccessibilityState>(std::get<std::shared_ptr<const void>>(v->payload));
  }
  static int64_t role_of(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pressable::kRoleSubKind);
    EXPECT_NE(v, nullptr);
    return v ? std::get<int64_t>(v->payload) : -1;
  }
  // The accessibility orientation entry: 0 vertical, 1 horizontal, 2 none;
  // -1 without one.
  static int64_t orientation_of(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pressable::kOrientationSubKind);
    return v ? std::get<int64_t>(v->payload) : -1;
  }
  static void fire(const c::ElementBuilder& element, qel_core::records::EventKind kind,
                   const qel_core::records::EventPayload& payload = {}) {
    for (const c::HandlerEntry& h : element.handlers)
      if (h.event_kind == qel_core::records::to_byte(kind)) h.handler->call(payload);
  }
  static std::string text_of(const c::ElementBuilder& element) {
    if (!element.text_source) return std::string(element.text.view());
    auto text = element.text_source->text();
    EXPECT_TRUE(text);
    return text ? std::string(text->view()) : std::string();
  }
  // The end of an engine turn: ready tasks, the calls deferred to it (the
  // requests each queued handed on after it), then what they made ready.
  void settle() {
    namespace ex = qel_core::executor;
    executor_->run_ready();
    ex::hand_over_pending(*executor_);
    ex::run_after_answer(*executor_, rt_, [this] { executor_->run_queued_records(); });
    executor_->run_ready();
  }
  // The events queued so far as "name json" lines, taken.
  std::vector<std::string> take_events() {
    std::vector<std::string> out;
    for (r::PendingComponentEvent& pending : rt_.component_events) {
      EXPECT_EQ(pending.instance, 7u);
      auto data = pending.event->take();
      out.push_back(std::string(pending.event->name()) + " " + (data ? qel_util::json::to_string(*data) : "?"));
    }
    rt_.component_events.clear();
    return out;
  }

  // A monospace text engine: 9 wide a character, lines 18 high.
  static qel_core::text::TextMeasurer monospace() {
    qel_core::text::TextMeasurer m;
    m.measure = [](const qel_core::text::TextStyle&, std::string_view t) { return 9.0f * static_cast<float>(t.size()); };
    m.ascent_descent = [](const qel_core::text::TextStyle&, std::string_view) { return std::pair{14.0f, 4.0f}; };
    m.metrics = [](const qel_core::text::TextStyle&, std::string_view t) {
      return qel_core::text::TextMetrics{9.0f * static_cast<float>(t.size()), 14, 4, 18};
    };
    return m;
  }

  const qel_core::text::TextMeasurer measurer_ = monospace();
  std::shared_ptr<qel_core::executor::TaskExecutor> executor_ = std::make_shared<qel_core::executor::TaskExecutor>();
  r::ReactiveRuntime rt_;
  std::vector<std::unique_ptr<c::ComponentObject>> made_;
};

}  // namespace qel_base::testing
