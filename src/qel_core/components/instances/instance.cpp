/*
 * Implements the lookups on an instance record and builds new records. Fill and slot target
 * lookups scan their list by name and answer the first match, with a null pointer or an empty
 * optional when there is none.
 */
#include "qel_core/components/instances/instance.h"

#include <algorithm>

namespace qel_core::components::inline instances {

std::optional<ElementBuilder> ComponentObject::view() { return std::nullopt; }

std::optional<ElementBuilder> HostObject::render(const HostRow& row) {
  (void)row;
  return std::nullopt;
}

// Order counts, and lists of different length are unequal because std::equal gets both ends.
bool content_anchors_equal(const std::vector<ContentAnchor>& a, const std::vector<ContentAnchor>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ContentAnchor& x, const ContentAnchor& y) {
    if (x.kind != y.kind) return false;
    if (x.kind == ContentAnchor::Kind::ForwardedFill) return x.name.view() == y.name.view();
    return x.id == y.id;
  });
}

// The result points into fills, so it lasts only until that vector is changed.
Fill* ComponentInstance::fill(std::string_view name) {
  auto it = std::find_if(fills.begin(), fills.end(), [&](const Fill& f) { return f.name.view() == name; });
  return it == fills.end() ? nullptr : &*it;
}

const Fill* ComponentInstance::fill(std::string_view name) const {
  // The other overload writes nothing; the cast just lets both share one search.
  return const_cast<ComponentInstance*>(this)->fill(name);
}

std::optional<NodeId> ComponentInstance::slot_target(std::string_view name) const {
  for (const auto& [slot, node] : slot_targets) {
    if (slot.view() == name) return node;
  }
  return std::nullopt;
}

// Several elements may ask for one slot, so every match is appended, behind what out already
// holds.
void ComponentInstance::append_slotted(std::string_view name, std::vector<NodeId>& out) const {
  for (const auto& [slot, node] : slotted_children) {
    if (slot.view() == name) out.push_back(node);
  }
}

std::unique_ptr<ComponentInstance> new_instance_record(InstanceObject object, TypeRecordRef descriptor,
                                                       std::vector<NodeId> children,
                                                       std::optional<style::StyleEntries> host_attributes) {
  auto instance = std::make_unique<ComponentInstance>();
  instance->object = std::move(object);
  instance->descriptor = std::move(descriptor);
  instance->children = ChildIdList(std::move(children));
  // Missing and empty attributes both leave the declarations null, so readers have one form of
  // none to test for.
  if (host_attributes && !host_attributes->empty()) {
    instance->style_key.declarations = std::make_shared<const style::StyleEntries>(std::move(*host_attributes));
  }
  return instance;
}

}  // namespace qel_core::components::instances
