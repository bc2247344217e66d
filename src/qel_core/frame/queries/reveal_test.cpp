#include "qel_core/frame/queries/reveal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::queries {
namespace {

namespace op = messages;
namespace vu = records;
using records::NodeId;
using style::StyleInput;

constexpr op::RevealCommand kStart{op::kRevealStart, op::kRevealNearest, false};
constexpr op::RevealCommand kNearest{op::kRevealNearest, op::kRevealNearest, false};

StyleInput N(float v) { return StyleInput::num(v); }

struct Reveals : testing::CoreFixture {
  // A scroll view of 200 x `height` under `parent`.
  void scroller(NodeId id, NodeId parent, float height) {
    create(id, messages::element_kind::kScroll);
    style(id, {{"width", N(200)}, {"height", N(height)}, {"flexShrink", N(0)}});
    insert(parent, id);
  }
  // A block of 100 x `height` that keeps its size.
  void block(NodeId id, NodeId parent, float height) {
    create(id);
    style(id, {{"width", N(100)}, {"height", N(height)}, {"flexShrink", N(0)}});
    insert(parent, id);
  }
  void reveal(NodeId id, op::RevealCommand options) { apply({op::ViewCommand{op::ViewCommandKind::Reveal, id, options}}); }
  // The scrolls the watch step sends: "ScrollTo node x y".
  std::vector<std::string> scrolls() {
    std::vector<std::string> out;
    std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* c = u.get_if<vu::Command>();
      if (!c) continue;
      const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args);
      out.push_back(to ? fmt::format("ScrollTo {} {} {}", c->node, to->x, to->y)
                       : fmt::format("code {} {}", c->command.code, c->node));
    }
    return out;
  }
};

// A 400-high scroll view (2) whose content is blocks of 100 (3), 50 (4),
// 150 (5), the target (6, 50 high, 300 down) and a filler (7) that makes
// the content `content` high.
struct Column : Reveals {
  explicit Column(float content) {
    scroller(2, 1, 400);
    block(3, 2, 100);
    block(4, 2, 50);
    block(5, 2, 150);
    block(6, 2, 50);
    block(7, 2, content - 350);
    (void)step();
  }
};

TEST(RevealRequests, StartPutsTheElementAtTheTopWithinTheScrollRange) {
  struct Case {
    float content;
    op::RevealCommand options;
    std::vector<std::string> scrolls;
  };
  const Case cases[] = {
      {1000, kStart, {"ScrollTo 2 0 300"}},
      // The range ends at 500 - 400.
      {500, kStart, {"ScrollTo 2 0 100"}},
      {1000, {op::kRevealCenter, op::kRevealNearest, false}, {"ScrollTo 2 0 125"}},
      // End asks for 300 + 50 - 400, which the range keeps at the
      // current 0: nothing to send.
      {1000, {op::kRevealEnd, op::kRevealNearest, false}, {}},
      // Already fully visible: nothing moves.
      {1000, kNearest, {}},
  };
  for (const Case& c : cases) {
    Column f(c.content);
    f.reveal(6, c.options);
    EXPECT_EQ(f.scrolls(), c.scrolls) << c.content << " " << int(c.options.vertical);
  }
}

// Nearest on an element above the visible area brings its top to the
// view's top.
TEST(RevealRequests, NearestScrollsOnlyAsFarAsTheEdgeItPasses) {
  Column f(1000);
  f.core.tree().element_mut(f.key(2)).scroll_view()->reported_y = 320;
  f.core.tree().element_mut(f.key(2)).scroll_view()->position_valid = true;
  // Block 4 (100 to 150) is above the visible area [320, 720].
  f.reveal(4, kNearest);
  EXPECT_EQ(f.scrolls(), (std::vector<std::string>{"ScrollTo 2 0 100"}));
  // The filler (350 to 1000) is taller than the view and passes only its
  // bottom edge from offset 100: its start comes to the top.
  f.reveal(7, kNearest);
  EXPECT_EQ(f.scrolls(), (std::vector<std::string>{"ScrollTo 2 0 350"}));
}

// The second reveal starts from the first one's target: block 4 is visible
// at offset 0 but not at 300, where the first reveal put the view.
TEST(RevealRequests, TheSecondRevealInOneViewStartsFromTheFirstOnesTarget) {
  Column f(1000);
  f.reveal(6, kStart);
  f.reveal(4, kNearest);
  EXPECT_EQ(f.scrolls(), (std::vector<std::string>{"ScrollTo 2 0 300", "ScrollTo 2 0 100"}));
}

// A scroll queued before the reveal counts as the view's offset, and the
// requests around the reveal keep their order.
TEST(RevealRequests, AnEarlierScrollToIsTheCurrentOffsetAndOrderIsKept) {
  Column f(1000);
  f.apply({op::ViewCommand{op::ViewCommandKind::ScrollTo, 2, op::ScrollCommand{0, 120, false}}});
  f.reveal(4, kNearest);
  f.apply({op::ViewCommand{op::ViewCommandKind::Focus, 3, {}}});
  EXPECT_EQ(f.scrolls(), (std::vector<std::string>{"ScrollTo 2 0 120", "ScrollTo 2 0 100", "code 10 3"}));
}

// Nested views: the inner view is scrolled first, then the outer one so
// that the inner view's visible area (now showing the target at its top)
// comes to the outer view's top.
TEST(RevealRequests, NestedScrollViewsAreScrolledInnermostFirst) {
  Reveals f;
  f.scroller(2, 1, 400);
  f.block(3, 2, 600);
  f.scroller(4, 2, 200);
  f.block(5, 2, 1000);
  f.block(6, 4, 300);
  f.block(7, 4, 50);
  f.block(8, 4, 500);
  (void)f.step();
  f.reveal(7, kStart);
  EXPECT_EQ(f.scrolls(), (std::vector<std::string>{"ScrollTo 4 0 300", "ScrollTo 2 0 600"}));
}

TEST(RevealRequests, AnElementThatIsNotLaidOutIsLoggedAndDropped) {
  qel_testing::CapturingLogger logger;
  Column f(1000);
  f.create(12);
  f.reveal(12, kStart);
  EXPECT_TRUE(f.scrolls().empty());
  EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(),
                      "WARN qel_core::frame::queries: reveal: view 12 is not laid out"),
            logger.lines.end());
}

}  // namespace
}  // namespace qel_core::frame::queries
