// Shared-element bookkeeping of the core: elements that carry a shared
// name, and what happens to them when elements leave the tree. Before a
// subtree is detached every named element in it leaves a departure record
// with its geometry; when a named element is removed the other elements of
// that name are queued again, and the element is forgotten. The frame
// pipeline consumes the departures and the queue.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qel_core/core/element_tree.h"
#include "qel_core/node_id/node_id.h"
#include "qel_util/rc.h"

namespace qel_core::shared {

// A shared name, counted without atomics (engine thread only).
struct SharedNameText : qel_util::RcCounted {
  std::string text;
  explicit SharedNameText(std::string t) : text(std::move(t)) {}
};
using SharedName = qel_util::Rc<const SharedNameText>;

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An element's transform at departure: origin, scale, rotation and its
// layout box.
struct TransformRecord {
  float origin_x = 0, origin_y = 0;
  float scale_x = 1, scale_y = 1;
  float rotation = 0;
  Rect box;
  friend bool operator==(const TransformRecord&, const TransformRecord&) = default;
};

// A record that waits for the script side under an element's id.
struct PendingRecord {
  node_id::NodeId id = 0;
  std::uint32_t detail = 0;
  friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
};

struct AncestorPair {
  std::uint32_t key = 0;
  node_id::NodeId id = 0;
  friend bool operator==(const AncestorPair&, const AncestorPair&) = default;
};

struct Departure {
  // From the element's parent up to the root.
  std::vector<AncestorPair> ancestors;
  // The element's subtree in depth-first pre-order, the element first.
  std::vector<node_id::NodeId> subtree;
  SharedName name;
  TransformRecord transform;
  Rect rect;
  node_id::NodeId id = 0;
  // The root of the detached subtree.
  node_id::NodeId detached_root = 0;
};

// Where the geometry of a departing element comes from (the layout and
// transform services of the frame pipeline).
class DepartureGeometry {
 public:
  virtual ~DepartureGeometry() = default;
  // The element's rectangle in the ancestor that shared transitions are
  // measured against; nothing when it has none.
  virtual std::optional<Rect> node_rect_in_ancestor(const core::ElementTree& tree,
                                                    std::uint32_t key) = 0;
  virtual TransformRecord node_transform_record(const core::ElementTree& tree,
                                                std::uint32_t key) = 0;
};

struct NameEntry {
  std::optional<SharedName> name;
};

struct SharedState {
  std::vector<std::uint32_t> registered;
  std::vector<std::uint32_t> second;
  std::map<std::uint32_t, NameEntry> names;
  std::set<node_id::NodeId> ids;
  std::map<node_id::NodeId, std::vector<PendingRecord>> pending;
  // Records taken out of `pending` for the script side.
  std::vector<PendingRecord> pending_for_script;
  // Element keys to look at again, without duplicates.
  std::vector<std::uint32_t> requeue;
  std::vector<Departure> departures;
};

// Queues a departure record for every named element of the subtree of
// `key`, which is about to be detached. Elements without a rectangle are
// skipped.
void snapshot_departing(SharedState& state, const core::ElementTree& tree,
                        DepartureGeometry& geometry, std::uint32_t key);
// Forgets an element that is being removed; the other elements of its name
// are queued again.
void forget_element(SharedState& state, const core::ElementTree& tree, std::uint32_t key);
// Queues the registered elements whose name is `name`, from the first such
// element in registration order on.
void queue_named(SharedState& state, const core::ElementTree& tree, const std::string& name);
// Moves the records waiting under `id` to the script side's list.
void forget_pending(SharedState& state, node_id::NodeId id);

}  // namespace qel_core::shared
