#include "qel_core/messages/prop_slots.h"

#include "qel_core/style/style_equality.h"

namespace qel_core::messages {

namespace {

bool entry_lists_equal(const std::shared_ptr<const style::StyleEntries>& a,
                       const std::shared_ptr<const style::StyleEntries>& b) {
  if (a == b) return true;
  const size_t a_count = a ? a->size() : 0;
  const size_t b_count = b ? b->size() : 0;
  if (a_count != b_count) return false;
  for (size_t i = 0; i < a_count; ++i) {
    if (!style::values_equal((*a)[i], (*b)[i])) return false;
  }
  return true;
}

}  // namespace

bool operator==(const StyleProp& a, const StyleProp& b) {
  // One list of declarations present and the other absent is a change.
  if (static_cast<bool>(a.entries) != static_cast<bool>(b.entries)) return false;
  if (!entry_lists_equal(a.entries, b.entries)) return false;
  // An absent list of rules counts as empty.
  if (!entry_lists_equal(a.rules, b.rules)) return false;
  if (a.static_texts != b.static_texts) return false;
  if (a.shared_parts.size() != b.shared_parts.size()) return false;
  for (size_t i = 0; i < a.shared_parts.size(); ++i) {
    if (a.shared_parts[i].block != b.shared_parts[i].block) return false;
  }
  return true;
}

namespace {

// A default that is the type's empty or none value.
template <class T>
const std::function<T()>& empty_default() {
  static const std::function<T()> make = [] { return T(); };
  return make;
}

}  // namespace

UpdateResult update_text_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_from_props<PropText>(slot, std::move(value), name, empty_default<PropText>());
}

UpdateResult update_text_list_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<PlainTextList>(slot, std::move(value), kValuePropName, empty_default<PlainTextList>());
}

UpdateResult update_style_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_from_props<StyleProp>(slot, std::move(value), name, empty_default<StyleProp>());
}

UpdateResult update_slider_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<OptionalSliderValue>(slot, std::move(value), kValuePropName,
                                                empty_default<OptionalSliderValue>());
}

UpdateResult update_default_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<SliderValue>(slot, std::move(value), kDefaultValuePropName, empty_default<SliderValue>());
}

UpdateResult update_open_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  static const std::function<OptionalBool()> none = [] { return OptionalBool::None; };
  return update_from_props<OptionalBool>(slot, std::move(value), name, none);
}

UpdateResult update_axis_from_props(PropSlot& slot, reactive::ValueRef value, Axis default_axis) {
  return update_from_props<Axis>(slot, std::move(value), kAxisPropName, [default_axis] { return default_axis; });
}

UpdateResult update_total_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<OptionalCount>(slot, std::move(value), kTotalPropName, empty_default<OptionalCount>());
}

UpdateResult update_items_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<ItemList>(slot, std::move(value), kItemsPropName, empty_default<ItemList>());
}

}  // namespace qel_core::messages
