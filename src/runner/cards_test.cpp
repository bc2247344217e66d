// The cards example end to end: a grid of six cards built from utility
// classes, each a badge image from the application's assets, a bold title
// and a wrapping paragraph, two of them mixing right-to-left and
// left-to-right text. Its frame is compared with a golden, and its boxes
// with those a browser gives its HTML twin (examples/cards/cards.html,
// recorded into reference.json by record-reference.sh beside it).
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "cards";
const fs::path kSourceDir = fs::path(QEL_EXAMPLES_SOURCE_DIR) / "cards";

constexpr int kCards = 6;
constexpr Rgb kPage{0xf1, 0xf5, 0xf9};   // bg-slate-100
constexpr Rgb kCard{0xff, 0xff, 0xff};   // bg-white
constexpr Rgb kBadge{0x0d, 0x94, 0x88};  // the badge's teal

// The script's node ids are even from 2 in creation order: the page, then
// for each card the card, its head row, the badge, the title, the title's
// text, the paragraph and the paragraph's text. The HTML twin names the
// boxes "page" and "<part>-<card from 1>".
constexpr uint32_t kPageNode = 2;
constexpr uint32_t kFirstCardNode = 4;
constexpr uint32_t kNodesPerCard = 14;
struct CardPart {
  const char* name;
  uint32_t offset;  // from the card's own node
};
constexpr CardPart kParts[] = {{"card", 0}, {"head", 2}, {"badge", 4}, {"title", 6}, {"body", 10}};

struct NamedBox {
  std::string name;
  uint32_t node;
};

std::vector<NamedBox> named_boxes() {
  std::vector<NamedBox> boxes{{"page", kPageNode}};
  for (int card = 0; card < kCards; ++card) {
    for (const CardPart& part : kParts) {
      boxes.push_back({fmt::format("{}-{}", part.name, card + 1), kFirstCardNode + card * kNodesPerCard + part.offset});
    }
  }
  return boxes;
}

nlohmann::json reference() { return nlohmann::json::parse(read_bytes(kSourceDir / "reference.json")); }

Box reference_box(const nlohmann::json& boxes, const std::string& name) { return boxes.at(name).get<Box>(); }

// The badges load from the assets asynchronously: the first frame with the
// cards in it has them or not, whichever the decoding wins. The frame is
// waited for until every badge shows its teal, which it does in the disc
// above the tick (the badge's very centre is the tick's white), where the
// browser put the badge.
TEST(CardsTest, TheCardsAreDrawnWithTheirBadgesWrappedTextAndBidiRuns) {
  const nlohmann::json boxes = reference();
  Step step{.name = "six cards with their badges",
            .pixels = {{"the page", 4, 4, kPage}},
            .golden = kSourceDir / "frames" / "cards.png"};
  for (int card = 1; card <= kCards; ++card) {
    const Box badge = reference_box(boxes, fmt::format("badge-{}", card));
    const Box body = reference_box(boxes, fmt::format("body-{}", card));
    const auto x = static_cast<uint32_t>(badge[0]), y = static_cast<uint32_t>(badge[1]);
    step.pixels.push_back({fmt::format("badge {}'s disc", card), x + 12, y + 5, kBadge});
    step.pixels.push_back({fmt::format("badge {}'s left edge", card), x + 3, y + 12, kBadge});
    // Below the paragraph's lines, the card's own fill.
    step.pixels.push_back({fmt::format("card {} below its text", card), static_cast<uint32_t>(body[0]) + 4,
                           static_cast<uint32_t>(body[1] + body[3]) + 4, kCard});
  }
  Scenario scenario(kAppDir);
  EXPECT_TRUE(scenario.run({step}));
}

// Every box the close switch logs for the first frame with the cards in it
// against the browser's. The layout does not wait for the badges: their
// size is the class's, 24 px square.
TEST(CardsTest, TheCardsAreLaidOutAsTheBrowserLaysOutTheirHtmlTwin) {
  Scenario scenario(kAppDir, {.close_after_frames = 1});
  ASSERT_TRUE(scenario.run({{.name = "the cards", .pixels = {{"the page", 4, 4, kPage}, {"card 1", 20, 190, kCard}}}}));
  const nlohmann::json want = reference();
  const auto got = scenario.boxes();
  for (const NamedBox& box : named_boxes()) {
    SCOPED_TRACE(box.name);
    ASSERT_TRUE(got.contains(box.node)) << "no view for node " << box.node << " in\n" << scenario.result().output;
    const Box& runner = got.at(box.node);
    const Box browser = reference_box(want, box.name);
    // Within 1 px: the runner's text boxes are whole pixels (a title is as
    // wide as its text, rounded up), the browser's fractional.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(runner[i], browser[i], 1.0) << box.name << " [x, y, width, height][" << i << "]";
    }
  }
}

}  // namespace
}  // namespace runner
