/*
 * Checks the percent-encode sets byte by byte against written-out member lists, then the encoder
 * and decoders on short strings. The sets are built from one another, so a wrong byte in one shows
 * up in those derived from it too.
 */
#include "qel_core/url/percent_encoding.h"

#include <gtest/gtest.h>

namespace qel_core::url {
namespace {

// Each set's ASCII members beyond the C0 controls and U+007F, as listed in
// https://url.spec.whatwg.org/#percent-encoded-bytes.
struct SetCase {
  const char* name;
  const PercentEncodeSet* set;
  // Searched as a plain collection of characters, so their order does not matter.
  const char* members;
};

TEST(PercentEncodeSets, HoldExactlyTheStandardsPrintableMembers) {
  const SetCase cases[] = {
      {"C0 control", &kC0ControlSet, ""},
      {"fragment", &kFragmentSet, " \"<>`"},
      {"query", &kQuerySet, " \"#<>"},
      {"special-query", &kSpecialQuerySet, " \"#'<>"},
      {"path", &kPathSet, " \"#<>?^`{}"},
      {"userinfo", &kUserinfoSet, " \"#/:;<=>?@[\\]^`{|}"},
      {"component", &kComponentSet, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {"form", &kFormUrlencodedSet, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
  };
  for (const SetCase& c : cases) {
    const std::string members = c.members;
    // Tests both directions: a byte missing from a set fails, and so does one too many.
    for (int b = 0x20; b < 0x7F; ++b) {
      EXPECT_EQ(c.set->contains(static_cast<unsigned char>(b)),
                members.find(static_cast<char>(b)) != std::string::npos)
          << c.name << " set and '" << static_cast<char>(b) << "'";
    }
    EXPECT_TRUE(c.set->contains(0x00)) << c.name;
    EXPECT_TRUE(c.set->contains(0x1F)) << c.name;
    EXPECT_TRUE(c.set->contains(0x7F)) << c.name;
    EXPECT_TRUE(c.set->contains(0x80)) << c.name;
    EXPECT_TRUE(c.set->contains(0xFF)) << c.name;
  }
}

TEST(PercentEncode, EncodesMembersAsUpperCaseHex) {
  EXPECT_EQ(percent_encode("a b\xC3\xA9/", kPathSet), "a%20b%C3%A9/");
  EXPECT_EQ(percent_encode("a b", kFormUrlencodedSet, /*space_as_plus=*/true), "a+b");
  // The explicit length keeps the NUL byte, which a plain C string would lose.
  EXPECT_EQ(percent_encode(std::string_view("\0", 1), kC0ControlSet), "%00");
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(percent_decode("%41%62%2f"), "Ab/");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%4g"), "%zz%4g");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%00"), std::string("\0", 1));
  // A plus sign is replaced only where it stands in the input; one decoded from "%2B" stays a
  // plus.
  EXPECT_EQ(percent_decode_plus("a+b%2B"), "a b+");
}

}  // namespace
}  // namespace qel_core::url
