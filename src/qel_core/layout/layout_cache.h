// The layout cache of one layout node: up to nine size-only results keyed by
// the bit patterns of the inputs, replaced by a clock hand, plus the validity
// of the node's last full layout, each with its own sizing-mode key. Repeated measuring by the flex algorithm
// (min-content, max-content and definite probes per axis) hits without growth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qel_layout/layout_io.h"

namespace qel_core::layout {

struct MeasureEntry {
  // Width key in the upper 32 bits, height key in the lower.
  std::uint64_t size_key = 0;
  // Parent width and height keys, sign bits cleared; the upper sign bit marks
  // an entry computed for the horizontal axis, the lower one the vertical.
  std::uint64_t parent_key = 0;
  std::uint8_t width_flag = 0, height_flag = 0;
  qel_layout::AxisPair<float> size;
};

// The measure entries of one cache: at most nine, in one block of the
// node's own made on the first entry and kept when the entries are cleared
// (as a vector reserved for nine would be), so a node that is never
// measured holds one pointer.
class MeasureEntries {
 public:
  static constexpr std::size_t kCapacity = 9;

  MeasureEntries() = default;
  MeasureEntries(const MeasureEntries& other);
  MeasureEntries(MeasureEntries&& other) noexcept = default;
  MeasureEntries& operator=(const MeasureEntries& other);
  MeasureEntries& operator=(MeasureEntries&& other) noexcept = default;
  ~MeasureEntries() = default;

  std::size_t size() const { return block_ ? block_->count : 0; }
  bool empty() const { return size() == 0; }
  MeasureEntry& operator[](std::size_t i) { return block_->entries[i]; }
  const MeasureEntry& operator[](std::size_t i) const { return block_->entries[i]; }
  // Appends an entry; there must be room (size() below kCapacity).
  void push_back(const MeasureEntry& entry);
  void clear() {
    if (block_) block_->count = 0;
  }

 private:
  struct Block {
    std::array<MeasureEntry, kCapacity> entries;
    std::uint8_t count = 0;
  };
  std::unique_ptr<Block> block_;
};

// What the leaf path saw: up to eight distinct inputs (their outputs are
// the measure entries' and the last layout's business, so none is kept).
// It reads and writes as the optional list it stands for (on and empty when
// made; `reset` turns it off, `emplace` on again, empty), where `*log` and
// `log->` give the log itself. The whole log is one word, since every node
// has one: 0 for on and empty, 1 for off, else the address of its entries'
// block, marked in its low bits as a shared first entry (one entry that the
// logs of equal leaves hold together) or a block of the log's own (its
// count and capacity, then the entries, grown as a vector's would).
class LeafLog {
 public:
  using Entry = qel_layout::LayoutInputs;

  LeafLog() = default;
  LeafLog(const LeafLog& other);
  LeafLog(LeafLog&& other) noexcept : word_(std::exchange(other.word_, kOnEmpty)) {}
  LeafLog& operator=(LeafLog other) noexcept {
    std::swap(word_, other.word_);
    return *this;
  }
  ~LeafLog() { release(); }

  bool has_value() const { return word_ != kOff; }
  explicit operator bool() const { return has_value(); }
  const LeafLog& operator*() const { return *this; }
  LeafLog& operator*() { return *this; }
  const LeafLog* operator->() const { return this; }
  LeafLog* operator->() { return this; }

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const Entry* begin() const;
  const Entry* end() const { return begin() + size(); }
  void emplace_back(const qel_layout::LayoutInputs& inputs);
  // An empty log that is on takes the one entry of `one`, a log of one
  // entry held in a shared block, by holding the same block; answers
  // whether it did (any other log is left as it is).
  bool share_entry_of(const LeafLog& one);
  // Off, without entries.
  void reset();
  // On again, without entries.
  void emplace();

 private:
  static constexpr std::uintptr_t kOnEmpty = 0;
  static constexpr std::uintptr_t kOff = 1;
  // The low bits of a block's address: which kind of block it is.
  static constexpr std::uintptr_t kSharedMark = 2;
  static constexpr std::uintptr_t kMarks = 7;
  bool holds_block() const { return word_ > kOff; }
  bool holds_shared() const { return holds_block() && (word_ & kSharedMark) != 0; }
  void release();
  std::uintptr_t word_ = kOnEmpty;
};

struct LayoutCache {
  static constexpr std::size_t kEntries = MeasureEntries::kCapacity;
  static constexpr std::size_t kLeafLogLimit = 8;

  MeasureEntries measure_entries;
  // Inputs seen by the leaf path; absent once more than eight
  // distinct inputs arrived, until the cache is cleared.
  LeafLog leaf_log;
  std::uint16_t used_bits = 0;
  bool final_valid = false;
  std::uint8_t next_victim = 0;
  // sizing mode | top-margin-collapsible << 1 | bottom-margin-collapsible << 2
  // of the measure entries.
  std::uint8_t mode_key = 0;
  // The same combination for the last full layout: it has its own, so that
  // a size-only probe in another mode (the flex algorithm measures items in
  // content-size mode before laying them out) leaves it valid.
  std::uint8_t final_mode_key = 0;

  // Empties the entries and the leaf log; the mode keys survive.
  void clear();
};

inline constexpr std::uint32_t kMinContentKey = 0xFF800000;
inline constexpr std::uint32_t kMaxContentKey = 0x7F800000;

std::uint32_t dimension_key(std::optional<float> known, qel_layout::AvailableSpace available);
std::uint32_t parent_dimension_key(std::optional<float> parent);
std::uint8_t mode_key_of(const qel_layout::LayoutInputs& inputs);
MeasureEntry entry_for(const qel_layout::LayoutInputs& inputs, qel_layout::AxisPair<float> size);

// Answers normalised inputs from the cache. `last_inputs` and `last_output`
// are the node's last full layout (normalised inputs), when it has one.
std::optional<qel_layout::LayoutOutput> lookup(LayoutCache& cache,
                                               const qel_layout::LayoutInputs* last_inputs,
                                               const qel_layout::LayoutInputs& inputs,
                                               const qel_layout::LayoutOutput* last_output);

// Records a computed result for normalised inputs.
void store(LayoutCache& cache, const qel_layout::LayoutInputs& inputs,
           const qel_layout::LayoutOutput& result);

}  // namespace qel_core::layout
