/*
 * Implements slot sets as growing bit blocks, and equality and hashing for the keys of text
 * layouts. Blocks past a set's end count as empty, so sets of different lengths work together, and
 * the key's hash reads the same fields as its equality.
 */
#include "qel_platform_windows/canvas/view_parts.h"

#include <bit>
#include <string_view>

namespace qel_platform_windows::canvas {

// Slot 200 goes to block 200 / 128 = 1, word 6 % 4 = 2, bit 200 % 32 = 8.
void SlotSet::add(std::uint32_t slot) {
  const std::size_t block = slot / 128;
  if (blocks.size() <= block) blocks.resize(block + 1, {0, 0, 0, 0});
  blocks[block][(slot / 32) % 4] |= std::uint32_t{1} << (slot % 32);
}

void SlotSet::add_all(const SlotSet& other) {
  if (blocks.size() < other.blocks.size()) blocks.resize(other.blocks.size(), {0, 0, 0, 0});
  for (std::size_t i = 0; i < other.blocks.size(); ++i) {
    for (std::size_t w = 0; w < 4; ++w) blocks[i][w] |= other.blocks[i][w];
  }
}

bool SlotSet::contains(std::uint32_t slot) const {
  const std::size_t block = slot / 128;
  return block < blocks.size() && (blocks[block][(slot / 32) % 4] >> (slot % 32) & 1) != 0;
}

bool SlotSet::intersects(const SlotSet& other) const {
  const std::size_t n = std::min(blocks.size(), other.blocks.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      if ((blocks[i][w] & other.blocks[i][w]) != 0) return true;
    }
  }
  return false;
}

// Goes by bits, not by blocks: a set whose blocks are all zero is empty too.
bool SlotSet::empty() const { return !highest().has_value(); }

// Searches from the top, so the first nonzero word holds the answer: bit 8 of word 2 in block 1
// gives 128 + 64 + 31 - 23 = 200.
std::optional<std::uint32_t> SlotSet::highest() const {
  for (std::size_t i = blocks.size(); i-- > 0;) {
    for (std::size_t w = 4; w-- > 0;) {
      if (const std::uint32_t word = blocks[i][w]; word != 0) {
        return static_cast<std::uint32_t>(i * 128 + w * 32 + 31 - std::countl_zero(word));
      }
    }
  }
  return std::nullopt;
}

namespace {

// Null equals only null, not an empty string; a shared pointer settles it without comparing
// characters.
bool same_text(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

}  // namespace

bool operator==(const TextKey& a, const TextKey& b) {
  return a.size_bits == b.size_bits && a.weight == b.weight && a.italic == b.italic && a.variant == b.variant &&
         same_text(a.text, b.text) && same_text(a.family, b.family);
}

// Hashes the characters, not the pointers, since equal keys may hold separate strings.
std::size_t TextKeyHash::operator()(const TextKey& k) const {
  std::size_t h = k.text ? std::hash<std::string_view>()(*k.text) : 0;
  h ^= (k.family ? std::hash<std::string_view>()(*k.family) : 0x51ed27u) + 0x9e3779b9u + (h << 6) + (h >> 2);
  h ^= (std::size_t{k.size_bits} << 16) ^ (std::size_t{k.weight} << 4) ^ (k.italic ? 1u : 0u) ^
       (std::size_t{k.variant} << 8);
  return h;
}

}  // namespace qel_platform_windows::canvas
