/*
 * Decides when two prop values are the same prop, and uses that to lay values over an ordered list
 * or a view part. Setting an entry searches the list from the front, so each call costs time in
 * proportion to its length. A part tries its dedicated slots first and hands what they refuse to
 * the list. Values are taken by value and moved along, and the finished part is returned to the
 * caller.
 */
#include "qel_core/messages/prop.h"

#include <algorithm>

#include <fmt/core.h>


namespace qel_core::messages {

namespace r = reactive;

// Compares identity only, never the payload's value: two entries of kind 10 match whatever they
// hold, while two of kind 25 match only if their sub-kinds are equal.
bool same_prop(const PropValue& a, const PropValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kind::kNamedValue:
    case kind::kNamedText:
      // Equal pointers settle it without reading the text, and also make two null names the same;
      // a null and a set name differ.
      if (a.name == b.name) return true;
      return a.name && b.name && *a.name == *b.name;
    case kind::kNamedDynamic:
      return a.static_name == b.static_name;
    default:
      break;
  }
  if (std::find(std::begin(kind::kSubKinded), std::end(kind::kSubKinded), a.kind) != std::end(kind::kSubKinded)) {
    return a.sub_kind == b.sub_kind;
  }
  return true;
}

namespace {

using NamedList = std::vector<std::pair<SharedText, PropValue>>;

bool is_named_list(const PropValue& v) { return v.kind == kPartKind && v.sub_kind == part::kNamedList; }

bool same_name(const SharedText& a, const SharedText& b) { return a == b || (a && b && *a == *b); }

// Laying [b=3, c=4] over [a=1, b=2] gives [a=1, b=3, c=4]. Appended pairs are searched too, so
// when a name repeats in the incoming list its last pair wins.
void merge_named(NamedList& into, NamedList from) {
  for (auto& pair : from) {
    auto it = std::find_if(into.begin(), into.end(), [&](const auto& p) { return same_name(p.first, pair.first); });
    if (it != into.end()) {
      *it = std::move(pair);
    } else {
      into.push_back(std::move(pair));
    }
  }
}

PartExtension& extension_of(ViewPart& part) {
  if (!part.extension) part.extension = std::make_unique<PartExtension>();
  return *part.extension;
}

}  // namespace

bool set_entry(std::vector<PropValue>& list, PropValue value) {
  if (is_named_list(value)) {
    for (PropValue& entry : list) {
      auto* into = std::get_if<NamedList>(&entry.payload);
      auto* from = std::get_if<NamedList>(&value.payload);
      // The tag alone does not prove the payload's shape, so both payloads are checked before
      // merging.
      if (is_named_list(entry) && into != nullptr && from != nullptr) {
        merge_named(*into, std::move(*from));
        return true;
      }
    }
    list.push_back(std::move(value));
    return false;
  }
  for (PropValue& entry : list) {
    if (same_prop(entry, value)) {
      entry = std::move(value);
      return true;
    }
  }
  list.push_back(std::move(value));
  return false;
}

namespace {

// Writes a slot entry of kind 121 into the part; false when the entry is
// not one (another variant, or a payload of another shape).
bool write_part_slot(ViewPart& part, const PropValue& entry) {
  using Shared = std::shared_ptr<const void>;
  switch (entry.sub_kind) {
    case part::kByte:
      if (const auto* v = std::get_if<int64_t>(&entry.payload)) return extension_of(part).byte = uint8_t(*v), true;
      return false;
    case part::kText:
      if (const auto* v = std::get_if<SharedText>(&entry.payload)) return part.text = *v, true;
      return false;
    case part::kSharedA:
    case part::kSharedB:
      if (const auto* v = std::get_if<Shared>(&entry.payload)) {
        (entry.sub_kind == part::kSharedA ? extension_of(part).slot_a : extension_of(part).slot_b) = *v;
        return true;
      }
      return false;
    case part::kRecordFirst:
    case part::kRecordSecond:
    case part::kRecordThird:
      // A null record is refused and so ends up in the part's list, unlike a null text or shared
      // value, which overwrites its slot.
      if (const auto* v = std::get_if<Shared>(&entry.payload); v != nullptr && *v) {
        // The pointer's type is erased and the cast checks nothing, so these three variants must
        // carry a PartRecord. The part keeps its own copy.
        extension_of(part).record = *std::static_pointer_cast<const PartRecord>(*v);
        return true;
      }
      return false;
    case part::kRecordNone:
      extension_of(part).record.reset();
      return true;
    default:
      return false;
  }
}

}  // namespace

ViewPart apply_entries_to_part(ViewPart part, std::vector<PropValue> entries) {
  for (PropValue& entry : entries) {
    // The slot writer only reads the entry, so a refused one is still whole when it is moved into
    // the list.
    if (entry.kind == kPartKind && write_part_slot(part, entry)) continue;
    set_entry(part.entries, std::move(entry));
  }
  return part;
}

// An absent override leaves the part's earlier one in place and allocates no extension.
ViewPart apply_part_overrides(ViewPart part, PartOverrides overrides) {
  if (overrides.first) extension_of(part).first_override = overrides.first;
  if (overrides.second) extension_of(part).second_override = overrides.second;
  return apply_entries_to_part(std::move(part), std::move(overrides.entries));
}

}  // namespace qel_core::messages
