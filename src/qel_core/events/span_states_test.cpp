// The pressed and hovered states of spans inside a text block, driven by
// the element events the text view reports on the span, as the text block
// draws them afterwards.
#include "qel_core/events/span_states.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/event_test_support.h"
#include "qel_core/layout/text_context.h"

namespace qel_core::events {
namespace {

using commands::testing::pv;
using commands::testing::shared;
using messages::PropKind;
using records::EventKind;
using records::NodeId;

// Text 3 holds "Hello " (5) and the span 7 holding "world" (9).
struct SpanCore : testing::EventFixture {
  SpanCore() {
    create(3, frame::testing::kTextKind);
    create_text(5, "Hello ");
    insert(3, 5);
    create(7, frame::testing::kTextKind);
    create_text(9, "world");
    insert(7, 9);
    insert(3, 7);
  }
  void set_class(NodeId id, const char* classes) {
    apply({messages::SetNativeProp{id, pv(PropKind::Class, shared(classes))}});
  }
  // The colour of the run that covers `offset` in text 3, after a frame
  // update.
  std::uint32_t colour_at(std::uint32_t offset) {
    (void)step();
    const layout::TextContext* block =
        layout::text_context(core.tree().layout_tree(), *core.tree().element(key(3)).layout);
    for (const text::TextRun& run : block->params->styled.runs) {
      if (run.start <= offset && offset < run.end) return run.style.color;
    }
    ADD_FAILURE() << "no run covers " << offset;
    return 0;
  }
  // Whether the span's text is drawn in the colour its state classes give
  // and the text around it keeps its own.
  bool styled() {
    const std::uint32_t around = colour_at(0);
    EXPECT_EQ(around, kPlain) << "the text around the span keeps its look";
    return colour_at(6) != around;
  }
  static constexpr std::uint32_t kPlain = 0x000000FF;
};

TEST(SpanStates, ASpansStateClassesFollowTheEventsOnItsText) {
  struct Step {
    EventKind kind;
    bool styled;
  };
  struct Case {
    std::string_view name;
    const char* classes;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"pressed", "active:text-red-500", {{EventKind::PressDown, true}, {EventKind::PressUp, false}}},
      {"hovered", "hover:text-red-500", {{EventKind::MouseEnter, true}, {EventKind::MouseLeave, false}}},
      {"a press in twice, then one press out",
       "active:text-red-500",
       {{EventKind::PressDown, true}, {EventKind::PressDown, true}, {EventKind::PressUp, false}}},
      {"hover leaves the pressed state alone",
       "active:text-red-500",
       {{EventKind::PressDown, true}, {EventKind::MouseLeave, true}, {EventKind::PressUp, false}}},
      {"classes that follow hover only ignore presses", "hover:text-red-500", {{EventKind::PressDown, false}}},
      {"classes that follow presses only ignore hover", "active:text-red-500", {{EventKind::MouseEnter, false}}},
      {"other kinds change nothing", "active:text-red-500 hover:text-red-500",
       {{EventKind::Press, false}, {EventKind::LongPress, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanCore f;
    f.set_class(7, c.classes);
    f.insert(1, 3);
    ASSERT_FALSE(f.styled());
    for (const Step& s : c.steps) {
      EXPECT_TRUE(f.send(7, s.kind));
      EXPECT_EQ(f.styled(), s.styled) << records::name(s.kind);
    }
  }
}

TEST(SpanStates, OnlyInlineSpansChangeAndTheScriptStillHearsTheEvent) {
  SpanCore f;
  f.set_class(3, "active:text-red-500 hover:text-red-500");
  f.listen(7, records::to_byte(EventKind::PressDown));
  f.insert(1, 3);
  ASSERT_EQ(f.colour_at(0), SpanCore::kPlain);
  // The text element has a box of its own: its states are the pointer's.
  EXPECT_TRUE(f.send(3, EventKind::PressDown));
  EXPECT_TRUE(f.send(3, EventKind::MouseEnter));
  EXPECT_EQ(f.colour_at(0), SpanCore::kPlain);
  f.set_class(7, "active:text-red-500");
  EXPECT_TRUE(f.send(7, EventKind::PressDown));
  EXPECT_TRUE(f.styled());
  EXPECT_EQ(f.script.of(EventKind::PressDown, 7).size(), 1u);
  // A span that is gone is no error.
  EXPECT_TRUE(f.send(11, EventKind::PressUp));
}

}  // namespace
}  // namespace qel_core::events
