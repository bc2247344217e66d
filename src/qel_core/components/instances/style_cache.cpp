/*
 * Computes styles from declaration lists and shares them through a multimap from key hash to
 * entry. get_or_compute looks a key up and stores it on a miss; intern_key only looks, and returns
 * the stored key's copy so that equal records share one declaration list. Class names are part of
 * a key but do not affect compute_style, so keys that differ only in names get separate entries.
 */
#include "qel_core/components/instances/style_cache.h"

#include <functional>
#include <string_view>

#include "qel_core/style/style_equality.h"

namespace qel_core::components::instances::style_cache {

namespace {

const style::StyleEntries& entries_of(const SharedDeclarations& d) {
  static const style::StyleEntries kNone;
  return d ? *d : kNone;
}

// The property of a declaration-like value, for hashing; 0 for the others.
std::uint64_t property_word(const style::StyleValue& v) {
  if (const auto* d = std::get_if<style::DeclarationEntry>(&v)) {
    // Property and value kind are hashed, not the value: property 3 with kind 2 gives 3 * 65536 +
    // 2 = 196610. Two values of one kind collide here, and find tells them apart.
    return static_cast<std::uint64_t>(d->property) << 16 | d->value.kind_number();
  }
  if (const auto* d = std::get_if<style::ImpliedDeclarationEntry>(&v)) {
    return static_cast<std::uint64_t>(d->property) << 16 | d->value.kind_number();
  }
  if (const auto* d = std::get_if<style::ColorDependencyEntry>(&v)) return static_cast<std::uint64_t>(d->property);
  return 0;
}

StyleKey stored_copy(const StyleKey& key) { return StyleKey{key.names, {}, key.declarations}; }

}  // namespace

std::size_t key_hash(const StyleKey& key) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  // Each length goes in before its items, so moving an item from one list to the next changes what
  // is hashed.
  mix(key.names.size());
  for (const std::string& name : key.names) mix(std::hash<std::string_view>{}(name));
  mix(key.tags.size());
  for (std::uint64_t tag : key.tags) mix(tag);
  const style::StyleEntries& list = entries_of(key.declarations);
  mix(list.size());
  for (const style::StyleValue& v : list) {
    mix(v.index());
    mix(property_word(v));
  }
  return static_cast<std::size_t>(h);
}

bool declarations_equal(const SharedDeclarations& a, const SharedDeclarations& b) {
  if (a == b) return true;
  const style::StyleEntries& x = entries_of(a);
  const style::StyleEntries& y = entries_of(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!style::values_equal(x[i], y[i])) return false;
  }
  return true;
}

const StyleCache::Entry* find(const StyleCache::Map& map, std::size_t hash, const StyleKey& key) {
  // Different keys can share a hash, so each entry under it is compared in full.
  auto [first, last] = map.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const StyleKey& stored = it->second.key;
    if (!declarations_equal(stored.declarations, key.declarations)) continue;
    if (stored.names != key.names) continue;
    if (stored.tags != key.tags) continue;
    return &it->second;
  }
  return nullptr;
}

style::ComputedStyle compute_style(const StyleKey& key) {
  style::ComputedStyle computed = style::make_computed_style();
  for (const style::StyleValue& entry : entries_of(key.declarations)) (void)style::apply_entry(computed, entry);
  return computed;
}

ComputedStyleRef get_or_compute(StyleCache& cache, const StyleKey& key) {
  // Recurses once at most, because the copy has no tags.
  if (!key.tags.empty()) return get_or_compute(cache, stored_copy(key));
  const std::size_t hash = key_hash(key);
  if (!cache.map.empty()) {
    if (const StyleCache::Entry* hit = find(cache.map, hash, key)) return hit->style;
  }
  // Cleared whole, never entry by entry; the buckets stay.
  if (cache.map.size() > StyleCache::kClearAbove) cache.map.clear();
  // At most 4,095 entries are left at this point: a miss at 4,095 grows the map to 4,096, and the
  // next miss clears it and stores one.
  ComputedStyleRef style = std::make_shared<const style::ComputedStyle>(compute_style(key));
  cache.map.emplace(hash, StyleCache::Entry{stored_copy(key), style});
  return style;
}

StyleKey intern_key(const StyleCache& cache, StyleKey key) {
  // Stored keys have no tags, so a key with tags could not match.
  if (key.tags.empty() && !cache.map.empty()) {
    if (const StyleCache::Entry* hit = find(cache.map, key_hash(key), key)) return stored_copy(hit->key);
  }
  key.names.shrink_to_fit();
  key.tags.shrink_to_fit();
  // A list held here alone is replaced by a copy of its own length.
  if (key.declarations && key.declarations.use_count() == 1 &&
      key.declarations->capacity() > key.declarations->size()) {
    // A list with other holders is left as it is, since a copy would only add a second one beside
    // it.
    key.declarations = std::make_shared<const style::StyleEntries>(*key.declarations);
  }
  return key;
}

}  // namespace qel_core::components::instances::style_cache
