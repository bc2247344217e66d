#include "qel_core/messages/prop.h"

#include <algorithm>

#include <fmt/core.h>

#include "qel_core/reactive/reactive_typed.h"
#include "qel_util/log.h"

namespace qel_core::element::prop {

namespace r = reactive;

bool same_prop(const PropValue& a, const PropValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kind::kNamedValue:
    case kind::kNamedText:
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
      if (const auto* v = std::get_if<Shared>(&entry.payload); v != nullptr && *v) {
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
    if (entry.kind == kPartKind && write_part_slot(part, entry)) continue;
    set_entry(part.entries, std::move(entry));
  }
  return part;
}

ViewPart apply_part_overrides(ViewPart part, PartOverrides overrides) {
  if (overrides.first) extension_of(part).first_override = overrides.first;
  if (overrides.second) extension_of(part).second_override = overrides.second;
  return apply_entries_to_part(std::move(part), std::move(overrides.entries));
}

namespace {

template <class T>
bool typed_equal(const r::ValueBox& a, const r::ValueBox& b) {
  auto pair = r::downcast_pair<T>(a, b);
  if (pair) return *pair->first == *pair->second;
  return pair.error() == r::DowncastMiss::Both;
}

// The memo follows its binding; its value is stored in place in its cell.
template <class T>
r::ComputeRef binding_memo(BindingRef<T> binding) {
  return r::make_typed_memo<T>([binding = std::move(binding)] { return binding->compute(); });
}

// The one setter procedure; `write` is the typed write of T.
template <class T, class Write>
std::expected<bool, r::Failure> set_prop(PropSlot& slot, PropInput<T> input, r::EqualityFn equal,
                                         r::ComputeRef (*memo_over)(BindingRef<T>), Write write) {
  if (auto* binding = std::get_if<BindingRef<T>>(&input)) {
    if (slot.kind == PropSlot::Kind::Made) {
      QEL_ERROR(r::kScriptLogTarget, "{}", kLateBindingMessage);
      return false;
    }
    r::ReactiveHandle memo = r::create_memo_here(memo_over(std::move(*binding)), equal);
    slot = {memo.index, memo.generation, PropSlot::Kind::FollowsBinding};
    return true;
  }
  T& value = std::get<T>(input);
  if (slot.kind == PropSlot::Kind::FollowsBinding) {
    // The memo that followed the binding stays with its owner.
    r::ReactiveHandle own = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, equal);
    slot = {own.index, own.generation, PropSlot::Kind::OwnSignal};
    return true;
  }
  auto current = r::get_ref<T>({slot.index, slot.generation}, kPropWord, false);
  if (!current) return std::unexpected(std::move(current.error()));
  if (**current == value) return false;
  r::Done done = write(slot.index, slot.generation, std::move(value));
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

template <class T, class Set>
qel_util::Result<bool> set_dyn(PropSlot& slot, r::ValueRef value, std::string_view name,
                               const std::function<T()>& default_value, Set set) {
  std::optional<T> input;
  if (!value) {
    input = default_value();
  } else if (T* held = r::value_as<T>(value)) {
    // Moved out when this is the only reference, copied otherwise.
    if (value.use_count() == 1) {
      input = std::move(*held);
    } else {
      input = *held;
    }
    value.reset();
  } else {
    value.reset();
    return qel_util::fail("`{}`{}", name, kWrongTypeSuffix);
  }
  std::expected<bool, r::Failure> changed = set(slot, PropInput<T>(std::move(*input)));
  if (!changed) return std::unexpected(qel_util::Error{r::panic_message(changed.error())});
  return *changed;
}

}  // namespace

bool eq_bool(const r::ValueBox& a, const r::ValueBox& b) { return typed_equal<bool>(a, b); }
bool eq_count(const r::ValueBox& a, const r::ValueBox& b) { return typed_equal<int32_t>(a, b); }
bool eq_items(const r::ValueBox& a, const r::ValueBox& b) { return typed_equal<ItemList>(a, b); }

r::ComputeRef binding_memo_bool(BindingRef<bool> binding) { return binding_memo(std::move(binding)); }
r::ComputeRef binding_memo_count(BindingRef<int32_t> binding) { return binding_memo(std::move(binding)); }
r::ComputeRef binding_memo_items(BindingRef<ItemList> binding) { return binding_memo(std::move(binding)); }

std::expected<bool, r::Failure> set_bool(PropSlot& slot, PropInput<bool> input) {
  return set_prop<bool>(slot, std::move(input), eq_bool, binding_memo_bool, r::set_bool_value);
}
std::expected<bool, r::Failure> set_count(PropSlot& slot, PropInput<int32_t> input) {
  return set_prop<int32_t>(slot, std::move(input), eq_count, binding_memo_count, r::set_count_value);
}
std::expected<bool, r::Failure> set_items(PropSlot& slot, PropInput<ItemList> input) {
  return set_prop<ItemList>(slot, std::move(input), eq_items, binding_memo_items, r::set_items_value);
}

qel_util::Result<bool> set_bool_dyn(PropSlot& slot, r::ValueRef value, std::string_view name,
                                    const std::function<bool()>& default_value) {
  return set_dyn<bool>(slot, std::move(value), name, default_value, set_bool);
}
qel_util::Result<bool> set_count_dyn(PropSlot& slot, r::ValueRef value, std::string_view name,
                                     const std::function<int32_t()>& default_value) {
  return set_dyn<int32_t>(slot, std::move(value), name, default_value, set_count);
}
qel_util::Result<bool> set_items_dyn(PropSlot& slot, r::ValueRef value) {
  static const std::function<ItemList()> empty = [] { return ItemList(); };
  return set_dyn<ItemList>(slot, std::move(value), kItemsPropName, empty, set_items);
}

}  // namespace qel_core::element::prop

namespace qel_core::element::reactive {

Done set_bool_value(uint32_t index, uint32_t generation, bool value) {
  return write_typed<bool>({index, generation}, value, prop::kPropWord);
}
Done set_count_value(uint32_t index, uint32_t generation, int32_t value) {
  return write_typed<int32_t>({index, generation}, value, prop::kPropWord);
}
Done set_items_value(uint32_t index, uint32_t generation, prop::ItemList value) {
  // In place: the old items are dropped and the new list taken in the same
  // cell when nobody else holds it.
  return write_typed<prop::ItemList>({index, generation}, std::move(value), prop::kPropWord);
}

}  // namespace qel_core::element::reactive
