// The computed style cache of the component runtime: one shared computed
// style per distinct style input, so that the many elements and component
// records that carry equal input share one record instead of computing it
// again, and one canonical copy of each input, so that records with equal
// keys share its storage.
//
// A key is a list of class names, a list of tags and an optional shared
// list of style declarations. Tags never reach the map and never change the
// result: a key with tags is answered as the same key without them. The map
// holds at most 4,096 entries: a miss that finds more than 4,095 empties it
// whole first (keeping its buckets). Styles handed out stay valid after a
// clear, since their holders keep their own references.
//
// The class resolution of the element tree keeps its own cache apart.
// Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/style_value.h"

namespace qel_core::components::inline instances {

using SharedDeclarations = std::shared_ptr<const style::StyleEntries>;
using ComputedStyleRef = std::shared_ptr<const style::ComputedStyle>;

struct StyleKey {
  std::vector<std::string> names;
  std::vector<std::uint64_t> tags;
  // None counts as an empty list.
  SharedDeclarations declarations;

  bool has_declarations() const { return declarations && !declarations->empty(); }
};

class StyleCache {
 public:
  // A miss that finds more entries than this empties the map first.
  static constexpr std::size_t kClearAbove = 4095;

  struct Entry {
    StyleKey key;  // tags always empty
    ComputedStyleRef style;
  };
  using Map = std::unordered_multimap<std::size_t, Entry>;

  std::size_t size() const { return map.size(); }

  Map map;
};

namespace style_cache {

// Equal keys (by `find`'s rules) hash alike; a missing and an empty
// declaration list hash the same.
std::size_t key_hash(const StyleKey& key);

// The same list, or lists (none counting as empty) of equal length whose
// declarations are pairwise equal values of the same kind and property.
bool declarations_equal(const SharedDeclarations& a, const SharedDeclarations& b);

// The stored entry whose key equals `key` (declarations, then the names in
// order, then the tags in order); null when none does.
const StyleCache::Entry* find(const StyleCache::Map& map, std::size_t hash, const StyleKey& key);

// The style the key's declarations give a default computed style, applied
// in order.
style::ComputedStyle compute_style(const StyleKey& key);

// A new reference to the computed style for `key`, computed and stored on a
// miss. The caller keeps its key.
ComputedStyleRef get_or_compute(StyleCache& cache, const StyleKey& key);

// The key a record stores: the cache's own copy (names copied, declarations
// shared) when an equal key without tags is stored, else the given key with
// its names, and its declarations when it alone holds them, trimmed to
// their length.
StyleKey intern_key(const StyleCache& cache, StyleKey key);

}  // namespace style_cache

}  // namespace qel_core::components::instances
