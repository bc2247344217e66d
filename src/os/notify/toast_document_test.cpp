/*
 * Runs check_toast_document over two tables: documents it accepts, with the launch text expected,
 * and documents it refuses, with the exact description. The descriptions include libxml2's own
 * wording and positions.
 */
#include "os/notify/toast_document.h"

#include <gtest/gtest.h>

#include "os/notify/notify_values.h"
#include "os/utf.h"

namespace os::notify {
namespace {

TEST(ToastDocument, AWellFormedToastGivesItsLaunchText) {
  struct Case {
    std::u16string xml;
    std::u16string launch;
  };
  const Case cases[] = {
      {u"<toast launch=\"6964\"><visual><binding template=\"ToastGeneric\"><text>a &amp; &lt;b&gt;</text>"
       u"</binding></visual><audio silent=\"true\"/></toast>",
       u"6964"},
      {u"<toast/>", u""},
      {u"<toast launch='a&amp;b&#x20AC;'/>", u"a&b\u20AC"},
      // The text came as UTF-16; what the declaration names does not matter.
      {u"<?xml version=\"1.0\" encoding=\"utf-16\"?><toast launch=\"\u00FC\"/>", u"\u00FC"},
      {u"<!-- c --><toast launch=\"x\">\n</toast>\n", u"x"},
  };
  for (const Case& c : cases) {
    auto document = check_toast_document(c.xml);
    // Stops at the first refused document, as there would be no value to read on the next line.
    ASSERT_TRUE(document.has_value()) << utf8_lossy(c.xml) << ": " << utf8_lossy(document.error().description);
    EXPECT_EQ(document->launch, c.launch) << utf8_lossy(c.xml);
  }
}

TEST(ToastDocument, AnythingElseFailsWithTheParsersText) {
  // Spelled unit by unit because a string literal cannot name a lone surrogate; the final 0 ends
  // the text when it becomes a string.
  const char16_t lone[] = {u'<', u't', u'o', u'a', u's', u't', u'>', 0xD800, u'<', u'/', u't', u'o', u'a', u's', u't', u'>', 0};
  struct Case {
    std::u16string xml;
    std::u16string description;
  };
  // Columns count from 1 and point where the parser stopped. The first document has 7 + 6 + 1 + 8
  // = 22 characters, so the mismatch is reported at 23, just past the closing tag. The first
  // DOCTYPE case declares the entity it uses, so it parses and is refused for its DTD alone.
  const Case cases[] = {
      {u"<toast><text>a</toast>", u"Opening and ending tag mismatch: text line 1 and toast (line 1, column 23)"},
      {u"<toast><text>a & b</text></toast>", u"xmlParseEntityRef: no name (line 1, column 17)"},
      {u"", u"Document is empty (line 1, column 1)"},
      {u"<toast/><toast/>", u"Extra content at the end of the document (line 1, column 9)"},
      {u"<notification/>", u"the root element is <notification>, not <toast>"},
      {u"<t:toast xmlns:t=\"urn:x\"/>", u"the root element is <t:toast>, not <toast>"},
      {u"<toast xmlns=\"urn:x\"/>", u"the root element is <toast of urn:x>, not <toast>"},
      {u"<!DOCTYPE toast [<!ENTITY e \"x\">]><toast launch=\"&e;\"/>", u"DTD is prohibited"},
      {u"<!DOCTYPE toast SYSTEM \"http://example.org/t.dtd\"><toast/>", u"DTD is prohibited"},
      {lone, u"the document is not valid UTF-16"},
  };
  for (const Case& c : cases) {
    auto document = check_toast_document(c.xml);
    ASSERT_FALSE(document.has_value()) << utf8_lossy(c.xml);
    EXPECT_EQ(document.error().hr, kToastDocumentInvalid) << utf8_lossy(c.xml);
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(utf8_lossy(document.error().description), utf8_lossy(c.description)) << utf8_lossy(c.xml);
  }
}

}  // namespace
}  // namespace os::notify
