/*
 * Checks the payload parser against a table of accepted and rejected payloads.
 */
#include "qel_core/services/back_progress.h"

#include <gtest/gtest.h>

namespace qel_core::core::components::inline services {
namespace {

using qel_util::json::JsonObject;
using qel_util::json::JsonValue;

TEST(BackProgress, Payloads) {
  struct Case {
    JsonValue payload;
    std::optional<BackProgress> expected;
  };
  // Phase decides acceptance: a missing, miscased or numeric one rejects the payload. Other bad
  // members just fall back, so edge "top" gives no edge and progress "0.7", being a string, leaves
  // 0.
  const Case cases[] = {
      {JsonObject{{"phase", "move"}, {"progress", 0.25}, {"edge", "left"}}, BackProgress{0.25f, BackEdge::Left, BackPhase::Move}},
      {JsonObject{{"progress", 0.5}}, std::nullopt},
      {JsonObject{{"phase", "end"}}, BackProgress{0, std::nullopt, BackPhase::End}},
      {JsonObject{{"phase", "start"}, {"edge", "top"}}, BackProgress{0, std::nullopt, BackPhase::Start}},
      {JsonObject{{"phase", "cancel"}, {"progress", "0.7"}, {"edge", "right"}},
       BackProgress{0, BackEdge::Right, BackPhase::Cancel}},
      {JsonObject{{"phase", "Start"}}, std::nullopt},
      {JsonObject{{"phase", 1}}, std::nullopt},
      {JsonValue("move"), std::nullopt},
      {JsonValue(qel_util::json::JsonArray{JsonValue("move")}), std::nullopt},
  };
  // The defaulted equality compares progress exactly; 0.25 has an exact float form, so no
  // tolerance is needed.
  for (const Case& c : cases) EXPECT_EQ(parse_back_progress(c.payload), c.expected);
}

}  // namespace
}  // namespace qel_core::core::components::services
