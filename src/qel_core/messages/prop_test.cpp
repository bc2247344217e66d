/*
 * Checks how props are matched, stored in a list and written onto a view part. Small builders make
 * PropValues, which go either straight to same_prop or into a plain vector through set_entry. The
 * entry tests then read back order, payloads and reference counts. The view part test sends the
 * same kind of entries through apply_part_overrides and apply_entries_to_part, where some of them
 * become part fields instead of staying in the list.
 */
#include "qel_core/messages/prop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace qel_core::messages {
namespace {

namespace r = reactive;

// Each call allocates a new string, so two props built with equal names hold different pointers.
// They can match only if the characters are compared.
SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

PropValue pv(uint8_t k, uint8_t sub_kind = 0, std::string_view static_name = {}) {
  PropValue p;
  p.kind = k;
  p.sub_kind = sub_kind;
  p.static_name = static_name;
  return p;
}

PropValue named(uint8_t k, std::string name, int64_t v) {
  PropValue p;
  p.kind = k;
  p.name = text(std::move(name));
  p.payload = v;
  return p;
}

TEST(PropIdentity, FollowsKindNameAndSubKind) {
  PropValue plain_a = pv(10), plain_b = pv(10), other = pv(11);
  EXPECT_TRUE(same_prop(plain_a, plain_b));
  EXPECT_FALSE(same_prop(plain_a, other));

  // The payloads 1 and 2 differ, yet this is one prop: the value takes no part in identity.
  EXPECT_TRUE(same_prop(named(3, "color", 1), named(3, "color", 2)));
  EXPECT_FALSE(same_prop(named(3, "color", 1), named(3, "size", 1)));
  EXPECT_FALSE(same_prop(named(3, "color", 1), named(4, "color", 1)));

  PropValue dyn_a = pv(5, 0, "x"), dyn_b = pv(5, 0, "y");
  EXPECT_FALSE(same_prop(dyn_a, dyn_b));

  // These are the seven kinds for which has_sub_kind returns true. The int cast in the messages
  // makes a failure print the kind as a number, since a uint8_t streams as a character.
  for (uint8_t k : {25, 111, 121, 143, 144, 145, 147}) {
    PropValue a = pv(k, 1), b = pv(k, 1), c = pv(k, 2);
    EXPECT_TRUE(same_prop(a, b)) << int(k);
    EXPECT_FALSE(same_prop(a, c)) << int(k);
  }
  // Other kinds ignore the payload's tag.
  PropValue d = pv(26, 1), e = pv(26, 2);
  EXPECT_TRUE(same_prop(d, e));
}

TEST(PropEntries, ReplaceFirstSameIdentityInPlaceElseAppend) {
  std::vector<PropValue> list;
  // The result tells the two outcomes apart: false when the entry was appended, true when it took
  // the place of an existing one.
  EXPECT_FALSE(set_entry(list, named(3, "a", 1)));
  EXPECT_FALSE(set_entry(list, named(3, "b", 2)));
  EXPECT_FALSE(set_entry(list, pv(9)));
  EXPECT_TRUE(set_entry(list, named(3, "a", 7)));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[0].name, "a");
  EXPECT_EQ(std::get<int64_t>(list[0].payload), 7);
  EXPECT_EQ(std::get<int64_t>(list[1].payload), 2);
}

PropValue named_list(std::vector<std::pair<std::string, int64_t>> pairs) {
  PropValue p = pv(kPartKind, part::kNamedList);
  std::vector<std::pair<SharedText, PropValue>> list;
  for (auto& [name, v] : pairs) {
    PropValue value = pv(0);
    value.payload = v;
    list.emplace_back(text(name), std::move(value));
  }
  p.payload = std::move(list);
  return p;
}

