// Coalescing of the view updates of one engine turn.
//
// Each turn the op batch may run several cycles of command application and
// watch step; the lists that the cycles hand over are joined into one batch
// of ViewUpdate records for the UI thread, which applies them in order. When
// a batch joins two or more lists, a state-setting record can be superseded
// by a later one of the same key; `coalesce_view_updates` removes those,
// keeping every other record and the order of what stays.
//
// Keyed kinds (ViewUpdateTag -> key kind): SetFrame -> 0, HitRect -> 1,
// SetTransform -> 2, SetTextLayout -> 3, SetEventMask -> 4, and the image
// update in its three tags (SetImage, SetImageSecondForm, SetImageSource)
// -> 5. A key is (key kind, node id, segment), where the segment of a
// SetFrame is the number of Transaction records (which carry the layout
// animation) before it and 0 for the other kinds: a frame keeps the animation
// it was made under.
//
// The record type is the frame pipeline's; the pass reads it only through two
// functions found by argument-dependent lookup:
//   uint32_t view_update_tag(const Update&);    // the ViewUpdateTag's word
//   uint32_t view_update_node(const Update&);   // called for keyed kinds only
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/records/view_update.h"
#include "qel_util/panic.h"

namespace qel_engine {

using qel_core::view_update::ViewUpdateTag;

inline constexpr uint8_t kViewFrameKey = 0;

inline constexpr std::string_view kMissingKeyMessage = "no entry found for key";

// The key kind of a tag word; nullopt for the kinds that are never coalesced.
constexpr std::optional<uint8_t> view_update_key_kind(uint32_t tag) {
  const auto t = static_cast<ViewUpdateTag>(tag);
  if (qel_core::view_update::is_image_update(t)) return 5;
  switch (t) {
    case ViewUpdateTag::SetFrame: return kViewFrameKey;
    case ViewUpdateTag::HitRect: return 1;
    case ViewUpdateTag::SetTransform: return 2;
    case ViewUpdateTag::SetTextLayout: return 3;
    case ViewUpdateTag::SetEventMask: return 4;
    default: return std::nullopt;
  }
}

// The tag word that starts a new animation segment.
inline constexpr uint32_t kAnimationSegmentTag = qel_core::view_update::to_word(ViewUpdateTag::Transaction);

struct ViewUpdateKey {
  uint8_t kind = 0;
  uint32_t node = 0;
  uint32_t segment = 0;
  friend bool operator==(const ViewUpdateKey&, const ViewUpdateKey&) = default;
};

// The last position of each key in the batch. An open-addressing table kept
// by the engine's core record for its whole life: `clear` is O(1) (a
// generation stamp) and keeps the slots, so a pass allocates only when its
// batch has more keys than any batch before it.
class UpdatePositions {
 public:
  // Stores `position` under `key`; true when the key was already present.
  bool assign(const ViewUpdateKey& key, uint64_t position);
  std::optional<uint64_t> find(const ViewUpdateKey& key) const;
  void clear();
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }

 private:
  // 16 bytes, so that a table for 100,000 keys stays small enough for the
  // caches: the key kind shares a word with the generation stamp, and the
  // position is kept in 32 bits (a batch never holds 2^32 records).
  struct Slot {
    uint32_t node = 0;
    uint32_t segment = 0;
    uint32_t stamp = 0;  // generation << 8 | key kind; live when the generation is generation_
    uint32_t position = 0;
  };
  static constexpr uint32_t stamp_of(uint32_t generation, uint8_t kind) { return generation << 8 | kind; }
  bool live(const Slot& slot) const { return (slot.stamp >> 8) == generation_; }
  static bool holds(const Slot& slot, const ViewUpdateKey& key) {
    return slot.node == key.node && slot.segment == key.segment && (slot.stamp & 0xFF) == key.kind;
  }
  static size_t hash(const ViewUpdateKey& key);
  void grow();

  std::vector<Slot> slots_;  // size 0 or a power of two
  uint32_t generation_ = 1;
  size_t size_ = 0;
};

// The second pass's running state; one per pass, fed every record in order.
struct LatestFilter {
  uint64_t position = 0;
  uint32_t animations = 0;
  const UpdatePositions* positions = nullptr;
};

// True to keep the record: it is unkeyed, or no later record has its key.
// Advances the counters: call it exactly once per record, in list order.
template <class Update>
bool is_latest_view_update(LatestFilter& filter, const Update& update) {
  const uint64_t own = filter.position++;
  const uint32_t tag = view_update_tag(update);
  if (tag == kAnimationSegmentTag) ++filter.animations;
  const auto kind = view_update_key_kind(tag);
  if (!kind) return true;
  const ViewUpdateKey key{*kind, view_update_node(update), *kind == kViewFrameKey ? filter.animations : 0};
  const auto stored = filter.positions->find(key);
  if (!stored) qel_util::invariant_stop(kMissingKeyMessage);
  return *stored == own;
}

// Removes the superseded records of a batch joined from `cycles` lists. A
// batch of one cycle, or one without a repeated key, stays as it is.
template <class Update>
void coalesce_view_updates(std::vector<Update>& batch, uint32_t cycles, UpdatePositions& positions) {
  if (cycles < 2) return;
  if (!positions.empty()) positions.clear();

  bool repeated = false;
  uint64_t position = 0;
  uint32_t animations = 0;
  for (const Update& update : batch) {
    const uint32_t tag = view_update_tag(update);
    if (tag == kAnimationSegmentTag) ++animations;
    if (const auto kind = view_update_key_kind(tag)) {
      const ViewUpdateKey key{*kind, view_update_node(update), *kind == kViewFrameKey ? animations : 0};
      repeated |= positions.assign(key, position);
    }
    ++position;
  }
  if (!repeated) return;

  // In-place filter: records before the first released one stay where they
  // are; a released record is destroyed at once (with what it owns), and
  // each kept record after it moves down once.
  LatestFilter filter{0, 0, &positions};
  size_t write = 0;
  for (size_t read = 0; read < batch.size(); ++read) {
    if (is_latest_view_update(filter, batch[read])) {
      if (write != read) batch[write] = std::move(batch[read]);
      ++write;
    } else {
      Update released = std::move(batch[read]);
      (void)released;
    }
  }
  batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(write), batch.end());
}

}  // namespace qel_engine
