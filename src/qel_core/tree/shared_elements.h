// Shared-element bookkeeping of the core: elements that carry a shared
// name, and what happens to them when elements leave the tree. Before a
// subtree is detached every named element in it leaves a departure record
// with its geometry; when a named element is removed the other elements of
// that name are queued again, and the element is forgotten. The frame
// pipeline consumes the departures and the queue.
//
// The names themselves (`sharedElement`, kind 0; `sharedBounds`, kind 1) live
// in the shared-name table keyed by element key, which the element props
// write; every change of a node's name is appended to the table's change list
// for the transition step of the frame update.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_core::tree {
class ElementTree;
}

namespace qel_core::tree {

// A shared name: an atomically counted text, since names reach the UI
// thread with the records that carry them.
using SharedName = std::shared_ptr<const std::string>;

enum class SharedKind : std::uint8_t { Element = 0, Bounds = 1 };

struct SharedNameEntry {
  std::uint32_t key = layout::kNoNode;
  // Set by the transition step; -1 while it has not taken the entry.
  std::int32_t transition = -1;
  SharedName name = nullptr;
  SharedKind kind = SharedKind::Element;
};

class SharedNameTable {
 public:
  // A name sets or replaces the node's name; none clears it, but only when
  // the entry is of the same kind.
  void set_shared_name(std::uint32_t key, records::NodeId id, SharedName name, SharedKind kind);
  // Forgets an element that is removed, with its pending changes; returns the
  // name its entry held.
  SharedName remove(std::uint32_t key);

  const SharedNameEntry* find(std::uint32_t key) const;
  SharedNameEntry* find_mut(std::uint32_t key);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::unordered_map<std::uint32_t, SharedNameEntry>& entries() const { return entries_; }
  // (element key, node id) of nodes whose name changed, in change order.
  const std::vector<std::pair<std::uint32_t, records::NodeId>>& changes() const { return changes_; }
  std::vector<std::pair<std::uint32_t, records::NodeId>> take_changes() { return std::exchange(changes_, {}); }

 private:
  std::unordered_map<std::uint32_t, SharedNameEntry> entries_;
  std::vector<std::pair<std::uint32_t, records::NodeId>> changes_;
};

// Same text: the same allocation, or equal bytes.
bool same_name(const SharedName& a, const SharedName& b);

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An element's transform at departure: the record its view was sent.
using TransformRecord = std::shared_ptr<const records::NodeTransform>;

// A record that waits for the script side under an element's id.
struct PendingRecord {
  records::NodeId id = 0;
  std::uint32_t detail = 0;
  friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
};

struct AncestorPair {
  std::uint32_t key = 0;
  records::NodeId id = 0;
  friend bool operator==(const AncestorPair&, const AncestorPair&) = default;
};

struct Departure {
  // From the element's parent up to the root.
  std::vector<AncestorPair> ancestors;
  // The element's subtree in depth-first pre-order, the element first.
  std::vector<records::NodeId> subtree;
  SharedName name;
  TransformRecord transform;
  Rect rect;
  records::NodeId id = 0;
  // The root of the detached subtree.
  records::NodeId detached_root = 0;
};

// Where the geometry of a departing element comes from (the layout and
// transform services of the frame pipeline).
class DepartureGeometry {
 public:
  virtual ~DepartureGeometry() = default;
  // The element's rectangle in the ancestor that shared transitions are
  // measured against; nothing when it has none.
  virtual std::optional<Rect> node_rect_in_ancestor(const tree::ElementTree& tree, std::uint32_t key) = 0;
  virtual TransformRecord node_transform_record(const tree::ElementTree& tree, std::uint32_t key) = 0;
};

struct SharedState {
  std::vector<std::uint32_t> registered;
  std::vector<std::uint32_t> second;
  SharedNameTable names;
  std::set<records::NodeId> ids;
  std::map<records::NodeId, std::vector<PendingRecord>> pending;
  // Records taken out of `pending` for the script side.
  std::vector<PendingRecord> pending_for_script;
  // Element keys to look at again, without duplicates.
  std::vector<std::uint32_t> requeue;
  std::vector<Departure> departures;
  // (element key, node id) of named elements mounted since the watch step
  // last matched them with the departures.
  std::vector<std::pair<std::uint32_t, records::NodeId>> appeared;
};

// Whether any table that names elements holds entries, so that a removed
// element must be forgotten.
inline bool in_use(const SharedState& state) {
  return !state.names.empty() || !state.ids.empty() || !state.registered.empty() || !state.second.empty() ||
         !state.requeue.empty() || !state.pending.empty();
}

// Queues a departure record for every named element of the subtree of
// `key`, which is about to be detached. Elements without a rectangle are
// skipped.
void snapshot_departing(SharedState& state, const tree::ElementTree& tree, DepartureGeometry& geometry,
                        std::uint32_t key);
// The geometry of departing elements as the window shows them: the
// rectangle is `node_rect_in_root` with clipping, so an element inside a
// scrolled view departs from where it was seen, and one scrolled out of
// sight (or not mounted, or without a frame) has none; the transform record
// is the one the element's view is sent.
class FrameGeometry final : public DepartureGeometry {
 public:
  std::optional<Rect> node_rect_in_ancestor(const tree::ElementTree& tree, std::uint32_t key) override;
  TransformRecord node_transform_record(const tree::ElementTree& tree, std::uint32_t key) override;
};

// Forgets an element that is being removed; the other elements of its name
// are queued again. The element leaves every list of the state, the requeue
// list and the table's change list included.
void forget_element(SharedState& state, const tree::ElementTree& tree, std::uint32_t key);
// Queues the registered elements whose name is `name`, from the first such
// element in registration order on.
void queue_named(SharedState& state, const tree::ElementTree& tree, const std::string& name);
// Moves the records waiting under `id` to the script side's list.
void forget_pending(SharedState& state, records::NodeId id);

}  // namespace qel_core::tree
