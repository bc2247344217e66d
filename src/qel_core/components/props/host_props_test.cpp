/*
 * Checks where `apply_host_prop` puts a prop, and that `apply_binding` can read it back. The
 * fixture tests send a filled record through the binding pass against an empty one and look at the
 * resulting SetNativeProp commands, which ties the writing side and the sending side to the same
 * keys. A change to a field's meaning on one side alone therefore shows up here. The entry list is
 * tested without a tree, on the record alone.
 */
#include "qel_core/components/props/host_props.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/props/apply_binding.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/messages/value_copy.h"

namespace qel_core::components::inline props {
namespace {

namespace m = messages;
using m::PropKind;

m::PropValue host_prop(PropKind kind, m::PropPayload payload, std::uint8_t sub = 0) {
  m::PropValue v;
  v.kind = m::to_byte(kind);
  v.sub_kind = sub;
  v.payload = std::move(payload);
  return v;
}

m::SharedText shared_text(std::string t) { return std::make_shared<const std::string>(std::move(t)); }

// The value is stored without its type, so T has to be the record type that the prop's kind and
// sub-kind call for; the reading side casts without a check.
template <class T>
m::PropPayload shared_record(T value) {
  return std::shared_ptr<const void>(std::make_shared<const T>(std::move(value)));
}

bool only_fields(const ElementProps& block) { return block.entries.empty(); }

// What the binding pass sends for a record to a node whose record was
// empty.
class HostPropsTest : public testing::ComponentFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first, because script_node works on the state it prepares.
    ComponentFixture::SetUp();
    node = script_node(20, testing::kHost);
  }
  std::vector<m::PropValue> sent_for(const ElementProps& block) {
    // Clears what the setup or an earlier pass sent, so only this pass's commands are returned.
    take_sent();
    // The previous record is empty, so a field is sent only if it differs from its empty state.
    apply_binding(state, node, block, ElementProps{}, nullptr);
    std::vector<m::PropValue> out;
    for (m::SetNativeProp& p : sent_of<m::SetNativeProp>()) out.push_back(std::move(p.value));
    return out;
  }
  records::NodeId node = 0;
};

