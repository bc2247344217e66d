/*
 * Makes ready-made builders for modals and child references, and treats prop entries by the
 * identity of their keys: a key is copied by the parts that tell it apart, and a list is searched
 * before it grows.
 */
#include "qel_core/components/flow/builder.h"

#include <utility>

#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::element::builder {

namespace c = core::components;
namespace prop_kind = prop::kind;

c::ElementBuilder modal_builder() {
  c::ElementBuilder b;
  b.element_kind = c::element_kind::kModal;
  b.handlers.push_back(c::HandlerEntry{static_cast<uint8_t>(event_kind::EventKind::Insets),
                                       c::EventHandlerRef(new NoopHandler), owner::current_owner_handle()});
  return b;
}

c::ElementBuilder child_builder(PackedChildRef child) {
  c::ElementBuilder b;
  if (child.is_outlet()) {
    b.payload = c::ChildrenOutletPayload{};
  } else {
    b.payload = c::SingleChildPayload{child.node_id()};
  }
  return b;
}

c::PropKey clone_prop_key(const c::PropKey& key) {
  c::PropKey copy;
  copy.kind = key.kind;
  // Only the part that identifies the kind is copied, and the other fields keep their defaults.
  switch (key.kind) {
    case prop_kind::kNamedValue:
    case prop_kind::kNamedText: copy.name = key.name; break;
    case prop_kind::kNamedDynamic: copy.static_name = key.static_name; break;
    default: copy.sub_kind = key.sub_kind; break;
  }
  return copy;
}

void set_prop_entry(c::PropEntryList& list, c::PropEntry entry) {
  for (c::PropEntry& existing : list) {
    if (c::key_eq(existing.key, entry.key)) {
      // Key and value are replaced together. The return must follow, since `entry` has been moved
      // from and must not be appended too.
      existing = std::move(entry);
      return;
    }
  }
  list.push_back(std::move(entry));
}

}  // namespace qel_core::element::builder
