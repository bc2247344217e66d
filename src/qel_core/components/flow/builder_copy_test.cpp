/*
 * Checks which parts of a copied builder are its own and which it shares with the source. The
 * tests build a small tree or payload, copy it, compare pointers to see what is shared, then
 * change one side and read the other. Trees are compared as short strings of their keys, so that
 * shape and order are tested at once.
 */
#include "qel_core/components/flow/builder_copy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel_core/components/instances/payload.h"

namespace qel_core::components::inline flow {
namespace {

// A small props record whose copy() makes a new object with the same number, so that a change to
// one record can be told from a change to the other.
class CountedProps final : public PayloadProps {
 public:
  explicit CountedProps(int value) : value(value) {}
  reactive::ValueRef props_for_object() const override { return reactive::make_value<int>(value); }
  reactive::ValueRef props_to_keep() const override { return props_for_object(); }
  PayloadPropsRef copy() const override { return PayloadPropsRef(new CountedProps(value)); }
  int value;
};

// Children are taken by value and moved in from left to right, so the argument order is the child
// order; with no children the list stays empty.
template <class... Children>
ElementBuilder copy_fixture(std::string name, Children... children) {
  ElementBuilder b;
  b.key = StrRef::copy_of(name);
  (b.children.push_back(std::move(children)), ...);
  return b;
}

// The keys of a tree, depth first, with brackets around each child list.
std::string tree_shape(const ElementBuilder& b) {
  std::string out(b.key.view());
  if (b.children.empty()) return out;
  out += "(";
  // The space goes before every child but the first: a root with leaves a and b gives "root(a b)",
  // and a leaf is its bare key.
  for (size_t i = 0; i < b.children.size(); ++i) out += (i ? " " : "") + tree_shape(b.children[i]);
  return out + ")";
}

TEST(BuilderCopy, CopiesTheTreeInShapeAndOrderAndSharesCountedParts) {
  ElementBuilder leaf = copy_fixture("leaf");
  EXPECT_TRUE(copy_element_builder(leaf).children.empty());
  ElementBuilder source = copy_fixture("root", copy_fixture("a", copy_fixture("a1"), copy_fixture("a2")), copy_fixture("b"), copy_fixture("c", copy_fixture("c1")));
  source.text_source = qel_util::Rc<TextSource>();
  source.handlers.push_back(HandlerEntry{4, EventHandlerRef(new NoopHandler()), {}, std::nullopt});
  source.props.extras = std::make_unique<PropExtras>();
  source.props.extras->classes.push_back(std::make_shared<const std::string>("w-2"));
  ElementBuilder copy = copy_element_builder(source);
  EXPECT_EQ(tree_shape(copy), "root(a(a1 a2) b c(c1))");
  // The first child has two children of its own, and the reserve made before they are copied
  // leaves no spare room.
  EXPECT_EQ(copy.children[0].children.capacity(), 2u) << "as many slots as entries";
  ASSERT_EQ(copy.handlers.size(), 1u);
  EXPECT_EQ(copy.handlers[0].handler, source.handlers[0].handler) << "the handler is shared";
  EXPECT_EQ(copy.key.shared(), source.key.shared()) << "a shared key text is shared";
  ASSERT_TRUE(copy.props.extras);
  EXPECT_NE(copy.props.extras.get(), source.props.extras.get()) << "the extras record is the copy's own";
  // Both changes go to the copy. The source must still have its class name and the key "b"
  // afterwards.
  copy.props.extras->classes.clear();
  copy.children[1].key = StrRef::from_static("changed");
  EXPECT_EQ(source.props.extras->classes.size(), 1u);
  EXPECT_EQ(tree_shape(source), "root(a(a1 a2) b c(c1))");
}

TEST(BuilderCopy, ThePropBlockIsSharedUntilEitherSideWrites) {
  for (bool write_copy : {true, false}) {
    ElementBuilder source;
    // This first write gives the source a block, so there is something to share when it is copied.
    props_make_mut(source).flag = 1;
    ElementBuilder copy = copy_element_builder(source);
    EXPECT_EQ(copy.prop_block, source.prop_block) << "one block before any write";
    // Both directions are tried: whichever side writes moves to a block with flag 2, and the other
    // still reads 1.
    ElementBuilder& writer = write_copy ? copy : source;
    ElementBuilder& other = write_copy ? source : copy;
    props_make_mut(writer).flag = 2;
    EXPECT_NE(copy.prop_block, source.prop_block);
    EXPECT_EQ(reactive::value_as<PropBlock>(other.prop_block)->flag, 1) << "write_copy " << write_copy;
    EXPECT_EQ(reactive::value_as<PropBlock>(writer.prop_block)->flag, 2);
  }
}

TEST(BuilderCopy, AComponentElementsPropsRecordIsDuplicated) {
  auto payload = std::make_shared<ComponentPayload>();
  payload->type_name = "test.Widget";
  payload->props = PayloadPropsRef(new CountedProps(5));
  ElementBuilder source = component_builder(payload);
  ElementBuilder copy = copy_element_builder(source);
  const ComponentPayload* copied = payload_of(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, payload.get());
  EXPECT_EQ(copied->type_name, "test.Widget");
  ASSERT_TRUE(copied->props);
  EXPECT_NE(copied->props.get(), payload->props.get());
  // Writing 9 through the copy must leave 5 in the source; a shared record would read 9 on both
  // sides.
  static_cast<CountedProps*>(copied->props.get())->value = 9;
  EXPECT_EQ(static_cast<CountedProps*>(payload->props.get())->value, 5);
}

TEST(BuilderCopy, AnOptionalBuilderBecomesAChildList) {
  EXPECT_TRUE(optional_child_list(std::nullopt).empty());
  std::vector<ElementBuilder> one = optional_child_list(copy_fixture("only"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].key.view(), "only");
}

}  // namespace
}  // namespace qel_core::components::flow
