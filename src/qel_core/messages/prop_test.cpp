#include "qel_core/messages/prop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_util/log.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::prop {
namespace {

namespace r = reactive;

class MessageLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& rec) override {
    messages.push_back(std::string(rec.target) + "|" + std::string(rec.message));
  }
  std::vector<std::string> messages;
};

class PropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger_, qel_util::log::Level::Trace);
    r::set_current_runtime(&rt_);
  }
  void TearDown() override {
    r::set_current_runtime(nullptr);
    qel_util::log::reset_for_testing();
  }
  // A slot with its own signal, as the component library makes it.
  template <class T>
  PropSlot own_slot(T value, r::EqualityFn eq) {
    r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, eq);
    return {h.index, h.generation, PropSlot::Kind::OwnSignal};
  }
  // Counts the runs of an effect reading the slot's current handle.
  template <class T>
  void watch(const PropSlot& slot, int& runs) {
    r::ReactiveHandle h = slot.handle();
    r::create_effect(r::NodeKind::Effect, r::make_compute([h, &runs](r::ValueRef) -> r::Computed {
                       (void)r::get<T>(h, kPropWord);
                       ++runs;
                       return r::ValueRef();
                     }));
  }

  r::ReactiveRuntime rt_;
  MessageLogger logger_;
};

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

  EXPECT_TRUE(same_prop(named(3, "color", 1), named(3, "color", 2)));
  EXPECT_FALSE(same_prop(named(3, "color", 1), named(3, "size", 1)));
  EXPECT_FALSE(same_prop(named(3, "color", 1), named(4, "color", 1)));

  PropValue dyn_a = pv(5, 0, "x"), dyn_b = pv(5, 0, "y");
  EXPECT_FALSE(same_prop(dyn_a, dyn_b));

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
  const auto& merged = std::get<std::vector<std::pair<SharedText, PropValue>>>(list[1].payload);
  std::vector<std::pair<std::string, int64_t>> seen;
  for (const auto& [name, value] : merged) seen.emplace_back(*name, std::get<int64_t>(value.payload));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int64_t>>{{"b", 2}, {"c", 6}, {"a", 1}}));
}

TEST(PropEntries, ReplacesOnlyTheFirstOfTwoEqualKeys) {
  std::vector<PropValue> list;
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
  EXPECT_EQ(made.extension->record->value, record->value);  // the shared value gains a reference
  EXPECT_FALSE(made.extension->first_override);
  EXPECT_EQ((*made.extension->second_override)[0], 7);
  EXPECT_TRUE(made.entries.empty());

  std::vector<PropValue> none;
  none.push_back(pv(kPartKind, part::kRecordNone));
  made = apply_entries_to_part(std::move(made), std::move(none));
  EXPECT_FALSE(made.extension->record);
}

