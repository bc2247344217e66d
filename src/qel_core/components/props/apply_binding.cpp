/*
 * Brings a mounted element from its old property record to a new one by sending commands for the
 * differences. apply_binding first updates node handles and place containers, then collects
 * changed props in a reusable list, and finally sends props, style attributes, drawing and window
 * commands in that order. Place containers work in two steps: joining or leaving a place edits the
 * shared state and notes the place's key, and drain_place_changes later publishes the value and
 * moves the place's filling under its latest container. Until that drain has run, a place may have
 * containers but show nothing.
 */
#include "qel_core/components/props/apply_binding.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/style/window_attributes.h"
#include "qel_core/components/props/host_props.h"
#include "qel_core/components/props/prop_defaults.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::components::inline props {

namespace c = components;
namespace prop = messages;
using messages::PropKind;

namespace {

constexpr uint8_t kDisabledSub = field_sub::kDisabled;
constexpr uint8_t kAccessibleSub = field_sub::kAccessible;
constexpr uint8_t kBindingLabelSub = field_sub::kLabel;
constexpr uint8_t kHintSub = field_sub::kHint;
constexpr uint8_t kDescriptionSub = field_sub::kDescription;
constexpr uint8_t kBindingRoleSub = field_sub::kRole;
constexpr uint8_t kBindingStateSub = field_sub::kState;
constexpr uint8_t kNoValueSub = field_sub::kNoValue;
using field_sub::kMinSet, field_sub::kMaxSet, field_sub::kNowSet;
constexpr int64_t kNamedValueUnset = 0xFF;

prop::PropValue value_of(PropKind kind, prop::PropPayload payload, uint8_t sub_kind = 0) {
  prop::PropValue v;
  v.kind = messages::to_byte(kind);
  v.sub_kind = sub_kind;
  v.payload = std::move(payload);
  return v;
}

// Absent text becomes an empty payload, which clears the prop, while text that is present but
// empty still travels as a string. Shared text is passed on by reference count; other forms are
// copied, so the payload does not depend on the record's lifetime.
prop::PropPayload text_payload(const c::StrRef& text) {
  if (!text.present()) return std::monostate{};
  if (text.tag() == c::StrRef::Tag::Shared) return text.shared();
  return std::make_shared<const std::string>(text.view());
}

prop::PropPayload byte_payload(uint8_t b) { return int64_t{b}; }

// Packs four floats into 16 bytes, low byte first: 1.0 has the bits 0x3F800000 and becomes 00 00
// 80 3F. No rectangle gives 16 zero bytes, the same as a rectangle of four zeros.
prop::PropPayload rect_payload(const std::optional<std::array<float, 4>>& rect) {
  std::vector<uint8_t> bytes(16, 0);
  if (rect) {
    for (size_t i = 0; i < 4; ++i) {
      uint32_t word = std::bit_cast<uint32_t>((*rect)[i]);
      for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
  }
  return bytes;
}

bool rects_equal(const std::optional<std::array<float, 4>>& a, const std::optional<std::array<float, 4>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  for (size_t i = 0; i < 4; ++i) {
    // Compared as floats, so 0.0 equals -0.0, while a rectangle holding a NaN differs even from
    // itself and is sent again on each pass.
    if (!((*a)[i] == (*b)[i])) return false;
  }
  return true;
}

// The nine state bytes in one array, so a single comparison covers them. They are the same bytes
// that state_record copies; a state added there must be added here too, or its changes go
// unnoticed.
std::array<uint8_t, 9> state_bytes(const c::ElementProps& p) {
  return {p.b, p.c[0], p.c[1], p.c[2], p.c[3], p.d, p.e[0], p.e[1], p.e[2]};
}

messages::AccessibilityState state_record(const c::ElementProps& p) {
  messages::AccessibilityState s;
  s.disabled = p.b;
  s.selected = p.c[0];
  s.busy = p.c[1];
  s.has_popup = p.c[2];
  s.invalid = p.c[3];
  s.expanded = p.d;
  s.checked = p.e[0];
  s.pressed = p.e[1];
  s.current = p.e[2];
  return s;
}

// The result has two levels of absence: null when the record holds no shared text, or a pointer to
// a text reference that is itself null. Callers test both before using it.
const prop::SharedText* value_text(const c::NumberRecord& n) { return reactive::value_as<prop::SharedText>(n.shared); }

// Presence, each set flag with its float (compared as floats), the text.
bool accessibility_values_equal(const std::optional<c::NumberRecord>& a, const std::optional<c::NumberRecord>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->second != b->second || a->fourth != b->fourth) return false;
  // A number counts only while its flag is set, so a leftover float behind a cleared flag causes
  // no update.
  if ((a->second & kMinSet) && !(a->first == b->first)) return false;
  if ((a->second & kMaxSet) && !(a->third == b->third)) return false;
  if ((a->second & kNowSet) && !(a->fifth == b->fifth)) return false;
  const prop::SharedText* ta = value_text(*a);
  const prop::SharedText* tb = value_text(*b);
  // First both sides must agree on having a text at all; after that, the last line may dereference
  // both when one is present.
  if ((ta && *ta) != (tb && *tb)) return false;
  return !(ta && *ta) || messages::shared_texts_equal(*ta, *tb);
}

// Builds the whole value record anew, setting just the numbers whose flags are on. Having no
// record is sent as a sub kind of its own with an empty payload, which keeps it apart from a
// record that has no numbers.
prop::PropValue accessibility_value(const std::optional<c::NumberRecord>& n) {
  if (!n) return value_of(PropKind::AccessibilityGroup, std::monostate{}, kNoValueSub);
  auto record = std::make_shared<messages::AccessibilityValue>();
  if (n->second & kMinSet) record->min = n->first;
  if (n->second & kMaxSet) record->max = n->third;
  if (n->second & kNowSet) record->now = n->fifth;
  if (const prop::SharedText* text = value_text(*n); text && *text) record->text = *text;
  return value_of(PropKind::AccessibilityGroup, std::shared_ptr<const void>(std::move(record)),
                  static_cast<uint8_t>(n->fourth == 1 ? 1 : 0));
}

// The value that clears an entry the new record no longer holds.
prop::PropValue cleared_form(const prop::PropValue& old) {
  prop::PropValue v = messages::same_prop_empty(old);
  // These two kinds are not cleared by an empty payload: a named value takes 0xFF and a named text
  // takes 0.
  if (old.kind == qel_core::messages::kind::kNamedValue) v.payload = kNamedValueUnset;
  if (old.kind == qel_core::messages::kind::kNamedText) v.payload = int64_t{0};
  return v;
}

// A record without extras counts as one with an empty class list, so gaining or losing extras that
// hold no classes is no change. The order of the names matters.
bool class_items_differ(const c::PropExtras* a, const c::PropExtras* b) {
  if (!a && !b) return false;
  static const std::vector<prop::SharedText> kNone;
  const std::vector<prop::SharedText>& x = a ? a->classes : kNone;
  const std::vector<prop::SharedText>& y = b ? b->classes : kNone;
  return !std::equal(x.begin(), x.end(), y.begin(), y.end(), messages::shared_texts_equal);
}

records::NodeId* handle_cell(const c::PropExtras* extras) {
  if (!extras || !extras->node_handle) return nullptr;
  return c::node_handle_cell(extras->node_handle);
}

// The old record's handle lets go of the node; the new one names it.
void update_node_handles(records::NodeId node, const c::PropExtras* next, const c::PropExtras* old) {
  records::NodeId* before = handle_cell(old);
  records::NodeId* after = handle_cell(next);
  // The old cell is zeroed only while it still names this node. Another element may have taken the
  // same handle in the meantime, and its entry must survive.
  if (before && before != after && *before == node) *before = 0;
  if (after) *after = node;
}

// Handles four cases: nothing changed, the container is gone, the same place got another value, or
// the place itself is new. The third keeps the container's rank within the place; the last leaves
// the old place and joins the new one as its most recent container.
void update_place_container(c::ComponentState& state, records::NodeId node, const c::PlaceContainerRef& next,
                            const c::PlaceContainerRef& old) {
  if (!next && !old) return;
  if (next && old && c::place_containers_equal(*next, *old)) return;
  if (!next) return leave_place_container(state, node);
  const c::PlaceKey key{next->host, next->place_name};
  if (old && c::same_place_container(*next, *old)) {
    // Another value for the same place: the container keeps its position.
    state.place_containers.insert_or_assign(node, next);
    state.place_changes.push_back(key);
    return;
  }
  if (old) leave_place_container(state, node);
  state.place_containers.insert_or_assign(node, next);
  // The texts are copied in only when the place is first made; later containers of the same place
  // leave them as they are.
  auto [place, made] = state.places.try_emplace(key);
  if (made) {
    place->second.text = next->text;
    place->second.place_name = next->place_name;
  }
  // Removing the node before appending it keeps each container in the list once and makes this one
  // the last, the position that decides where the filling shows.
  std::erase(place->second.containers, node);
  place->second.containers.push_back(node);
  state.place_changes.push_back(key);
}

// The window commands of an element's window attributes: the first time
// the whole attributes and then each of the record's items, in order;
// afterwards only the attributes, as a change.
void send_window_attributes(c::ComponentState& state, records::NodeId node, const c::PropExtras& next,
                            bool had_attributes) {
  auto window_command = [&](messages::WindowCommand command) {
    (void)state.send({messages::ViewCommand{messages::ViewCommandKind::Desktop, node, std::move(command)}});
  };
  // The form depends on the old record: without attributes there, the window is opened, otherwise
  // its attributes are set. Removing the attributes and adding them again later therefore opens it
  // once more and repeats the items.
  window_command(messages::WindowCommand{.form = had_attributes ? messages::kSetAttributesForm : messages::kOpenWindowForm,
                                         .attributes = next.window_attributes});
  if (had_attributes || !next.window_items) return;
  for (const messages::WindowCommand& item : *next.window_items) window_command(item);
}

}  // namespace

