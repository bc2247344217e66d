// The accessibility relation records of the core: per element with
// accessibility references, the elements it controls, the element whose
// text describes it, two further single references and a fallback
// description; and what the relation refresh last handed on for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/core/layout_tree.h"
#include "qel_core/element/prop.h"
#include "qel_core/node_id/node_id.h"

namespace qel_core::core {

// A reference to an element: an inline id, or a shared handle whose id is
// 0 while it names no element.
struct RelationRef {
  node_id::NodeId id = 0;
  std::shared_ptr<const node_id::NodeId> handle;
  node_id::NodeId current() const { return handle ? *handle : id; }
};

// The second reference's setting when it names no present scroll view or
// list.
inline constexpr std::uint8_t kNoRelationSetting = 2;

// What the refresh hands on for one record.
struct RelationState {
  bool first_present = false;
  node_id::NodeId first_id = 0;
  bool description_present = false;
  node_id::NodeId description_id = 0;
  bool has_description = false;
  element::prop::SharedText description;
  node_id::NodeId second_id = 0;
  std::uint8_t second_setting = kNoRelationSetting;
  std::vector<node_id::NodeId> controlled;
  // Description texts compare by content.
  friend bool operator==(const RelationState& a, const RelationState& b) {
    const bool same_text = a.description == b.description ||
                           (a.description && b.description && *a.description == *b.description);
    return same_text && a.first_present == b.first_present && a.first_id == b.first_id &&
           a.description_present == b.description_present && a.description_id == b.description_id &&
           a.has_description == b.has_description && a.second_id == b.second_id &&
           a.second_setting == b.second_setting && a.controlled == b.controlled;
  }
};

struct RelationRecord {
  std::vector<RelationRef> controls;
  std::optional<RelationRef> first_ref;
  std::optional<RelationRef> described_by;
  std::optional<RelationRef> second_ref;
  std::uint8_t second_ref_setting = kNoRelationSetting;
  element::prop::SharedText fallback_description;
  // Elements hidden from accessibility count in the description text.
  bool include_hidden = false;
  NodeKey owner = kNoNode;
  // The state last applied to the owner, and whether it changed since the
  // owner's accessibility data was last sent.
  std::optional<RelationState> applied;
  bool send_pending = false;
};

}  // namespace qel_core::core
