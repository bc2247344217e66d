/*
 * Builds small prop records and checks how they merge, compare and turn into attribute commands.
 * The helpers at the top make the parts: texts, entries, class lists and opacity declarations,
 * with numbers chosen so that a result shows which side it came from. The merge tests read the
 * fields of the merged record. The equality tests set value equality apart from object identity,
 * and the command tests follow the order of declarations and the sharing of computed styles
 * through a cache local to the test.
 */
#include "qel_core/components/props/prop_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/messages/op_record.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::components::inline props {
namespace {

namespace prop = messages;

// Allocates a new block per call, so two calls with the same text give equal bytes behind
// different pointers. The pair list cases need this to tell comparing bytes from comparing
// pointers.
prop::SharedText shared(const char* t) { return std::make_shared<const std::string>(t); }

PropEntry entry(uint8_t kind, int64_t v) {
  prop::PropValue value;
  value.kind = kind;
  value.payload = v;
  // The key is taken before the value is moved out: a braced list is evaluated left to right, so
  // the two initialisers must stay in this order.
  return {PropKey::of(value), std::move(value)};
}

// The names are copied, so the result may outlive the record. Missing extras and an empty class
// list both give an empty result.
std::vector<std::string> class_names(const ElementProps& p) {
  std::vector<std::string> out;
  if (p.extras) {
    for (const prop::SharedText& c : p.extras->classes) out.emplace_back(*c);
  }
  return out;
}

// Keeps the names in the order given, repeats included, so any sorting or removal of repeats a
// test sees was done by the merge.
ElementProps with_classes(std::initializer_list<const char*> names) {
  ElementProps p;
  p.extras = std::make_unique<PropExtras>();
  for (const char* n : names) p.extras->classes.push_back(shared(n));
  return p;
}

// Opacity serves throughout because its value can be read back directly from a computed style.
style::StyleValue opacity(float v) {
  return style::DeclarationEntry{style::PropertyId::Opacity,
                                 style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})};
}

// Key 31 is on both sides with different payloads, 30 is in the base alone and 40 in the override
// alone, so the merged entries show which side won and in which order they were taken.
TEST(PropRecordMergeTest, TheOverrideWinsWhereItSaysSomething) {
  ElementProps base;
  base.first_text = StrRef::from_static("base label");
  base.second_text = StrRef::from_static("never carried");
  base.entries.push_back(entry(30, 1));
  base.entries.push_back(entry(31, 2));
  base.attributes = std::make_shared<const style::StyleEntries>(style::StyleEntries{opacity(1)});
  base.d = 1;
  base.e = {4, 5, 6};
  base.f = 9;
  ElementProps over;
  over.entries.push_back(entry(31, 20));
  over.entries.push_back(entry(40, 3));
  over.e[1] = 50;
  over.c[2] = 3;  // bit 0 set

  ElementProps merged = resolve_element_props(base, over);
  // Three, not four: key 31 is held by both sides and appears once, with the override's payload
  // 20.
  ASSERT_EQ(merged.entries.size(), 3u);
  // The override's entries in order, then the base's the override lacks.
  EXPECT_EQ(merged.entries[0].value.kind, 31);
  EXPECT_EQ(std::get<int64_t>(merged.entries[0].value.payload), 20);
  EXPECT_EQ(merged.entries[1].value.kind, 40);
  EXPECT_EQ(merged.entries[2].value.kind, 30);
  EXPECT_EQ(merged.first_text.view(), "base label");
  EXPECT_FALSE(merged.second_text.present());
  EXPECT_EQ(merged.attributes, nullptr);
  EXPECT_EQ(merged.d, 1);
  // Merged byte by byte: the override's 50 replaces 5, while its zero bytes say nothing and leave
  // the base's 4 and 6.
  EXPECT_EQ(merged.e, (std::array<uint8_t, 3>{4, 50, 6}));
  // The override's 3 comes out as 1: bit 0 marks the byte as set, and the merge does not keep the
  // other bit.
  EXPECT_EQ(merged.c, (std::array<uint8_t, 4>{0, 0, 1, 0}));
  EXPECT_EQ(merged.f, 9);
  EXPECT_EQ(merged.extras, nullptr);
}

