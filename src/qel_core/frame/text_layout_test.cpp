#include "qel_core/frame/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/text/fixed_advance_text_fixture.h"

namespace qel_core::frame {
namespace {

// Characters 5 wide, lines 12.5 tall.
text::SharedTextParams paragraph(std::string content, std::uint32_t line_limit = 0) {
  auto p = std::make_shared<text::TextParams>();
  p->styled.text = std::move(content);
  text::TextRunStyle style;
  style.size = 10;
  p->styled.base_style = style;
  p->styled.line_limit = line_limit;
  return p;
}

TEST(TextLineCheck, AShortLastLineGivesOneAndATallTextTwo) {
  text::FixedAdvanceTextSystem system;
  struct Case {
    const char* text;
    float limit;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"aaaaaaaaaaaaaaaaaaaa aaaa", 100, 1},   // last line 20 of 100
      {"aaaaaaaaaaaaaaaaaaaa aaaaa", 100, 0},  // last line 25 of 100
      {"aaaa", 100, 0},                        // one line
      {"aaaaaaaaaaaaaaaaaaaa aaaa", 20, 2},    // 25 tall, over the limit
  };
  for (const Case& c : cases) {
    auto layout = system.build_layout(paragraph(c.text), {});
    EXPECT_EQ(text_line_check({&system, layout.get(), c.limit}, 100), c.expected) << c.text;
  }
}

TEST(TextFits, HalfAPointOfSlackEitherWay) {
  text::FixedAdvanceTextSystem system;
  const text::SharedTextParams line = paragraph("aaaa");  // 20 × 12.5
  EXPECT_TRUE(text_fits({&system, 100, 12.1f}, line));    // 0.4 taller
  EXPECT_FALSE(text_fits({&system, 100, 11.9f}, line));   // 0.6 taller
  // With a line limit of one, two lines laid out unlimited (25) do not fit
  // the one line (12.5) the limit keeps, whatever the height limit.
  EXPECT_FALSE(text_fits({&system, 20, 100}, paragraph("aaaa aaaa", 1)));
  EXPECT_TRUE(text_fits({&system, 20, 100}, paragraph("aaaa aaaa", 2)));
}

TEST(TextLayoutReusable, OnlyTheSameRecordInRangeWithoutRightToLeftText) {
  int record = 0;
  const SingleBoxCache cache{true, 50, 100, 20, &record};
  auto request = [&](std::string_view text, std::uint8_t mode = 1) {
    return SingleBoxRequest{80, 20, &record, mode, 0, false, text};
  };
  EXPECT_TRUE(text_layout_reusable(cache, request("plain"), 60, 20));
  EXPECT_FALSE(text_layout_reusable(cache, request("plain"), 40, 20));
  EXPECT_FALSE(text_layout_reusable(cache, request("plain"), 60, 21));
  EXPECT_FALSE(text_layout_reusable(cache, request("plain", 3), 60, 20));
  EXPECT_TRUE(text_layout_reusable(cache, request("plain", 0), 60, 20));
  EXPECT_FALSE(text_layout_reusable(cache, request("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), 60, 20));  // Hebrew
  EXPECT_FALSE(text_layout_reusable(cache, request("a \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"), 60, 20));  // Arabic
  SingleBoxRequest other = request("plain");
  int another = 0;
  other.text_record = &another;
  EXPECT_FALSE(text_layout_reusable(cache, other, 60, 20));
  EXPECT_FALSE(text_layout_reusable({false, 50, 100, 20, &record}, request("plain"), 60, 20));
}

TEST(ReuseTextLayout, AValidLayoutForTheSameBoxTakesTheCurrentParams) {
  text::FixedAdvanceTextSystem system;
  const text::SharedTextParams old_params = paragraph("ab");
  auto repainted = std::make_shared<text::TextParams>(*old_params);
  repainted->styled.base_style->color = 0xFF0000FF;
  auto layout = system.build_layout(old_params, {});
  TextLayoutRecord record{system.layout_lines(*layout, 100, false), old_params, repainted, {0, 0, 10, 12.5f}, true};
  // A box that differs only by a NaN is not the same box.
  EXPECT_EQ(reuse_text_layout(record, {0, 0, std::nanf(""), 12.5f}), std::nullopt);
  auto reused = reuse_text_layout(record, {0, 0, 10, 12.5f});
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->first, repainted);
  EXPECT_EQ(record.params, repainted);
  EXPECT_FALSE(record.valid);
  EXPECT_EQ(reuse_text_layout(record, {0, 0, 10, 12.5f}), std::nullopt);
}

TEST(PublishTextLayout, StoresSendsAndGivesTheScriptItsLinesWhenAsked) {
  frame::testing::CoreFixture f;
  text::FixedAdvanceTextSystem system;
  // "héllo wörld" wraps after the first word at width 30.
  const text::SharedTextParams params = paragraph("h\xC3\xA9llo w\xC3\xB6rld");
  auto layout = system.build_layout(params, {});
  text::SharedLaidOutText laid = system.layout_lines(*layout, 30, false);
  ASSERT_EQ(downcast_any(laid).size(), 2u);
  TextLayoutRecord record;
  record.valid = true;
  publish_text_layout(f.core, record, laid, params, {1, 2, 30, 25}, {7, params->styled.text, false});
  EXPECT_EQ(record.layout, laid);
  EXPECT_FALSE(record.valid);
  EXPECT_TRUE(f.core.script_events.empty());
  EXPECT_TRUE(f.core.pending_text_layouts.empty()) << "nobody listens for the lines";
  ASSERT_EQ(f.core.view_updates().size(), 1u);
  EXPECT_TRUE(f.core.view_updates()[0].get_if<records::SetTextLayout>());
  publish_text_layout(f.core, record, laid, params, {1, 2, 30, 25}, {7, params->styled.text, true});
  ASSERT_EQ(f.core.script_events.size(), 1u);
  const auto& event = std::get<records::ElementEvent>(f.core.script_events[0].record);
  EXPECT_EQ(event.kind, records::EventKind::TextLayout);
  EXPECT_EQ(event.target, 7u);
  const auto& lines = std::get<records::Json>(event.payload).value;
  const auto& array = *lines.as_array();
  ASSERT_EQ(array.size(), 2u);
  // The line's range as the text system gives it (the fixture keeps the
  // space), cut from the UTF-8 text by UTF-16 offsets.
  EXPECT_EQ(*array[0].as_object()->at("text").as_string(), "h\xC3\xA9llo ");
  EXPECT_EQ(*array[1].as_object()->at("text").as_string(), "w\xC3\xB6rld");

  // The delivery finds the layout kept under the node: the same lines, the
  // params and laid-out text, and the attachment ids sorted once each.
  auto with_attachments = std::make_shared<text::TextParams>(*params);
  with_attachments->attachment_ids = {9, 3, 9};
  publish_text_layout(f.core, record, laid, with_attachments, {1, 2, 30, 25}, {7, params->styled.text, true});
  ASSERT_EQ(f.core.pending_text_layouts.size(), 1u);
  const state::TextLayoutEntry& kept = *f.core.pending_text_layouts.at(7);
  ASSERT_EQ(kept.lines->size(), 2u);
  EXPECT_EQ((*kept.lines)[1].text, "w\xC3\xB6rld");
  EXPECT_EQ(kept.params, with_attachments);
  EXPECT_EQ(kept.layout, laid);
  EXPECT_EQ(*kept.attachment_ids, (std::vector<std::uint32_t>{3, 9}));
}

}  // namespace
}  // namespace qel_core::frame
