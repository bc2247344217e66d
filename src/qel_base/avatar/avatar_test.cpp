/*
 * Drives the avatar component through its props and image events on a manual clock and checks what
 * its view would show. Each test sets props, builds the view once, then evaluates the root's flow
 * children by hand: child 0 is the fallback, child 1 the image. Nothing is re-rendered by itself
 * here, so a test calls the helpers again after each change. Status changes are compared as whole
 * event strings, and taking them empties the list, so each check sees only what came since the
 * last one.
 */
#include "qel_base/avatar/avatar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/terminal/parts.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/executor/timer.h"
#include "qel_core/records/time.h"

namespace qel_base::avatar {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
using qel_core::records::EventKind;

constexpr std::string_view kLoading = "statusChange {\"status\":\"loading\"}";
constexpr std::string_view kLoaded = "statusChange {\"status\":\"loaded\"}";
constexpr std::string_view kError = "statusChange {\"status\":\"error\"}";
constexpr std::string_view kIdle = "statusChange {\"status\":\"idle\"}";

// An avatar's view with a manual clock: the fallback's condition, the
// fallback and image parts as their flows would build them now.
class AvatarTest : public testing::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    time_.install();
  }
  void TearDown() override {
    ControlFixture::TearDown();
    // The clock is given back last, so whatever the base teardown still runs sees manual time.
    time_.restore();
  }
  // Moves the clock `ms` on and runs what became ready.
  void pass(uint64_t ms) {
    // The clock moves in one jump before anything runs, so a timer due anywhere inside `ms` is
    // already due when the executor looks.
    time_.advance_ms(ms);
    executor_->run_ready();
  }
  static const c::FlowChild& flow(const c::ElementBuilder& root, size_t at) {
    // A child that is not a flow payload, or an index past the end, throws here, so a changed root
    // layout fails the test instead of reading the wrong part.
    return std::get<c::FlowPayload>(root.children.at(at).payload).child;
  }
  static bool fallback_shown(const c::ElementBuilder& root) {
    // Runs the Show's condition now. A condition that fails is recorded as a test failure and then
    // counts as not shown.
    auto shown = std::get<c::ConditionRef>(std::get<c::Show>(flow(root, 0)).condition)->test();
    EXPECT_TRUE(shown);
    return shown && *shown;
  }
  static c::ElementBuilder fallback(const c::ElementBuilder& root) {
    // Renders the children whether or not the condition holds; a test that cares about visibility
    // asks fallback_shown() as well.
    auto built = std::get<c::Show>(flow(root, 0)).children->render();
    EXPECT_TRUE(built);
    EXPECT_EQ(built->size(), 1u);
    return std::move(built->at(0));
  }
  // The image part: none, or the one image element.
  static std::optional<c::ElementBuilder> image(const c::ElementBuilder& root) {
    // Each call runs the part's render again, so the result reflects the source at the time of the
    // call.
    auto built = std::get<c::Dynamic>(flow(root, 1)).render->render();
    EXPECT_TRUE(built);
    if (!built || built->empty()) return std::nullopt;
    EXPECT_EQ(built->size(), 1u);
    return std::move(built->at(0));
  }
  // The image's opacity declaration equals the one of `expected`.
  static bool opacity_is(const c::ElementBuilder& element, double expected) {
    namespace st = qel_core::style;
    // The wanted value is built through the same declaration type the style holds, so the
    // comparison does not depend on how a number is stored in it.
    const auto want = std::get<st::DeclarationEntry>(terminal::declaration(st::PropertyId::Opacity, expected));
    // The entries are read from the element's style binding at each call. That is why one
    // `picture` can answer 0.0 before its load and 1.0 after it.
    auto entries = element.style.binding->entries();
    EXPECT_TRUE(entries);
    for (const auto& value : *entries)
      if (const auto* d = std::get_if<st::DeclarationEntry>(&value); d && d->property == st::PropertyId::Opacity)
        return d->value == want.value;
    // A missing declaration is a failure of its own, which tells it apart from an opacity with the
    // wrong value.
    ADD_FAILURE() << "no opacity";
    return false;
  }

  testing::ManualTime time_;
};

