/*
 * Checks how prop entries are matched by key and what the child and modal builders contain.
 * Entries carry small integers as payloads, so a list can be compared as a row of numbers that
 * shows which entries survived and in what order. The modal test also sets up a reactive runtime,
 * because the handler takes the owner that is current when the builder is made.
 */
#include "qel_core/components/flow/builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::builder {
namespace {

namespace r = reactive;
namespace c = core::components;

// Each call makes a new string object, so two calls with the same text give equal bytes at
// different addresses.
prop::SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

c::PropEntry entry(uint8_t kind, int64_t value, prop::SharedText name = nullptr, uint8_t sub_kind = 0) {
  prop::PropValue v;
  v.kind = kind;
  v.name = std::move(name);
  v.sub_kind = sub_kind;
  v.payload = value;
  // Braces evaluate from left to right, so the key is taken from `v` before `v` is moved into the
  // entry; the order of the two matters.
  return c::PropEntry{c::PropKey::of(v), std::move(v)};
}

// Works only for entries with an integer payload, since std::get throws on any other type.
std::vector<int64_t> values(const c::PropEntryList& list) {
  std::vector<int64_t> out;
  for (const c::PropEntry& e : list) out.push_back(std::get<int64_t>(e.value.payload));
  return out;
}

TEST(PropEntryListTest, ASecondSetOfAKeyReplacesTheFirstInPlace) {
  c::PropEntryList list;
  set_prop_entry(list, entry(20, 1));
  set_prop_entry(list, entry(21, 2));
  // Key 20 is already in slot 0, so 3 overwrites 1 there and the result is {3, 2}; removing and
  // appending would give {2, 3}.
  set_prop_entry(list, entry(20, 3));
  EXPECT_EQ(values(list), (std::vector<int64_t>{3, 2}));
}

TEST(PropEntryListTest, KeysWithPartsCompareByThoseParts) {
  struct Case {
    const char* what;
    c::PropEntry first;
    c::PropEntry second;
    bool same;
  };
  // One case uses this single object twice and another uses two objects with the same bytes; both
  // must count as the same key.
  prop::SharedText shared = text("label");
  std::vector<Case> cases;
  cases.push_back({"named text, same bytes elsewhere", entry(4, 1, text("label")), entry(4, 2, text("label")), true});
  cases.push_back({"named text, same text", entry(4, 1, shared), entry(4, 2, shared), true});
  cases.push_back({"named text, other name", entry(4, 1, text("label")), entry(4, 2, text("title")), false});
  cases.push_back({"named value against named text", entry(3, 1, text("a")), entry(4, 2, text("a")), false});
  cases.push_back({"sub-kinded, same sub-kind", entry(25, 1, nullptr, 2), entry(25, 2, nullptr, 2), true});
  cases.push_back({"sub-kinded, other sub-kind", entry(25, 1, nullptr, 2), entry(25, 2, nullptr, 3), false});
  // The sub-kinds 2 and 3 differ here as well, but they are not part of the identity of kind 20,
  // unlike kind 25 above.
  cases.push_back({"plain kind ignores a sub-kind", entry(20, 1, nullptr, 2), entry(20, 2, nullptr, 3), true});
  for (Case& tc : cases) {
    c::PropEntryList list;
    set_prop_entry(list, std::move(tc.first));
    set_prop_entry(list, std::move(tc.second));
    // The payloads 1 and 2 mark the first and second entry: equal keys leave only the 2, different
    // keys leave both in the order set.
    std::vector<int64_t> expected = tc.same ? std::vector<int64_t>{2} : std::vector<int64_t>{1, 2};
    EXPECT_EQ(values(list), expected) << tc.what;
  }
}

TEST(PropEntryListTest, ClonedKeysNameTheSameProp) {
  c::PropEntry named = entry(4, 1, text("label"));
  // The clone is checked by the rise in the count and not by a total, because the entry may hold
  // the text more than once itself.
  long before = named.key.name.use_count();
  c::PropKey copy = clone_prop_key(named.key);
  EXPECT_EQ(copy.name, named.key.name);  // one more reference to the same text
  EXPECT_EQ(named.key.name.use_count(), before + 1);
  EXPECT_TRUE(c::key_eq(copy, named.key));

  // This kind is identified by its static name, so the clone must carry that field for the keys to
  // match.
  prop::PropValue dynamic;
  dynamic.kind = prop::kind::kNamedDynamic;
  dynamic.static_name = "opacity";
  EXPECT_TRUE(c::key_eq(clone_prop_key(c::PropKey::of(dynamic)), c::PropKey::of(dynamic)));
  c::PropEntry grouped = entry(25, 1, nullptr, 4);
  EXPECT_TRUE(c::key_eq(clone_prop_key(grouped.key), grouped.key));
  EXPECT_FALSE(c::key_eq(clone_prop_key(grouped.key), entry(25, 1, nullptr, 5).key));
}

TEST(BuilderTest, ChildBuildersFollowBitZeroOfTheReference) {
  struct Case {
    uint64_t bits;
    c::BuilderKind kind;
    uint32_t node;
  };
  // Bit 0 alone decides. The second case has it set, so its 7 is ignored; the last has low bits
  // 110 with bit 0 clear, so it names node 9.
  for (const Case& tc : {Case{1, c::BuilderKind::ChildrenOutlet, 0},
                         Case{(uint64_t{7} << 32) | 1, c::BuilderKind::ChildrenOutlet, 0},
                         Case{uint64_t{7} << 32, c::BuilderKind::SingleChild, 7},
                         Case{(uint64_t{9} << 32) | 6, c::BuilderKind::SingleChild, 9}}) {
    c::ElementBuilder b = child_builder(PackedChildRef{tc.bits});
    EXPECT_EQ(b.kind(), tc.kind) << tc.bits;
    if (auto* single = std::get_if<c::SingleChildPayload>(&b.payload)) {
      EXPECT_EQ(single->node, tc.node);
    }
    EXPECT_EQ(b.element_kind, c::element_kind::kView);
    EXPECT_FALSE(b.key.present());
    EXPECT_TRUE(b.handlers.empty());
    EXPECT_TRUE(b.children.empty());
  }
}

TEST(BuilderTest, AModalListensToInsetsWithTheOwnerOfTheCall) {
  r::ReactiveRuntime rt;
  r::RuntimeScope scope(rt);
  c::ElementBuilder none = modal_builder();
  EXPECT_EQ(none.element_kind, c::element_kind::kModal);
  ASSERT_EQ(none.handlers.size(), 1u);
  EXPECT_EQ(none.handlers[0].event_kind, 24);
  EXPECT_TRUE(none.handlers[0].handler);
  // No owner has been entered yet, so the handler carries none.
  EXPECT_FALSE(none.handlers[0].owner.present());
  EXPECT_EQ(none.kind(), c::BuilderKind::Plain);

  uint32_t o = r::create_owner();
  r::OptionalHandle owner = r::OptionalHandle::of({o, r::slot_generation(rt, o)});
  r::EnterOwnerGuard g = r::enter_owner(owner);
  c::ElementBuilder owned = modal_builder();
  // The owner is left before the check: the handler stored the handle when the builder was made,
  // so a later change of owner does not affect it.
  r::restore_owner(g);
  EXPECT_EQ(owned.handlers[0].owner, owner);
}

}  // namespace
}  // namespace qel_core::element::builder