// Takes a container out of its place and notes the place for the next drain. A node that is no
// container is ignored, so it may be called for any node.
void leave_place_container(c::ComponentState& state, records::NodeId node) {
  auto it = state.place_containers.find(node);
  if (it == state.place_containers.end()) return;
  // The record is moved out before the entry is erased, because the key below is still built from
  // it.
  c::PlaceContainerRef record = std::move(it->second);
  state.place_containers.erase(it);
  const c::PlaceKey key{record->host, record->place_name};
  std::optional<records::NodeId> filling;
  if (auto place = state.places.find(key); place != state.places.end()) {
    std::vector<records::NodeId>& containers = place->second.containers;
    // Only the last container shows the filling. With containers A and B, B leaving detaches the
    // filling, while A leaving does not disturb it.
    if (!containers.empty() && containers.back() == node) filling = place->second.filling;
    std::erase(containers, node);
  }
  state.place_changes.push_back(key);
  // The place shows nothing until the frame update inserts its filling
  // under the next most recent container.
  if (filling) c::detach_element(state, *filling);
}

// Settles each noted place by its present state and not by what happened to it. A key noted twice
// is harmless: the second time the place is either gone or already settled.
void drain_place_changes(c::ComponentState& state) {
  if (state.place_changes.empty()) return;
  // The list is swapped for an empty one first, so places noted while this loop runs wait for the
  // next drain and do not disturb the iteration.
  const std::vector<c::PlaceKey> changes = std::exchange(state.place_changes, {});
  const commands::Dispatcher& d = state.dispatcher();
  for (const c::PlaceKey& key : changes) {
    auto place = state.places.find(key);
    if (place == state.places.end()) continue;
    c::PlaceRecord& record = place->second;
    if (record.containers.empty()) {
      // A place without containers goes, and so does what filled it.
      const std::optional<records::NodeId> filling = record.filling;
      // The filling's id is copied and the place erased before the detach, so the detach finds no
      // place that still names the filling.
      state.places.erase(place);
      if (filling) c::detach_element(state, *filling);
      continue;
    }
    const records::NodeId container = record.containers.back();
    if (auto held = state.place_containers.find(container); held != state.place_containers.end() && held->second) {
      const c::PlaceContainer& now = *held->second;
      // Values match if they are the same object or if the new value's own comparison says so. An
      // equal value keeps the object published before, so its identity changes only with its
      // content.
      const bool same = record.published == now.value ||
                        (record.published && now.value && now.value_eq && now.value_eq(*record.published, *now.value));
      if (!same) record.published = now.value;
    }
    if (!record.filling) continue;
    // The filling shows under the most recent container.
    const std::optional<uint32_t> filling_key = d.key_of(*record.filling);
    const std::optional<uint32_t> container_key = d.key_of(container);
    // A filling that already sits under the right container is left alone. If either node is
    // unknown to the dispatcher, the insert is still sent.
    if (filling_key && container_key && d.tree().element(*filling_key).parent == *container_key) continue;
    (void)state.send({messages::InsertChild{0, records::kNoNode, container, *record.filling}});
  }
}