TEST_F(AvatarTest, WithoutSourceShowsTheInitialsAtOnceAndReportsNothing) {
  registry::TableComponent& avatar = make(kTypeName);
  set(avatar, "name", "\"Mira Stone\"");
  std::optional<c::ElementBuilder> root = avatar.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), kRoleImage);
  EXPECT_EQ(applied(*root).first_text.view(), "Mira Stone") << "the name is the label";
  // Having no source is the starting state, so building the view changes no status and there is
  // nothing to report.
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(fallback_shown(*root));
  const c::ElementBuilder shown = fallback(*root);
  ASSERT_EQ(shown.children.size(), 2u) << "the slot outlet, then the initials";
  EXPECT_EQ(text_of(shown.children[1]), "MS");
  EXPECT_FALSE(image(*root));
  // An empty URL is no source either.
  set(avatar, "src", "\"\"");
  EXPECT_FALSE(image(*root));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(AvatarTest, TheFallbackWaitsForItsDelayWhileLoading) {
  struct Case {
    double delay;
    uint64_t load_ms;  // when the load ends
    // The 1 in the third case is a marker for "shown before the clock moved", not a time. The last
    // delay is above the longest timer, so the fallback never gets one.
    uint64_t shown_at;  // when the fallback appears; 0 never
  } cases[] = {{500, 200, 0}, {500, 800, 500}, {0, 300, 1}, {3000000000, 800, 0}};
  // Inside the loop `c` is the case, yet `c::` still names the namespace: a name before `::` is
  // looked up among namespaces and types only. The clock is not set back between cases, so each
  // delay counts from its own avatar's load.
  for (const Case& c : cases) {
    registry::TableComponent& avatar = make(kTypeName);
    set(avatar, "src", "\"https://example.com/a.png\"");
    set(avatar, "fallbackDelay", std::to_string(static_cast<uint64_t>(c.delay)));
    std::optional<c::ElementBuilder> root = avatar.view();
    ASSERT_TRUE(root);
    EXPECT_EQ(take_events(), (std::vector<std::string>{std::string(kLoading)})) << c.delay;
    std::optional<c::ElementBuilder> picture = image(*root);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->key.view(), "src:1");
    // While loading, the image is already in the view but fully transparent.
    EXPECT_TRUE(opacity_is(*picture, 0.0));
    uint64_t first_shown = 0;
    if (fallback_shown(*root)) first_shown = 1;
    // Steps of 100 ms that stop before `load_ms`: for {500, 800, 500} the checks run at 100 to 700
    // and the first one to see the fallback is at 500. For {500, 200, 0} only 100 is checked.
    for (uint64_t t = 100; t < c.load_ms; t += 100) {
      pass(100);
      if (!first_shown && fallback_shown(*root)) first_shown = t;
    }
    EXPECT_EQ(first_shown, c.shown_at) << "delay " << c.delay << ", load " << c.load_ms;
    fire(*picture, EventKind::Load);
    EXPECT_EQ(take_events(), (std::vector<std::string>{std::string(kLoaded)}));
    EXPECT_FALSE(fallback_shown(*root));
    EXPECT_TRUE(opacity_is(*picture, 1.0));
    // Long enough to pass the delay's due time: in the first case the clock stood at 100 ms of 500
    // when the load ended.
    pass(1000);
    EXPECT_FALSE(fallback_shown(*root)) << "a stale timer shows nothing";
  }
}

TEST_F(AvatarTest, AFailedLoadShowsTheFallbackEvenWithoutTimer) {
  registry::TableComponent& avatar = make(kTypeName);
  set(avatar, "src", "\"https://example.com/a.png\"");
  set(avatar, "fallbackDelay", "3000000000");
  std::optional<c::ElementBuilder> root = avatar.view();
  ASSERT_TRUE(root);
  std::optional<c::ElementBuilder> picture = image(*root);
  ASSERT_TRUE(picture);
  EXPECT_FALSE(fallback_shown(*root));
  // 3000000000 ms is above the 2147483647 ms limit, so fallback_delay() asks for no timer and only
  // the end of the load can bring the fallback.
  EXPECT_EQ(executor_->timers()->size(), 0u) << "no timer for a delay that long";
  // Setting the source has already made the status loading, so LoadStart adds no event, and
  // neither does the second Error. Three fired events plus the source give two reports.
  fire(*picture, EventKind::LoadStart);
  fire(*picture, EventKind::Error);
  fire(*picture, EventKind::Error);
  EXPECT_EQ(take_events(), (std::vector<std::string>{std::string(kLoading), std::string(kError)}))
      << "each change once";
  EXPECT_TRUE(fallback_shown(*root));
  EXPECT_TRUE(opacity_is(*picture, 0.0)) << "the image stays, transparent";
}

