/*
 * Checks that `text_element` borrows the caller's text, sets the text kind and leaves the other
 * checked parts empty, and that an empty text still counts as present.
 */
#include "qel_core/components/flow/element_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::components {
namespace {

TEST(TextElement, RefersToTheTextItShows) {
  // Named and kept to the end of the test, since both builders point into its buffer.
  const std::string title = "Saved";
  ElementBuilder first = text_element(title);
  ElementBuilder second = text_element(title);
  for (const ElementBuilder* b : {&first, &second}) {
    EXPECT_EQ(b->kind(), BuilderKind::BareText);
    EXPECT_EQ(b->element_kind, std::optional<uint8_t>(element_kind::kText));
    // Borrowed, not copied: both builders point at the caller's bytes.
    EXPECT_EQ(b->text.view().data(), title.data());
    EXPECT_EQ(b->text.view(), "Saved");
    EXPECT_TRUE(b->children.empty());
    EXPECT_TRUE(b->handlers.empty());
    EXPECT_TRUE(b->prop_bindings.empty());
    EXPECT_FALSE(b->key.present());
  }
}

TEST(TextElement, AnEmptyTextStillMakesAnElement) {
  ElementBuilder b = text_element("");
  EXPECT_EQ(b.kind(), BuilderKind::BareText);
  // `present()` tells an empty text from no text.
  EXPECT_TRUE(b.text.present());
  EXPECT_EQ(b.text.view(), "");
}

}  // namespace
}  // namespace qel_core::components