// The base fills many extras fields and is first merged with a blank override, which separates the
// fields a base passes on from those it does not. A second override then checks the fields that
// combine both sides.
TEST(PropRecordMergeTest, ExtrasMergeFieldByField) {
  ElementProps base = with_classes({"a", "c"});
  base.extras->first_text = StrRef::from_static("hint");
  base.extras->numbers = NumberRecord{1, 7, 2, 0, 3, {}};
  base.extras->bytes = std::vector<uint8_t>{1, 2};
  base.extras->bits = 0x0101;
  base.extras->tri_state = 1;
  base.extras->shared_value = reactive::make_value<int>(1);
  base.extras->shared_records.push_back({5, reactive::make_value<int>(2)});
  base.extras->first_group = std::array<float, 4>{1, 2, 3, 4};

  ElementProps only_base = resolve_element_props(base, ElementProps{});
  // Must stop the test on failure, because the next line dereferences the extras.
  ASSERT_NE(only_base.extras, nullptr);
  const PropExtras& e = *only_base.extras;
  EXPECT_EQ(e.first_text.view(), "hint");
  ASSERT_TRUE(e.numbers.has_value());
  EXPECT_EQ(e.numbers->second, 7u);
  EXPECT_EQ(e.bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(e.bits, 0x0101);
  EXPECT_EQ(e.tri_state, 1);
  EXPECT_EQ(class_names(only_base), (std::vector<std::string>{"a", "c"}));
  // Taken from the override alone, or never merged.
  EXPECT_TRUE(e.shared_records.empty());
  EXPECT_EQ(e.shared_value, nullptr);
  EXPECT_FALSE(e.first_group.has_value());

  ElementProps over = with_classes({"b", "a"});
  over.extras->bits = 0x1000;
  ElementProps both = resolve_element_props(base, over);
  // The union of {a, c} and {b, a}: "a" is on both sides and is listed once, and the result is
  // sorted although the override's list was not.
  EXPECT_EQ(class_names(both), (std::vector<std::string>{"a", "b", "c"}));
  // The bits are or-ed: 0x0101 | 0x1000 = 0x1101. An override can therefore add bits but cannot
  // clear one that the base has set.
  EXPECT_EQ(both.extras->bits, 0x1101);

  EXPECT_EQ(resolve_element_props(ElementProps{}, ElementProps{}).extras, nullptr);
  // Extras that merge to the defaults are dropped.
  ElementProps defaults;
  defaults.extras = std::make_unique<PropExtras>();
  EXPECT_EQ(resolve_element_props(defaults, defaults).extras, nullptr);
}

// A record that holds only window entries is content: merging keeps it. An
// empty list of window items says nothing.
TEST(PropRecordMergeTest, WindowEntriesAloneKeepTheExtras) {
  ElementProps with_items;
  with_items.extras = std::make_unique<PropExtras>();
  // The 1 is an element count: the list holds one default-made command, which is enough to count
  // as content.
  with_items.extras->window_items = std::make_shared<const std::vector<messages::WindowCommand>>(1);
  EXPECT_FALSE(extras_is_default(*with_items.extras));
  const ElementProps merged = resolve_element_props(ElementProps{}, with_items);
  ASSERT_TRUE(merged.extras);
  // Compares pointers, so it also shows that the merge shares the list instead of copying it.
  EXPECT_EQ(merged.extras->window_items, with_items.extras->window_items);

  ElementProps with_attributes;
  with_attributes.extras = std::make_unique<PropExtras>();
  with_attributes.extras->window_attributes = std::make_shared<const style::WindowAttributes>();
  // Here the content sits in the base and the override is blank, the reverse of the case above.
  // The attributes are default-made, so it is their presence that keeps the extras.
  EXPECT_TRUE(resolve_element_props(with_attributes, ElementProps{}).extras);

  ElementProps empty_items;
  empty_items.extras = std::make_unique<PropExtras>();
  // The pointer is set but the list is empty, so a null check alone would wrongly take these
  // extras for content.
  empty_items.extras->window_items = std::make_shared<const std::vector<messages::WindowCommand>>();
  EXPECT_TRUE(extras_is_default(*empty_items.extras));
  EXPECT_FALSE(resolve_element_props(ElementProps{}, empty_items).extras);
  EXPECT_TRUE(props_equal(empty_items, ElementProps{}));
  EXPECT_FALSE(props_equal(with_items, ElementProps{}));
}

TEST(PropRecordMergeTest, ClassNamesSortByBytesWithPrefixesFirst) {
  // Neither input is in final order across the two sides. "p" comes from both and is kept once;
  // "px" precedes "px-2" because a prefix sorts before the longer name.
  ElementProps merged = resolve_element_props(with_classes({"px-2", "p"}), with_classes({"px", "p"}));
  EXPECT_EQ(class_names(merged), (std::vector<std::string>{"p", "px", "px-2"}));
}

TEST(PropRecordEqualityTest, RecordsCompareByValue) {
  // The sides are functions rather than records, so a fresh pair is built for each comparison and
  // heap parts sit in separate allocations. Equality then has to come from the contents.
  struct Case {
    const char* what;
    ElementProps (*a)();
    ElementProps (*b)();
    bool equal;
  };
  const Case cases[] = {
      {"no extras and default extras", [] { return ElementProps{}; },
       [] {
         ElementProps p;
         p.extras = std::make_unique<PropExtras>();
         return p;
       },
       true},
      {"only the second text differs", [] { return ElementProps{}; },
       [] {
         ElementProps p;
         // Merging drops the second text, but equality still counts it, so two records that would
         // merge alike can compare unequal.
         p.second_text = StrRef::from_static("x");
         return p;
       },
       false},
      {"static and shared label with the same bytes",
       [] {
         ElementProps p;
         p.first_text = StrRef::from_static("go");
         return p;
       },
       [] {
         ElementProps p;
         p.first_text = StrRef::copy_of("go");
         return p;
       },
       true},
      {"a flag byte differs",
       [] {
         ElementProps p;
         p.e[2] = 1;
         return p;
       },
       [] { return ElementProps{}; }, false},
      {"equal attribute lists in two allocations",
       [] {
         ElementProps p;
         p.attributes = std::make_shared<const style::StyleEntries>(style::StyleEntries{opacity(0.5f)});
         return p;
       },
       [] {
         ElementProps p;
         p.attributes = std::make_shared<const style::StyleEntries>(style::StyleEntries{opacity(0.5f)});
         return p;
       },
       true},
      {"a NaN number never equals",
       [] {
         ElementProps p;
         p.extras = std::make_unique<PropExtras>();
         // Both sides are filled with the same numbers, so the NaN is the sole cause of the
         // inequality.
         p.extras->numbers = NumberRecord{NAN, 1, 0, 0, 0, {}};
         return p;
       },
       [] {
         ElementProps p;
         p.extras = std::make_unique<PropExtras>();
         p.extras->numbers = NumberRecord{NAN, 1, 0, 0, 0, {}};
         return p;
       },
       false},
      {"the shared value counts by identity",
       [] {
         ElementProps p;
         p.extras = std::make_unique<PropExtras>();
         // Both values hold 1, but two make_value calls give two objects, and identity is what
         // counts here.
         p.extras->shared_value = reactive::make_value<int>(1);
         return p;
       },
       [] {
         ElementProps p;
         p.extras = std::make_unique<PropExtras>();
         p.extras->shared_value = reactive::make_value<int>(1);
         return p;
       },
       false},
      {"entries in another order",
       [] {
         ElementProps p;
         // The same two entries swapped: entries are compared by position, not as a set. The order
         // a merge gives them is therefore part of a record's value.
         p.entries.push_back(entry(30, 1));
         p.entries.push_back(entry(31, 1));
         return p;
       },
       [] {
         ElementProps p;
         p.entries.push_back(entry(31, 1));
         p.entries.push_back(entry(30, 1));
         return p;
       },
       false},
  };
  // Both directions are checked, so a comparison that looked at one side's entries or extras alone
  // would be caught.
  for (const Case& tc : cases) {
    EXPECT_EQ(props_equal(tc.a(), tc.b()), tc.equal) << tc.what;
    EXPECT_EQ(props_equal(tc.b(), tc.a()), tc.equal) << tc.what;
  }
  ElementProps copy_source = with_classes({"a"});
  copy_source.entries.push_back(entry(30, 4));
  // The clone has extras of its own, so this equality rests on their contents and not on a shared
  // pointer.
  EXPECT_TRUE(props_equal(clone_props(copy_source), copy_source));
}

TEST(AttributesCommandTest, LaterEntriesWinInVisitingOrder) {
  instances::StyleCache styles;
  auto base = std::make_shared<const style::StyleEntries>(style::StyleEntries{opacity(0.1f)});
  // The binding is left empty; the command is built from the entry beside it.
  BoundAttribute bound[] = {{opacity(0.2f), {}}};
  style::StyleEntries host{opacity(0.3f)};
  messages::OpRecord command = attributes_command(styles, 7, base, bound, &host);
  const auto* set = command.get_if<messages::SetStyle>();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(command.tag(), 84u);
  EXPECT_EQ(set->node, 7u);
  // All three opacity declarations stay in the list. The later one wins in the precomputed style,
  // not by removing the earlier ones.
  ASSERT_EQ(set->declarations.size(), 3u);
  ASSERT_NE(set->precomputed, nullptr);
  EXPECT_FLOAT_EQ(set->precomputed->opacity, 0.3f);

  // Without host attributes the bound entry is last, so 0.2 wins over the base's 0.1.
  messages::OpRecord without_host = attributes_command(styles, 7, base, bound, nullptr);
  EXPECT_FLOAT_EQ(without_host.get_if<messages::SetStyle>()->precomputed->opacity, 0.2f);
  // With no source at all a command is still made, but its precomputed style is null, so code that
  // reads the style must allow for that.
  messages::OpRecord empty = attributes_command(styles, 7, nullptr, {}, nullptr);
  EXPECT_TRUE(empty.get_if<messages::SetStyle>()->declarations.empty());
  EXPECT_EQ(empty.get_if<messages::SetStyle>()->precomputed, nullptr);
}

TEST(AttributesCommandTest, EqualListsShareOneComputedStyle) {
  instances::StyleCache styles;
  auto base = std::make_shared<const style::StyleEntries>(style::StyleEntries{opacity(0.1f)});
  style::StyleEntries host{opacity(0.4f)};
  // Hands back the style pointer, so the comparisons below test identity and not equal contents.
  const auto style_of = [](const messages::OpRecord& c) { return c.get_if<messages::SetStyle>()->precomputed; };
  const messages::OpRecord first = attributes_command(styles, 7, base, {}, &host);
  // Another node with the same declarations: the cache goes by the list, not by the node, so its
  // size stays at one.
  const messages::OpRecord second = attributes_command(styles, 8, base, {}, &host);
  EXPECT_EQ(style_of(first), style_of(second)) << "the second element takes the first one's style";
  EXPECT_EQ(styles.size(), 1u);
  style::StyleEntries other{opacity(0.5f)};
  const messages::OpRecord third = attributes_command(styles, 9, base, {}, &other);
  EXPECT_NE(style_of(third), style_of(first));
  EXPECT_FLOAT_EQ(style_of(third)->opacity, 0.5f);
  EXPECT_FLOAT_EQ(style_of(first)->opacity, 0.4f) << "the first style is unchanged";
}

TEST(PairListsEqual, TextsCompareByBytesWhateverBlockHoldsThem) {
  // Kept in a variable so that some cases can reuse this very block while others hold the same
  // bytes in a new one.
  const prop::SharedText a = shared("role");
  const NamePair base[] = {{a, shared("button")}, {shared("hidden"), std::nullopt}};
  struct Case {
    NamePair pairs[2];
    size_t count;
    bool equal;
    const char* why;
  };
  const Case cases[] = {
      {{{shared("role"), shared("button")}, {shared("hidden"), std::nullopt}}, 2, true, "equal texts in other blocks"},
      {{{a, shared("button")}, {shared("hidden"), shared("")}}, 2, false, "an empty value is not an absent one"},
      {{{a, shared("button")}, {shared("hidden"), std::nullopt}}, 2, true, "the same block"},
      {{{shared("rolE"), shared("button")}, {shared("hidden"), std::nullopt}}, 2, false, "bytes differ"},
      {{{a, shared("link")}, {shared("x"), std::nullopt}}, 0, true, "no pairs compared"},
      {{{a, shared("button")}, {shared("x"), std::nullopt}}, 1, true, "only the first pair compared"},
  };
  // The count bounds what is read: with count 1 the differing second names "hidden" and "x" are
  // not compared, and with count 0 even "button" against "link" passes.
  for (const Case& c : cases) EXPECT_EQ(pair_lists_equal(base, c.pairs, c.count), c.equal) << c.why;
}

}  // namespace
}  // namespace qel_core::components::props