// The result tells whether the style changed, not whether anything was sent: a new label alone
// sends a prop and returns false. Handles and places are updated even when the rest turns out to
// be equal.
bool apply_binding(c::ComponentState& state, records::NodeId node, const c::ElementProps& next,
                   const c::ElementProps& old, const style::StyleEntries* outer) {
  update_node_handles(node, next.extras.get(), old.extras.get());
  update_place_container(state, node, next.extras ? next.extras->place_container : nullptr,
                         old.extras ? old.extras->place_container : nullptr);

  // The list is borrowed from the state to reuse its storage. Both ways out must hand it back, or
  // that storage is lost for the next call.
  std::vector<prop::PropValue> changes = std::move(state.change_list);
  changes.clear();
  // When neither record has extras, the comparisons on them are skipped. When one has them,
  // defaults stand in for the other, so dropping the extras sends the default or empty form of
  // whatever was set.
  const bool extension = next.extras || old.extras;
  static const c::PropExtras kDefaults;
  const c::PropExtras& ne = next.extras ? *next.extras : kDefaults;
  const c::PropExtras& oe = old.extras ? *old.extras : kDefaults;

  // Flags travel as bools, the form the script's decoder writes.
  if (next.a != old.a) changes.push_back(value_of(PropKind::WebViewVideoGroup, next.a != 0, kDisabledSub));
  if (extension && ne.tri_state != oe.tri_state) {
    changes.push_back(value_of(PropKind::AccessibilityGroup, byte_payload(ne.tri_state), kAccessibleSub));
  }
  if (!c::str_eq(next.first_text, old.first_text)) {
    changes.push_back(value_of(PropKind::AccessibilityGroup, text_payload(next.first_text), kBindingLabelSub));
  }
  if (extension && !c::str_eq(ne.first_text, oe.first_text)) {
    changes.push_back(value_of(PropKind::AccessibilityGroup, text_payload(ne.first_text), kHintSub));
  }
  if (extension && !c::str_eq(ne.second_text, oe.second_text)) {
    changes.push_back(value_of(PropKind::AccessibilityGroup, text_payload(ne.second_text), kDescriptionSub));
  }
  if (next.g != old.g) changes.push_back(value_of(PropKind::AccessibilityGroup, byte_payload(next.g), kBindingRoleSub));
  // One differing byte sends the complete state record, since the nine states travel as one value.
  if (state_bytes(next) != state_bytes(old)) {
    auto record = std::make_shared<const messages::AccessibilityState>(state_record(next));
    changes.push_back(
        value_of(PropKind::AccessibilityGroup, std::shared_ptr<const void>(std::move(record)), kBindingStateSub));
  }
  if (extension && !accessibility_values_equal(ne.numbers, oe.numbers)) changes.push_back(accessibility_value(ne.numbers));
  if (next.f != old.f) changes.push_back(value_of(PropKind::InteractionFlagE, byte_payload(next.f)));
  if (extension && !c::image_sources_equal(ne.image_source, oe.image_source)) {
    prop::PropPayload source = std::monostate{};
    // The payload shares ownership of the source and does not copy it; a removed source is sent as
    // an empty payload.
    if (ne.image_source) source = std::shared_ptr<const void>(ne.image_source);
    changes.push_back(value_of(PropKind::ImageSource, std::move(source)));
  }
  if (extension) {
    if (!rects_equal(ne.first_group, oe.first_group)) {
      changes.push_back(value_of(PropKind::BoxRectA, rect_payload(ne.first_group)));
    }
    if (!rects_equal(ne.second_group, oe.second_group)) {
      changes.push_back(value_of(PropKind::BoxRectB, rect_payload(ne.second_group)));
    }
    constexpr PropKind kFlagKinds[4] = {PropKind::Selectable, PropKind::InteractionFlagD, PropKind::NodeStateFlag,
                                        PropKind::NodeSetFlag};
    for (size_t i = 0; i < 4; ++i) {
      if (ne.flags[i] == oe.flags[i]) continue;
      prop::PropPayload payload = byte_payload(ne.flags[i]);
      // Selectable is the one flag of the four that travels as a bool; the others keep their byte
      // as a number.
      if (kFlagKinds[i] == PropKind::Selectable) payload = ne.flags[i] != 0;
      changes.push_back(value_of(kFlagKinds[i], std::move(payload)));
    }
    if (ne.bits != oe.bits) changes.push_back(value_of(PropKind::StateWord, int64_t{ne.bits}));
    if (!c::text_lists_equal(ne.view_input_b, oe.view_input_b)) {
      prop::PropPayload list = std::monostate{};
      if (!ne.view_input_b.empty()) {
        list = std::shared_ptr<const void>(std::make_shared<const messages::TextList>(ne.view_input_b));
      }
      changes.push_back(value_of(PropKind::ViewInputB, std::move(list)));
    }
    if (!c::str_eq(ne.view_input_a, oe.view_input_a)) {
      changes.push_back(value_of(PropKind::ViewInputA, text_payload(ne.view_input_a)));
    }
  }

  // Entries: removed kinds are cleared first, then changed ones follow.
  for (const c::PropEntry& e : old.entries) {
    // Entries are matched by key and not by position, so reordering them sends nothing. For
    // example, old A=1, B=2 and new B=3, C=4 resets A, then sends B=3 and C=4.
    bool kept = std::any_of(next.entries.begin(), next.entries.end(),
                            [&](const c::PropEntry& n) { return c::key_eq(n.key, e.key); });
    if (kept) continue;
    // A removed prop falls back to its kind's default, else it is cleared.
    std::optional<prop::PropValue> fallback = c::default_for_key(e.value);
    changes.push_back(fallback ? std::move(*fallback) : cleared_form(e.value));
  }
  for (const c::PropEntry& e : next.entries) {
    auto before = std::find_if(old.entries.begin(), old.entries.end(),
                               [&](const c::PropEntry& o) { return c::key_eq(o.key, e.key); });
    if (before != old.entries.end() && c::values_equal(before->value, e.value)) continue;
    // The value is cloned because the new record stays with the caller and serves as the old one
    // in a later comparison, while the change list gives its values away.
    changes.push_back(messages::clone_prop_value(e.value));
  }

  // The class names go to the element's class list, compiled after its
  // class text: a host element keeps the class its application gives it.
  // None clears the list.
  const bool classes_changed = class_items_differ(next.extras.get(), old.extras.get());
  if (classes_changed) {
    prop::PropPayload list = std::monostate{};
    if (!ne.classes.empty()) list = std::shared_ptr<const void>(std::make_shared<const messages::TextList>(ne.classes));
    changes.push_back(value_of(PropKind::ClassList, std::move(list)));
  }

  // The element style goes to the element's class prop, which resolves it.
  if (extension && !c::element_styles_equal(ne.element_style, oe.element_style)) {
    changes.push_back(value_of(PropKind::Class, reactive::make_value<std::shared_ptr<const element::ElementStyle>>(
                                                    ne.element_style)));
  }

  // A change of class names counts as a style change even if the attributes are equal, so the
  // attributes are sent again after the new class list.
  const bool style_changed = classes_changed ||
                             !c::attributes_equal(next.attributes, old.attributes) ||
                             (extension && !c::animated_bindings_equal(ne.animated, oe.animated));
  const bool drawing_changed = extension && ne.drawing && !c::drawings_equal(ne.drawing, oe.drawing);
  // As with the drawing, new window attributes are required here, so taking them away sends no
  // command.
  const bool window_changed =
      extension && ne.window_attributes && !c::window_attributes_equal(ne.window_attributes, oe.window_attributes);
  if (changes.empty() && !style_changed && !drawing_changed && !window_changed) {
    state.change_list = std::move(changes);
    return false;
  }
  {
    // Commands go to the id the element itself carries.
    const commands::Dispatcher& d = state.dispatcher();
    // This must follow the handle and place updates, which are keyed by the id the caller passed.
    // A node the dispatcher does not know keeps that id.
    if (std::optional<uint32_t> key = d.key_of(node)) node = d.tree().element(*key).id;
  }
  // Each value is moved into its command, leaving empty shells that are cleared before the list
  // goes back to the state.
  for (prop::PropValue& value : changes) (void)state.send({messages::SetNativeProp(node, std::move(value))});
  changes.clear();
  state.change_list = std::move(changes);
  if (style_changed) {
    (void)state.send(c::attributes_command(state.style_cache, node, next.attributes, {}, outer, &ne.animated));
  }
  // The drawing, when it appeared or changed; a removed one sends nothing.
  if (drawing_changed) (void)state.send({messages::SetCanvasDisplayList{ne.drawing, node}});
  // The last argument looks at the old record, which separates opening the window from changing
  // it.
  if (window_changed) send_window_attributes(state, node, ne, oe.window_attributes != nullptr);
  return style_changed;
}

}  // namespace qel_core::components::props