TEST(PropEntries, ReplacingReleasesTheOldPayload) {
  auto shared = text("owned");
  std::vector<PropValue> list;
  PropValue first = pv(0);
  first.payload = shared;
  set_entry(list, std::move(first));
  EXPECT_EQ(shared.use_count(), 2);
  set_entry(list, pv(0));
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(PropTest, SettingTheSameBoolIsUnchangedAndNotifiesNobody) {
  PropSlot slot = own_slot<bool>(true, eq_bool);
  int runs = 0;
  watch<bool>(slot, runs);
  EXPECT_EQ(set_bool(slot, true), false);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(set_bool(slot, false), true);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(r::get<bool>(slot.handle()).value(), false);
}

TEST_F(PropTest, BindingThenValueSwitchesToANewOwnSignal) {
  PropSlot slot = own_slot<int32_t>(0, eq_count);
  r::ReactiveHandle source = r::create_signal(r::make_value<int32_t>(5), r::Equality::Custom, eq_count);
  auto binding = BindingRef<int32_t>::make([source]() { return r::get<int32_t>(source); });
  EXPECT_EQ(set_count(slot, binding), true);
  EXPECT_EQ(slot.kind, PropSlot::Kind::FollowsBinding);
  r::ReactiveHandle memo = slot.handle();
  EXPECT_EQ(r::get<int32_t>(memo).value(), 5);
  ASSERT_TRUE(r::write_typed<int32_t>(source, 6));
  EXPECT_EQ(r::get<int32_t>(memo).value(), 6);

  EXPECT_EQ(set_count(slot, 9), true);
  EXPECT_EQ(slot.kind, PropSlot::Kind::OwnSignal);
  EXPECT_NE(slot.handle(), memo);
  EXPECT_EQ(r::get<int32_t>(slot.handle()).value(), 9);
  EXPECT_TRUE(rt_.alive(memo));  // stays with its owner
}

TEST_F(PropTest, BindingAfterTheElementWasMadeIsLoggedAndRefused) {
  PropSlot slot = own_slot<bool>(true, eq_bool);
  slot.kind = PropSlot::Kind::Made;
  auto binding = BindingRef<bool>::make([] { return std::expected<bool, r::Failure>(false); });
  EXPECT_EQ(set_bool(slot, binding), false);
  EXPECT_EQ(binding.use_count(), 1);  // released
  EXPECT_EQ(logger_.messages,
            (std::vector<std::string>{"js|a component's prop takes a binding only when its element is made"}));
  EXPECT_EQ(r::get<bool>(slot.handle()).value(), true);
}

ListItem item(ItemText t) {
  ListItem i;
  i.text = std::move(t);
  return i;
}
ListItem item(std::string_view t) { return item(ItemText::from_static(t)); }

TEST_F(PropTest, ItemListsCompareByTextsAndLength) {
  ItemList start{item("a"), item("b")};
  PropSlot slot = own_slot<ItemList>(start, eq_items);
  int runs = 0;
  watch<ItemList>(slot, runs);
  // Same texts from different storage: unchanged.
  ItemList same{item(ItemText(text("a"))), item("b")};
  EXPECT_EQ(set_items(slot, same), false);
  EXPECT_EQ(set_items(slot, ItemList{item("a")}), true);
  EXPECT_EQ(runs, 2);
  ItemList decorated{item("a")};
  decorated[0].first_decoration = Decoration{Decoration::Form::TextB, ItemText::from_static("x"), {}};
  EXPECT_EQ(set_items(slot, decorated), true);
  decorated[0].first_decoration->form = Decoration::Form::TextA;
  EXPECT_EQ(set_items(slot, decorated), true);
}

TEST_F(PropTest, DynamicEntryChecksTheValueType) {
  PropSlot slot = own_slot<bool>(false, eq_bool);
  auto wrong = set_bool_dyn(slot, r::make_value<int32_t>(1), "disabled", [] { return false; });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "`disabled`: a value of another type");
  EXPECT_EQ(r::get<bool>(slot.handle()).value(), false);

  EXPECT_EQ(set_bool_dyn(slot, r::make_value<bool>(true), "disabled", [] { return false; }).value(), true);
  EXPECT_EQ(set_bool_dyn(slot, nullptr, "disabled", [] { return false; }).value(), true);
  EXPECT_EQ(r::get<bool>(slot.handle()).value(), false);

  PropSlot items = own_slot<ItemList>(ItemList{item("a")}, eq_items);
  auto bad = set_items_dyn(items, r::make_value<bool>(true));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "`items`: a value of another type");
  EXPECT_EQ(set_items_dyn(items, nullptr).value(), true);
  EXPECT_TRUE(r::get<ItemList>(items.handle()).value().empty());
}

TEST_F(PropTest, TypedWriteOverwritesAnUnsharedCellInPlace) {
  PropSlot slot = own_slot<int32_t>(1, eq_count);
  const r::ValueBox* cell = r::slot_value(rt_, slot.index).get();
  ASSERT_TRUE(r::set_count_value(slot.index, slot.generation, 2));
  EXPECT_EQ(r::slot_value(rt_, slot.index).get(), cell);
  r::ValueRef held = r::slot_value(rt_, slot.index);  // now shared: a new cell
  ASSERT_TRUE(r::set_count_value(slot.index, slot.generation, 3));
  EXPECT_NE(r::slot_value(rt_, slot.index).get(), cell);
  EXPECT_EQ(*r::value_as<int32_t>(held), 2);
}

TEST_F(PropTest, EqualityFunctionsTreatOtherTypes) {
  auto b1 = r::make_value<bool>(true);
  auto c1 = r::make_value<int32_t>(1);
  auto c2 = r::make_value<int32_t>(1);
  EXPECT_TRUE(eq_count(*c1, *c2));
  EXPECT_FALSE(eq_count(*c1, *b1));
  EXPECT_TRUE(eq_items(*c1, *b1));  // neither is an item list
}

using PropDeathTest = PropTest;
TEST_F(PropDeathTest, DeadSlotStops) {
  PropSlot slot = own_slot<bool>(true, eq_bool);
  r::dispose_node(slot.index);
  EXPECT_DEATH((void)set_bool(slot, false), "a prop read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_core::element::prop
