/*
 * Checks that a style cache computes one style for each distinct key and hands the same pointer to
 * later callers. Small helpers build keys from names, tags and a shared declaration list; the
 * cases pass them to get_or_compute and intern_key, then compare pointers and entry counts. A case
 * that needs a cache makes its own, so no entry carries over from one case to the next.
 */
#include "qel_core/components/instances/style_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::components::instances {
namespace {

namespace sc = style_cache;

style::StyleValue opacity(float v) {
  return style::DeclarationEntry{style::PropertyId::Opacity,
                                 style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})};
}

// Every call allocates a new list, so two calls with equal values give lists that match by content
// but not by pointer.
SharedDeclarations list(style::StyleEntries entries) {
  return std::make_shared<const style::StyleEntries>(std::move(entries));
}

// The declarations stay null unless given, which is how the case on missing declarations gets its
// key.
StyleKey key(std::vector<std::string> names, std::vector<std::uint64_t> tags = {},
             SharedDeclarations declarations = nullptr) {
  return StyleKey{std::move(names), std::move(tags), std::move(declarations)};
}

// A distinct key for each number: its name.
StyleKey numbered(int n) { return key({"k" + std::to_string(n)}, {}, list({opacity(0.5f)})); }

TEST(StyleCache, ComputesOnceAndSharesTheStyle) {
  StyleCache cache;
  const StyleKey k = key({"card"}, {}, list({opacity(0.25f)}));
  const ComputedStyleRef first = sc::get_or_compute(cache, k);
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->opacity, 0.25f) << "the declarations applied over the defaults";
  EXPECT_EQ(sc::get_or_compute(cache, key({"card"}, {}, list({opacity(0.25f)}))), first)
      << "an equal key in another list";
  EXPECT_NE(sc::get_or_compute(cache, key({"card"}, {}, list({opacity(0.5f)}))), first) << "another value";
  EXPECT_NE(sc::get_or_compute(cache, key({"panel"}, {}, list({opacity(0.25f)}))), first) << "another name";
  EXPECT_EQ(cache.size(), 3u);
}

TEST(StyleCache, TagsNeverReachTheMap) {
  StyleCache cache;
  const SharedDeclarations d = list({opacity(0.3f)});
  // The three keys share one list and differ in tags alone ({1, 2}, {9} and none), so one entry
  // has to answer them all.
  const ComputedStyleRef a = sc::get_or_compute(cache, key({"x"}, {1, 2}, d));
  const ComputedStyleRef b = sc::get_or_compute(cache, key({"x"}, {9}, d));
  const ComputedStyleRef c = sc::get_or_compute(cache, key({"x"}, {}, d));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  ASSERT_EQ(cache.size(), 1u);
  // The first call carried the tags {1, 2} and made the entry, so this shows they were dropped
  // before the key was stored.
  EXPECT_TRUE(cache.map.begin()->second.key.tags.empty());
}

TEST(StyleCache, MissingAndEmptyDeclarationsAreOneKey) {
  const StyleKey none = key({"a"});
  const StyleKey empty = key({"a"}, {}, list({}));
  EXPECT_TRUE(sc::declarations_equal(none.declarations, empty.declarations));
  // Keys that compare equal must also hash alike, or the map could hold two entries for the same
  // style.
  EXPECT_EQ(sc::key_hash(none), sc::key_hash(empty));
  StyleCache cache;
  EXPECT_EQ(sc::get_or_compute(cache, none), sc::get_or_compute(cache, empty));
}

TEST(StyleCache, DeclarationListsCompareInOrder) {
  struct Case {
    const char* what;
    SharedDeclarations a, b;
    bool equal;
  };
  const SharedDeclarations same = list({opacity(1)});
  const Case cases[] = {
      {"the same list", same, same, true},
      {"equal values", list({opacity(1)}), list({opacity(1)}), true},
      {"different lengths", list({opacity(1)}), list({opacity(1), opacity(1)}), false},
      {"a value that differs", list({opacity(1), opacity(0)}), list({opacity(1), opacity(0.5f)}), false},
      {"none against one declaration", nullptr, list({opacity(1)}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sc::declarations_equal(c.a, c.b), c.equal) << c.what;
    // Compared both ways round, so that a length or null check made on one side alone would show.
    EXPECT_EQ(sc::declarations_equal(c.b, c.a), c.equal) << c.what;
  }
}

TEST(StyleCache, AFullMapEmptiesOnTheNextMissOnly) {
  StyleCache cache;
  // The keys k0 to k4094 are all different, so each call is a miss that adds an entry.
  for (int i = 0; i < 4095; ++i) (void)sc::get_or_compute(cache, numbered(i));
  ASSERT_EQ(cache.size(), 4095u);
  const ComputedStyleRef kept = sc::get_or_compute(cache, numbered(4095));
  EXPECT_EQ(cache.size(), 4096u) << "a miss at 4,095 entries adds the 4,096th";
  // Looks up k0, k97 and so on up to k4074: 43 hits on a full map.
  for (int i = 0; i < 4096; i += 97) (void)sc::get_or_compute(cache, numbered(i));
  EXPECT_EQ(cache.size(), 4096u) << "hits never clear";
  (void)sc::get_or_compute(cache, numbered(5000));
  EXPECT_EQ(cache.size(), 1u) << "the next miss empties the map and leaves its own entry";
  EXPECT_FLOAT_EQ(kept->opacity, 0.5f) << "a style handed out outlives the clear";
  // The old style is still held by kept, so its address cannot be reused and a different pointer
  // does mean a new style.
  EXPECT_NE(sc::get_or_compute(cache, numbered(4095)), kept) << "computed again after the clear";
}

TEST(StyleCache, InternHandsOutTheStoredCopy) {
  StyleCache cache;
  const SharedDeclarations stored = list({opacity(0.7f)});
  (void)sc::get_or_compute(cache, key({"row"}, {}, stored));
  const StyleKey interned = sc::intern_key(cache, key({"row"}, {}, list({opacity(0.7f)})));
  EXPECT_EQ(interned.declarations, stored) << "records with equal keys share the stored list";
  EXPECT_EQ(interned.names, std::vector<std::string>{"row"});

  // A key with tags is never looked up: it comes back as it was, trimmed.
  StyleKey tagged = key({"row"}, {5}, list({opacity(0.7f)}));
  // Room for 16 names with one in use gives the trim something to remove.
  tagged.names.reserve(16);
  // Keeps the list's address for comparison after the key has been moved away.
  const SharedDeclarations own = tagged.declarations;
  const StyleKey back = sc::intern_key(cache, std::move(tagged));
  EXPECT_EQ(back.declarations, own);
  EXPECT_EQ(back.tags, std::vector<std::uint64_t>{5});
  EXPECT_EQ(back.names.capacity(), back.names.size());
}

TEST(StyleCache, InternTrimsAListItAloneHolds) {
  StyleCache cache;
  // The list is not const here, so it can reserve and fill; it becomes a pointer to const when
  // assigned to the key.
  auto spare = std::make_shared<style::StyleEntries>();
  spare->reserve(32);
  spare->push_back(opacity(0.1f));
  StyleKey k = key({"n"});
  // Moved and not copied, so the key is left as the only holder of the list.
  k.declarations = std::move(spare);
  const StyleKey back = sc::intern_key(cache, std::move(k));
  ASSERT_TRUE(back.declarations);
  EXPECT_EQ(back.declarations->capacity(), 1u);
  EXPECT_EQ(back.declarations->size(), 1u);
}

}  // namespace
}  // namespace qel_core::components::instances
