// Reading a platform's content reply: member types, line splitting of the
// file list, rounding and saturation of the numbers, and the size limit of
// inline images.
#include "qel_core/services/content_reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qel_core::core::components::inline services {
namespace {

using qel_util::json::JsonObject;
using qel_util::JsonValue;

// Wraps a braced member list so that each test can write its payload as one literal.
JsonValue object(JsonObject members) { return JsonValue(std::move(members)); }

TEST(ContentReply, ATextWithItsFlagLeavesEverythingElseAtTheDefault) {
  // The member "other" is one the reader does not know. Comparing whole replies, not single
  // fields, shows that it leaves no trace.
  ContentReply reply = parse_content_reply(object({{"text", "a"}, {"has", true}, {"other", 5}}));
  ContentReply expected;
  expected.text = "a";
  expected.has = true;
  EXPECT_EQ(reply, expected);
}

TEST(ContentReply, APayloadThatIsNotAnObjectAndMembersOfTheWrongTypeAreIgnored) {
  // The array holds the string "text", yet a name inside an array is not a member, so nothing is
  // read from it.
  EXPECT_EQ(parse_content_reply(JsonValue(qel_util::json::JsonArray{JsonValue("text")})), ContentReply{});
  // Each value is close to the right type, such as 1 for a flag or "10" for a width. None is
  // converted; the member counts as absent.
  ContentReply reply = parse_content_reply(
      object({{"text", 1}, {"has", "yes"}, {"denied", 1}, {"width", "10"}, {"files", true}, {"tooLarge", "9"}}));
  EXPECT_EQ(reply, ContentReply{});
}

TEST(ContentReply, FilesAreTheNonEmptyLinesWithCarriageReturnsBeforeLineFeedsRemoved) {
  struct Case {
    const char* name;
    const char* files;
    std::vector<std::string> expected;
  };
  // In the first case the line feeds cut the text into "a\r", "\r", "b\r" and an empty rest.
  // Without their final carriage returns these are "a", "", "b" and "", and the empty ones are
  // left out.
  const Case cases[] = {
      {"CRLF with an empty line", "a\r\n\r\nb\r\n", {"a", "b"}},
      {"LF, no final ending", "a\nb", {"a", "b"}},
      {"a lone carriage return stays", "a\rb\n", {"a\rb"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_content_reply(object({{"files", c.files}})).files, c.expected);
  }
}

TEST(ContentReply, SizesRoundHalfAwayFromZeroAndClampToThirtyTwoBits) {
  // The two halves rule out other roundings: half-to-even would turn 10.5 into 10, and adding 0.5
  // and flooring would turn -3.5 into -3.
  ContentReply reply = parse_content_reply(object({{"width", 10.5}, {"height", -3.5}}));
  EXPECT_EQ(reply.width, 11);
  EXPECT_EQ(reply.height, -4);
  // 1e12 is far above 2,147,483,647. Casting such a double to a 32-bit integer is undefined in
  // C++, so the clamp has to come before the conversion.
  reply = parse_content_reply(object({{"width", 1e12}, {"height", -1e12}}));
  EXPECT_EQ(reply.width, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(reply.height, std::numeric_limits<std::int32_t>::min());
}

TEST(ContentReply, TooLargeSaturates) {
  EXPECT_EQ(parse_content_reply(object({{"tooLarge", 1e30}})).too_large, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_content_reply(object({{"tooLarge", -4}})).too_large, 0u);
  // A double cannot hold 2^64 - 1 and would round it up to 2^64; the result must still be the
  // maximum and not wrap.
  EXPECT_EQ(parse_content_reply(object({{"tooLarge", std::numeric_limits<std::uint64_t>::max()}})).too_large,
            std::numeric_limits<std::uint64_t>::max());
  // The fraction is cut off here, while a width of 7.9 would round to 8.
  EXPECT_EQ(parse_content_reply(object({{"tooLarge", 7.9}})).too_large, 7u);
}

TEST(ContentReply, InlinePayloadSizeCountsLengthAndPadding) {
  // Four characters carry three bytes and each padding sign takes one off: "QUI=" gives 3 - 1 = 2.
  // Unpadded "QUI" gives 3 * 3 / 4 = 2 in whole numbers.
  EXPECT_EQ(inline_payload_size("data:image/png;base64,QUJD"), 3u);
  EXPECT_EQ(inline_payload_size("data:,QUI="), 2u);
  EXPECT_EQ(inline_payload_size("data:,QQ=="), 1u);
  EXPECT_EQ(inline_payload_size("data:,QUI"), 2u);
  EXPECT_EQ(inline_payload_size("data:image/png"), 0u);  // no comma: empty
  // Two characters count as one byte and the two padding signs would bring that to -1, which an
  // unsigned size cannot hold.
  EXPECT_EQ(inline_payload_size("data:,=="), 0u);        // never below 0
}

TEST(ContentReply, AnInlineImageAboveTheLimitIsDroppedWithItsSizeAndOneAtTheLimitIsKept) {
  const std::string prefix = "data:image/png;base64,";
  // 16,777,217 groups of four characters decode to 50,331,651 bytes.
  std::string over = prefix + std::string(4 * 16'777'217, 'A');
  ContentReply dropped = parse_content_reply(object({{"uri", std::move(over)}, {"width", 4}}));
  EXPECT_FALSE(dropped.uri);
  EXPECT_EQ(dropped.too_large, 50'331'651u);
  EXPECT_EQ(dropped.width, 4);

  // One group fewer decodes to 50,331,648 bytes, exactly 48 MiB, so the limit itself is still
  // allowed.
  std::string exact = prefix + std::string(4 * 16'777'216, 'A');
  // Taken before the move below, after which the string's size can no longer be relied on.
  const std::size_t length = exact.size();
  ContentReply kept = parse_content_reply(object({{"uri", std::move(exact)}}));
  ASSERT_TRUE(kept.uri);
  EXPECT_EQ(kept.uri->size(), length);
  EXPECT_FALSE(kept.too_large);
}

TEST(ContentReply, OnlyDataUrisAreMeasured) {
  // Longer than the inline limit, but under another scheme: the address is kept and the platform's
  // own tooLarge of 12 passes through.
  std::string big = "https://example.invalid/" + std::string(4 * 16'777'217, 'A') + ",";
  ContentReply reply = parse_content_reply(object({{"uri", big}, {"tooLarge", 12}}));
  EXPECT_EQ(reply.uri, big);
  EXPECT_EQ(reply.too_large, 12u);
}

}  // namespace
}  // namespace qel_core::core::components::services
