/*
 * Checks the delay and cause conversions as plain functions, then mounted tooltips under a manual
 * clock. Most tests build one with tooltip(), fire Show or Dismiss at the root element and read
 * back the applied options, classes and reported events. The order of calls matters: settle lets
 * pending work finish, at moves the clock, and take_events empties the list it returns, so a later
 * check sees newer events alone.
 */
#include "qel_base/tooltip/tooltip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel_base/popup/element.h"
#include "qel_base/testing/overlay_fixture.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"

namespace qel_base {
namespace {

namespace ex = qel_core::executor;
namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
using rec::EventKind;

rec::EventPayload with_reason(std::string reason) {
  return rec::FieldList{{{std::string("reason"), std::move(reason)}}};
}

// A Tooltip made from its row and viewed, with a manual clock; the
// overlay element is the view itself.
class TooltipTest : public testing::OverlayFixture {
 protected:
  void TearDown() override {
    // The builder is dropped before the base fixture tears down, so its closures and handles do
    // not outlive what the fixture holds.
    root_ = {};
    OverlayFixture::TearDown();
  }
  registry::TableComponent& tooltip(std::vector<std::pair<std::string, std::string>> props = {}) {
    registry::TableComponent& t = make(tooltip::kTypeName);
    for (const auto& [name, json] : props) set(t, name, json);
    t.has_children(true);
    root_ = *t.view();
    // Settled before returning, so a test starts from a mounted tooltip; with defaultOpen the
    // first "open null" is already in the event list.
    settle();
    return t;
  }
  void show(std::string reason = "pointer") { fire(root_, EventKind::Show, with_reason(std::move(reason))); }
  void dismiss(std::string reason = "pointer") { fire(root_, EventKind::Dismiss, with_reason(std::move(reason))); }
  // The pointer leads into props_, which this call and classes() both replace, so use it before
  // the next call of either. A local copy of the props would be gone on return.
  const m::PropValue* option(uint8_t sub_kind) {
    props_ = applied(root_);
    return entry(props_, m::PropKind::PopoverGroup, sub_kind);
  }
  bool shown() { return std::get<bool>(option(11)->payload); }
  double delay_seconds() { return std::get<double>(option(10)->payload); }
  std::string classes() {
    props_ = applied(root_);
    if (!props_.extras || props_.extras->classes.empty()) return "<none>";
    return *props_.extras->classes.front();
  }

  c::ElementBuilder root_;
  c::ElementProps props_;
};

const std::string kOpenByHover = R"(openChange {"open":true,"reason":"hover"})";
const std::string kCloseByHover = R"(openChange {"open":false,"reason":"hover"})";

TEST(TooltipValues, DelaysAndCauses) {
  const struct {
    double ms;
    rec::Duration animated, terminal;
  } delays[] = {
      {500, {0, 500'000'000}, {}},
      {0, {}, {}},
      {-5, {}, {}},
      {NAN, {}, {}},
      {1, {0, 1'000'000}, {}},
      {2147483647, {2'147'483, 647'000'000}, {}},
      {2147483648, {2'147'483, 647'000'000}, {2'147'483, 647'000'000}},
      {INFINITY, {2'147'483, 647'000'000}, {2'147'483, 647'000'000}},
  };
  // 500 ms gives 0.5 s animated and zero in the terminal. The step from 2147483647 to 2147483648
  // leaves the animated result unchanged but takes the terminal one from zero to the longest
  // delay.
  for (const auto& d : delays) {
    SCOPED_TRACE(d.ms);
    EXPECT_EQ(tooltip::delay_duration(d.ms), d.animated);
    EXPECT_EQ(tooltip::terminal_delay(d.ms), d.terminal);
  }
  using tooltip::ShowCause;
  const struct {
    rec::EventPayload payload;
    ShowCause cause;
    std::string_view reason;
  } causes[] = {
      {with_reason("focus"), ShowCause::Focus, "focus"},
      {with_reason("escape"), ShowCause::Escape, "cancel"},
      {with_reason("view"), ShowCause::View, "hover"},
      {with_reason("instant"), ShowCause::Instant, "hover"},
      {with_reason("pointer"), ShowCause::Pointer, "hover"},
      {with_reason("Focus"), ShowCause::Pointer, "hover"},
      {rec::FieldList{{{std::string("reason"), 1.0}}}, ShowCause::Pointer, "hover"},
      {rec::FieldList{}, ShowCause::Pointer, "hover"},
      {rec::EventPayload{}, ShowCause::Pointer, "hover"},
  };
  // Each row is followed through both steps, payload to cause and cause to reason name. The last
  // rows show that case, type and absence of the reason all fall back to Pointer.
  for (const auto& c : causes) {
    EXPECT_EQ(tooltip::decode_show_cause(c.payload), c.cause) << c.reason;
    EXPECT_EQ(popup::reason_name(tooltip::reason_of(c.cause)), c.reason);
  }
}

TEST_F(TooltipTest, DesktopShowEntersWithItsStartingClassAndReportsOpen) {
  tooltip({{"startingClass", R"("opacity-0")"}, {"endingClass", R"("fade")"}});
  // No delay was set, so this is the prop's default of 500 ms.
  EXPECT_DOUBLE_EQ(delay_seconds(), 0.5);
  EXPECT_FALSE(shown());
  EXPECT_EQ(std::get<int64_t>(option(popup::kOptionPlacement)->payload), 0) << "top";
  EXPECT_EQ(std::get<double>(option(popup::kOptionOffset)->payload), 4.0);
  // An unknown reason decodes to Pointer, hence the hover in the report.
  show("somewhere");
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByHover});
  EXPECT_TRUE(shown());
  EXPECT_EQ(classes(), "opacity-0!") << "entering";
  settle();
  // openChange came with the request itself; the "open" report follows at the settle.
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"});
  at(50);
  EXPECT_EQ(classes(), "<none>");