TEST_F(AvatarTest, EachNewSourceBuildsANewImageElement) {
  registry::TableComponent& avatar = make(kTypeName);
  set(avatar, "src", "\"https://example.com/a.png\"");
  std::optional<c::ElementBuilder> root = avatar.view();
  ASSERT_TRUE(root);
  std::optional<c::ElementBuilder> first = image(*root);
  ASSERT_TRUE(first);
  fire(*first, EventKind::Load);
  set(avatar, "src", "\"https://example.com/b.png\"");
  std::optional<c::ElementBuilder> second = image(*root);
  ASSERT_TRUE(second);
  // The number in the key rises with each new source, so the image for b.png is a different
  // element from the one that has already loaded.
  EXPECT_EQ(second->key.view(), "src:2");
  set(avatar, "src", "null");
  EXPECT_FALSE(image(*root));
  set(avatar, "src", "{\"url\": \"https://example.com/c.png\"}");
  // The source may also be an object with a `url`, not only a plain string.
  std::optional<c::ElementBuilder> third = image(*root);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->key.view(), "src:4") << "the computation without a source counted too";
  // In order: a.png starts and loads, b.png starts, null drops the status to idle, and c.png
  // starts. No load is fired for b.png or c.png, so no second "loaded" appears.
  EXPECT_EQ(take_events(), (std::vector<std::string>{std::string(kLoading), std::string(kLoaded),
                                                     std::string(kLoading), std::string(kIdle),
                                                     std::string(kLoading)}));
}

TEST_F(AvatarTest, NothingIsReportedOnceTheAvatarIsGone) {
  registry::TableComponent& avatar = make(kTypeName);
  set(avatar, "src", "\"https://example.com/a.png\"");
  set(avatar, "fallbackDelay", "500");
  std::optional<c::ElementBuilder> root = avatar.view();
  ASSERT_TRUE(root);
  std::optional<c::ElementBuilder> picture = image(*root);
  ASSERT_TRUE(picture);
  EXPECT_EQ(take_events(), (std::vector<std::string>{std::string(kLoading)}));
  // Destroys the avatar while `root` and `picture` live on, so the event and the clock step below
  // reach handlers whose component is gone.
  made_.clear();
  EXPECT_EQ(executor_->task_count(), 0u) << "the delay's task went with the avatar";
  fire(*picture, EventKind::Load);
  // Goes past the 500 ms delay, so a timer left behind would have come due.
  pass(1000);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(AvatarTest, LabelAndAccessibility) {
  registry::TableComponent& avatar = make(kTypeName);
  set(avatar, "name", "\"Ann Bell\"");
  set(avatar, "accessibilityLabel", "\"\"");
  std::optional<c::ElementBuilder> root = avatar.view();
  ASSERT_TRUE(root);
  const c::ElementProps props = applied(*root);
  const m::PropValue* accessible = entry(props, m::PropKind::AccessibilityGroup, kAccessibleSubKind);
  const m::PropValue* hidden = entry(props, m::PropKind::AccessibilityGroup, kHiddenSubKind);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(std::get<int64_t>(accessible->payload), 0) << "an empty label hides the avatar";
  EXPECT_EQ(std::get<int64_t>(hidden->payload), 1);
  set(avatar, "accessibilityLabel", "null");
  // The props are applied afresh after the change. A null label falls back to the name, unlike the
  // empty one above, which hides the avatar.
  const c::ElementProps named = applied(*root);
  EXPECT_EQ(named.first_text.view(), "Ann Bell");
  EXPECT_EQ(std::get<int64_t>(entry(named, m::PropKind::AccessibilityGroup, kAccessibleSubKind)->payload), 1);
}

}  // namespace
}  // namespace qel_base::avatar
