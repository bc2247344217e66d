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
// `log->` give the log itself. The entries live in a block that grows as a
// vector's would; a log without entries holds none.
class LeafLog {
 public:
  using Entry = qel_layout::LayoutInputs;

  LeafLog() = default;
  LeafLog(const LeafLog& other);
  LeafLog(LeafLog&& other) noexcept;
  LeafLog& operator=(LeafLog other) noexcept;
  ~LeafLog() { release(); }

  bool has_value() const { return on_; }
  explicit operator bool() const { return on_; }
  const LeafLog& operator*() const { return *this; }
  LeafLog& operator*() { return *this; }
  const LeafLog* operator->() const { return this; }
  LeafLog* operator->() { return this; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Entry* begin() const { return data_; }
  const Entry* end() const { return data_ + size_; }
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
  void release();
  Entry* data_ = nullptr;
  std::uint8_t size_ = 0;
  std::uint8_t capacity_ = 0;
  bool on_ = true;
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