  dismiss();
  EXPECT_EQ(take_events(), std::vector<std::string>{kCloseByHover});
  EXPECT_EQ(classes(), "fade! pointer-events-none!") << "leaving";
  EXPECT_TRUE(shown()) << "option 11 follows present until the exit ends";
  // The exit is over by this point on the manual clock, so present turns false and the close
  // report follows.
  at(2050);
  EXPECT_FALSE(shown());
  EXPECT_EQ(take_events(), std::vector<std::string>{"close null"});
}

TEST_F(TooltipTest, ReasonsFollowTheCoresCause) {
  tooltip();
  show("focus");
  dismiss("escape");
  show();
  dismiss("view");
  // Nothing settles between the four requests, so the list holds openChange entries with no open
  // or close reports among them.
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":true,"reason":"focus"})",
                                                     R"(openChange {"open":false,"reason":"cancel"})", kOpenByHover,
                                                     kCloseByHover}));
}

TEST_F(TooltipTest, InstantShowSkipsTheEntryOnce) {
  tooltip({{"startingClass", R"("in")"}});
  show("instant");
  EXPECT_EQ(classes(), "<none>") << "no entry transition";
  // The dismissal and the pointer show after it both write false into the skip flag, so the
  // starting class returns.
  dismiss();
  show();
  EXPECT_EQ(classes(), "in!") << "the next show enters again";
}

TEST_F(TooltipTest, DelayBoundsOfTheCoresOption) {
  const struct {
    const char* delay;
    double seconds;
    bool opens;
  } cases[] = {{"0", 0, true}, {"-5", 0, true}, {"250", 0.25, true}, {"2147483648", 2147483.647, false}};
  // Each case mounts a fresh tooltip and replaces root_. In the last one the option is held at
  // 2147483.647 s and request refuses the show as well, so no event is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    tooltip({{"delay", c.delay}});
    EXPECT_DOUBLE_EQ(delay_seconds(), c.seconds);
    show();
    settle();
    EXPECT_EQ(shown(), c.opens);
    EXPECT_EQ(take_events().empty(), !c.opens);
  }
  // A delay that never opens still lets a dismissal close it.
  tooltip({{"delay", "2147483648"}, {"defaultOpen", "true"}});
  // Drops the mount's "open null" so that the final list holds the dismissal's events alone.
  take_events();
  EXPECT_TRUE(shown());
  dismiss();
  EXPECT_FALSE(shown());
  EXPECT_EQ(take_events(), (std::vector<std::string>{kCloseByHover, "close null"}));
}

TEST_F(TooltipTest, ADelayChangedAfterMountChangesTheOption) {
  registry::TableComponent& t = tooltip();
  set(t, "delay", "1200");
  settle();
  EXPECT_DOUBLE_EQ(delay_seconds(), 1.2);
  set(t, "delay", "3000000000");
  // No settle is needed after the set: request reads the delay when the event arrives, and
  // 3000000000 is above the bound.
  show();
  EXPECT_FALSE(shown()) << "read afresh by the next show";
}

TEST_F(TooltipTest, DisabledHidesWithoutOpenChangeAndRefusesShows) {
  registry::TableComponent& t = tooltip({{"defaultOpen", "true"}});
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"});
  set(t, "disabled", "true");
  settle();
  EXPECT_FALSE(shown());
  EXPECT_EQ(take_events(), std::vector<std::string>{"close null"});
  show();
  EXPECT_TRUE(take_events().empty()) << "a show while disabled asks nothing";
  set(t, "disabled", "false");
  settle();
  // disabled masked the open state without changing it, so clearing it brings the tooltip back
  // with an open report and no openChange.
  EXPECT_TRUE(shown()) << "still open underneath";
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"});
}

TEST_F(TooltipTest, ControlledShowsWaitForTheScript) {
  registry::TableComponent& t = tooltip({{"open", "false"}});
  show();
  show();
  // The second show arrives while the first request is unanswered and adds nothing. Once settled
  // with the prop still false, the next show reports again.
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByHover}) << "one per outstanding request";
  settle();
  show();
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByHover});
  EXPECT_FALSE(shown());
  set(t, "open", "true");
  settle();
  EXPECT_TRUE(shown());
}

TEST_F(TooltipTest, TerminalShowsAtOnceWithoutClassesAndTakesNoFocus) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  tooltip({{"delay", "800"}, {"startingClass", R"("in")"}, {"endingClass", R"("out")"}});
  // 800 ms lies below the bound, so terminal_delay turns it into zero.
  EXPECT_DOUBLE_EQ(delay_seconds(), 0);
  const m::PropValue* focusable = entry(root_.props, m::PropKind::Focusable);
  ASSERT_NE(focusable, nullptr);
  EXPECT_EQ(std::get<bool>(focusable->payload), false);
  show();
  EXPECT_TRUE(shown());
  EXPECT_EQ(classes(), "<none>");
  settle();
  dismiss();
  EXPECT_FALSE(shown()) << "no exit transition";
  EXPECT_EQ(classes(), "<none>");
  EXPECT_EQ(take_events(), (std::vector<std::string>{kOpenByHover, "open null", kCloseByHover, "close null"}));
}

TEST_F(TooltipTest, ChildrenAreNotANamedProp) {
  registry::TableComponent& t = tooltip();
  const qel_util::JsonValue value(true);
  // Children come in through the slot that view attaches, so setting them by name fails like an
  // unknown name.
  auto refused = t.set_named_prop("children", &value);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown prop `children`");
}

}  // namespace
}  // namespace qel_base