// Each prop the record keeps in a field lands there (not in the entries),
// and the binding pass sends it to the node as the same value: the field
// and the pass agree on every key.
TEST_F(HostPropsTest, FieldPropsLandInTheirFieldsAndReachTheNodeUnchanged) {
  m::AccessibilityState given;
  // These go to different places: `disabled` to b, `checked` and `current` to the first and third
  // byte of e. Using 2 and 1 for the latter makes a swap of the two visible.
  given.disabled = 1;
  given.checked = 2;
  given.current = 1;
  m::AccessibilityValue value;
  // A minimum of zero is set on purpose: it must come back as a present 0, which works only if the
  // mask and not the number says what is set.
  value.min = 0;
  value.max = 10;
  value.now = 4;
  value.text = shared_text("four of ten");
  struct Case {
    const char* what;
    m::PropValue prop;
  };
  std::vector<Case> cases;
  cases.push_back({"the interaction byte", host_prop(PropKind::InteractionFlagE, std::int64_t{3})});
  cases.push_back({"disabled", host_prop(PropKind::WebViewVideoGroup, true, 3)});
  cases.push_back({"the state word", host_prop(PropKind::StateWord, std::int64_t{5})});
  cases.push_back({"the group name", host_prop(PropKind::ViewInputA, shared_text("group"))});
  cases.push_back({"the data flags", host_prop(PropKind::ViewInputB, shared_record(m::TextList{shared_text("a"), shared_text("b")}))});
  cases.push_back({"accessible", host_prop(PropKind::AccessibilityGroup, std::int64_t{1}, 3)});
  cases.push_back({"the label", host_prop(PropKind::AccessibilityGroup, shared_text("Save"), 4)});
  cases.push_back({"the hint", host_prop(PropKind::AccessibilityGroup, shared_text("Saves the file"), 5)});
  cases.push_back({"the description", host_prop(PropKind::AccessibilityGroup, shared_text("A button"), 6)});
  cases.push_back({"the role", host_prop(PropKind::AccessibilityGroup, std::int64_t{9}, 7)});
  cases.push_back({"the state", host_prop(PropKind::AccessibilityGroup, shared_record(given), 8)});
  cases.push_back({"the value", host_prop(PropKind::AccessibilityGroup, shared_record(value), 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementProps block;
    // A clone is applied because the original is still needed for the comparisons below.
    EXPECT_TRUE(apply_host_prop(block, m::clone_prop_value(c.prop)));
    EXPECT_TRUE(only_fields(block));
    const std::vector<m::PropValue> sent = sent_for(block);
    // One prop must give exactly one command; a second would mean that another field was written
    // as well.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, c.prop.kind);
    EXPECT_EQ(sent[0].sub_kind, c.prop.sub_kind);
    if (c.prop.kind == m::to_byte(PropKind::AccessibilityGroup) && c.prop.sub_kind == 8) {
      // The record was taken apart into bytes, so the one sent is a new object and is compared by
      // content, not by pointer. The same holds for the value and the list below.
      EXPECT_EQ(*static_cast<const m::AccessibilityState*>(std::get<std::shared_ptr<const void>>(sent[0].payload).get()),
                given);
    } else if (c.prop.kind == m::to_byte(PropKind::AccessibilityGroup) && c.prop.sub_kind == 0) {
      const auto* back = static_cast<const m::AccessibilityValue*>(std::get<std::shared_ptr<const void>>(sent[0].payload).get());
      EXPECT_EQ(back->min, value.min);
      EXPECT_EQ(back->max, value.max);
      EXPECT_EQ(back->now, value.now);
      ASSERT_TRUE(back->text);
      EXPECT_EQ(**back->text, "four of ten");
    } else if (c.prop.kind == m::to_byte(PropKind::ViewInputB)) {
      const auto* back = static_cast<const m::TextList*>(std::get<std::shared_ptr<const void>>(sent[0].payload).get());
      ASSERT_EQ(back->size(), 2u);
      EXPECT_EQ(*(*back)[1], "b");
    } else {
      EXPECT_TRUE(m::prop_payloads_equal(sent[0].payload, c.prop.payload));
    }
  }
}

// A value that equals a field's empty state makes no extras; once they
// exist the field is written either way.
TEST_F(HostPropsTest, EmptyValuesMakeNoExtrasButOverwriteExistingOnes) {
  ElementProps block;
  // Each of these five is the empty state of its field: a zero word, an absent text, an absent
  // list, no value and an absent hint.
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::StateWord, std::int64_t{0})));
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::ViewInputA, std::monostate{})));
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::ViewInputB, std::monostate{})));
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::AccessibilityGroup, std::monostate{}, 2)));
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::AccessibilityGroup, std::monostate{}, 5)));
  EXPECT_EQ(block.extras, nullptr);
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::StateWord, std::int64_t{5})));
  ASSERT_NE(block.extras, nullptr);
  EXPECT_EQ(block.extras->bits, 5u);
  // Zero is empty, but extras exist now, so it has to be written; skipping it would leave the 5 in
  // place.
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::StateWord, std::int64_t{0})));
  EXPECT_EQ(block.extras->bits, 0u);
  // Extras whose fields are all empty count the same as no extras, so the pass finds no difference
  // to send.
  EXPECT_TRUE(sent_for(block).empty());
}

// The entry list: a key set twice keeps one entry in its first place with
// the later value; named props always pass; a kind the protocol does not
// have is refused and changes nothing; a poster text under the disabled
// flag's sub-kind and the accessibility group's further variants are
// entries, not fields.
TEST(ApplyHostProp, OtherPropsAreEntriesReplacedWhereTheyStand) {
  ElementProps block;
  m::PropValue named;
  named.kind = m::kind::kNamedText;
  named.name = shared_text("data-x");
  named.payload = shared_text("1");
  EXPECT_TRUE(apply_host_prop(block, m::clone_prop_value(named)));
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::Focusable, false)));
  named.payload = shared_text("2");
  // The name is the same as in the first prop, so its entry is overwritten at index 0 although
  // another entry was added in between. The count stays at two.
  EXPECT_TRUE(apply_host_prop(block, m::clone_prop_value(named)));
  ASSERT_EQ(block.entries.size(), 2u);
  EXPECT_EQ(*std::get<m::SharedText>(block.entries[0].value.payload), "2");
  m::PropValue unknown;
  // The count itself is the first number that is not a valid kind, which tests the edge of the
  // range check.
  unknown.kind = static_cast<std::uint8_t>(m::kPropKindCount);
  EXPECT_FALSE(apply_host_prop(block, std::move(unknown)));
  EXPECT_EQ(block.entries.size(), 2u);
  // A text is not a flag byte, so the field declines it and the poster becomes the third entry.
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::WebViewVideoGroup, shared_text("poster.png"), 3)));
  // This sub-kind has no field in the accessibility group, so it falls through to the list as the
  // fourth entry.
  EXPECT_TRUE(apply_host_prop(block, host_prop(PropKind::AccessibilityGroup, shared_text("entry"), m::kTextEntrySubKind)));
  EXPECT_EQ(block.entries.size(), 4u);
  EXPECT_EQ(block.a, 0) << "the poster is not the disabled flag";
}

}  // namespace
}  // namespace qel_core::components::props