TEST(PropEntries, NamedListsMergeByName) {
  std::vector<PropValue> list;
  set_entry(list, pv(9));
  EXPECT_FALSE(set_entry(list, named_list({{"b", 5}, {"c", 6}})));
  EXPECT_TRUE(set_entry(list, named_list({{"a", 1}, {"b", 2}})));
  ASSERT_EQ(list.size(), 2u);
  // The list sits at index 1, behind the kind 9 entry. Starting from b=5, c=6, merging a=1, b=2
  // updates b where it stands, keeps c and appends a, giving b=2, c=6, a=1.
  const auto& merged = std::get<std::vector<std::pair<SharedText, PropValue>>>(list[1].payload);
  std::vector<std::pair<std::string, int64_t>> seen;
  for (const auto& [name, value] : merged) seen.emplace_back(*name, std::get<int64_t>(value.payload));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int64_t>>{{"b", 2}, {"c", 6}, {"a", 1}}));
}

TEST(PropEntries, ReplacesOnlyTheFirstOfTwoEqualKeys) {
  std::vector<PropValue> list;
  // push_back bypasses the matching in set_entry, which would have replaced the first "a" instead
  // of storing a second.
  list.push_back(named(3, "a", 1));
  list.push_back(named(3, "a", 2));
  set_entry(list, named(3, "a", 9));
  EXPECT_EQ(std::get<int64_t>(list[0].payload), 9);
  EXPECT_EQ(std::get<int64_t>(list[1].payload), 2);
}

TEST(ViewParts, SlotEntriesWriteTheExtension) {
  ViewPart plain = apply_entries_to_part(ViewPart{}, [] {
    std::vector<PropValue> v;
    v.push_back(pv(9));
    v.push_back(pv(kPartKind, 7));  // variant 7 is a plain entry
    return v;
  }());
  EXPECT_EQ(plain.extension, nullptr);  // plain entries make no extension block
  EXPECT_EQ(plain.entries.size(), 2u);

  auto record = std::make_shared<const PartRecord>(PartRecord{1, {1, 2, 3, 4, 5}, text("v")});
  std::vector<PropValue> entries;
  PropValue byte = pv(kPartKind, part::kByte);
  byte.payload = int64_t(1);
  entries.push_back(std::move(byte));
  PropValue label = pv(kPartKind, part::kText);
  label.payload = text("label");
  entries.push_back(std::move(label));
  PropValue rec = pv(kPartKind, part::kRecordSecond);
  // The payload is type-erased, so the sub-kind is what tells the reader which type to cast back
  // to.
  rec.payload = std::shared_ptr<const void>(record);
  entries.push_back(std::move(rec));
  PartOverrides overrides;
  overrides.second = OverrideBytes{7};
  overrides.entries = std::move(entries);
  ViewPart made = apply_part_overrides(ViewPart{}, std::move(overrides));
  ASSERT_NE(made.extension, nullptr);
  EXPECT_EQ(made.extension->byte, 1);
  EXPECT_EQ(*made.text, "label");
  ASSERT_TRUE(made.extension->record);
  EXPECT_EQ(made.extension->record->numbers[4], 5);
  // Comparing shared pointers compares addresses, so this holds only if both records refer to the
  // same string object.
  EXPECT_EQ(made.extension->record->value, record->value);  // the shared value gains a reference
  EXPECT_FALSE(made.extension->first_override);
  EXPECT_EQ((*made.extension->second_override)[0], 7);
  EXPECT_TRUE(made.entries.empty());

  std::vector<PropValue> none;
  none.push_back(pv(kPartKind, part::kRecordNone));
  // Clearing the record leaves the extension block itself in place.
  made = apply_entries_to_part(std::move(made), std::move(none));
  EXPECT_FALSE(made.extension->record);
}

TEST(PropEntries, ReplacingReleasesTheOldPayload) {
  auto shared = text("owned");
  std::vector<PropValue> list;
  PropValue first = pv(0);
  first.payload = shared;
  set_entry(list, std::move(first));
  // The two owners are the local and the list entry. Moving `first` matters, as a copy would leave
  // it holding a third reference until the test ends.
  EXPECT_EQ(shared.use_count(), 2);
  set_entry(list, pv(0));
  EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace qel_core::messages
