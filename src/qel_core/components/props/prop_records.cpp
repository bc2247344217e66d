/*
 * Copies, merges and compares the prop records of elements, and turns an attribute list into the
 * style command for a node. resolve_element_props lays one record over another and drops extras
 * that end up with nothing but defaults; props_equal matches this by treating absent extras and
 * default extras as the same. Large parts such as attribute lists are shared by pointer, so
 * several comparisons try the pointer before the content. attributes_command joins the attribute
 * sources into one key and takes the computed style from the cache.
 */
#include "qel_core/components/props/prop_records.h"

#include <algorithm>
#include <utility>

#include "qel_core/executor/task.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/style/style_equality.h"

namespace qel_core::components::inline props {

namespace {

// Values are duplicated through clone_prop_value one by one, and the order is kept because
// props_equal compares entries by position.
PropEntryList clone_entries(const PropEntryList& entries) {
  PropEntryList out;
  out.reserve(entries.size());
  for (const PropEntry& e : entries) out.push_back({e.key, messages::clone_prop_value(e.value)});
  return out;
}

bool has_key(const PropEntryList& entries, const PropKey& key) {
  return std::any_of(entries.begin(), entries.end(), [&](const PropEntry& e) { return key_eq(e.key, key); });
}

// One constant object stands in for absent extras, so merging and comparing need no separate path
// for null.
const PropExtras& default_extras() {
  static const PropExtras kDefault;
  return kDefault;
}

bool numbers_equal(const NumberRecord& a, const NumberRecord& b) {
  return a.first == b.first && a.second == b.second && a.third == b.third && a.fourth == b.fourth &&
         a.fifth == b.fifth && a.shared == b.shared;
}

// `eq` is called only when both sides hold a value; two absent values are equal.
template <class T, class Eq>
bool optional_equal(const std::optional<T>& a, const std::optional<T>& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

// Compares by value, so a NaN in any position makes the groups unequal, even a group with itself,
// while 0.0 equals -0.0.
bool groups_equal(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  for (size_t i = 0; i < 4; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool texts_equal(const SharedText& a, const SharedText& b) { return messages::shared_texts_equal(a, b); }

}  // namespace

// Every field's own copy follows the rule: shared texts, records and
// values take a reference, lists and owned buffers are duplicated.
PropExtras clone_extras(const PropExtras& s) { return s; }

// Written out field by field because the entries need their own cloning and the extras are
// uniquely owned. A field added to ElementProps must be added here too, or the copy silently loses
// it. The attribute list is shared with the source, not duplicated.
ElementProps clone_props(const ElementProps& s) {
  ElementProps p;
  p.first_text = s.first_text;
  p.second_text = s.second_text;
  p.entries = clone_entries(s.entries);
  p.attributes = s.attributes;
  if (s.extras) p.extras = std::make_unique<PropExtras>(*s.extras);
  p.a = s.a;
  p.b = s.b;
  p.c = s.c;
  p.d = s.d;
  p.e = s.e;
  p.f = s.f;
  p.g = s.g;
  return p;
}

// Entries of the override come first, followed by the base entries whose key the override lacks.
// With keys 1, 2 over 2, 3 the result is 1, 2, 3, and the value of 2 is the override's.
ElementProps resolve_element_props(const ElementProps& base, const ElementProps& over) {
  ElementProps out;
  out.entries = clone_entries(over.entries);
  for (const PropEntry& e : base.entries) {
    if (!has_key(over.entries, e.key)) out.entries.push_back({e.key, messages::clone_prop_value(e.value)});
  }
  out.first_text = over.first_text.present() ? over.first_text : base.first_text;
  // The override can only switch these on: a zero means not set and leaves the base's value, so it
  // cannot turn a base flag off.
  out.a = over.a != 0 ? 1 : base.a;
  out.b = over.b != 0 ? 1 : base.b;
  // Only the lowest bit of the override counts: 3 gives 1, while 2 is taken as not set and keeps
  // the base's value.
  for (size_t i = 0; i < out.c.size(); ++i) out.c[i] = (over.c[i] & 1) != 0 ? 1 : base.c[i];
  // `d` and `e` have their own markers for not set, so here any other value of the override wins.
  // `f` and `g` below use zero as the marker, so an override cannot bring them back to zero.
  out.d = over.d != kTriStateUnset ? over.d : base.d;
  for (size_t i = 0; i < out.e.size(); ++i) out.e[i] = over.e[i] != kByteUnset ? over.e[i] : base.e[i];
  out.f = over.f != 0 ? over.f : base.f;
  out.g = over.g != 0 ? over.g : base.g;

  if (!base.extras && !over.extras) return out;
  const PropExtras& b = base.extras ? *base.extras : default_extras();
  const PropExtras& o = over.extras ? *over.extras : default_extras();
  auto merged = std::make_unique<PropExtras>();
  merged->first_text = o.first_text.present() ? o.first_text : b.first_text;
  merged->second_text = o.second_text.present() ? o.second_text : b.second_text;
  // Taken as a whole record: fields of the base's numbers are never mixed into the override's.
  merged->numbers = o.numbers ? o.numbers : b.numbers;
  merged->tri_state = o.tri_state != kTriStateUnset ? o.tri_state : b.tri_state;
  merged->classes.reserve(o.classes.size() + b.classes.size());
  // Classes are the union of both lists. The override's go in first and the sort is stable, so of
  // two equal texts the override's object survives. For example "b", "a" over "b", "c" gives "a",
  // "b", "c".
  merged->classes = o.classes;
  merged->classes.insert(merged->classes.end(), b.classes.begin(), b.classes.end());
  // A null text reads as the empty string, so null and empty classes fall together as duplicates.
  auto bytes_of = [](const SharedText& t) { return t ? std::string_view(*t) : std::string_view(); };
  std::stable_sort(merged->classes.begin(), merged->classes.end(),
                   [&](const SharedText& x, const SharedText& y) { return bytes_of(x) < bytes_of(y); });
  // std::unique removes only neighbouring duplicates and therefore depends on the sort above. The
  // sorted result also lets extras_equal compare merged classes by position.
  merged->classes.erase(std::unique(merged->classes.begin(), merged->classes.end(),
                                    [&](const SharedText& x, const SharedText& y) {
                                      return bytes_of(x) == bytes_of(y);
                                    }),
                        merged->classes.end());
  // Shared records and the shared value come from the override alone; the base's are not
  // inherited.
  merged->shared_records = o.shared_records;
  merged->shared_value = o.shared_value;
  merged->bytes = o.bytes ? o.bytes : b.bytes;
  // The union of both sets: 0x1 over 0x4 gives 0x5, and an override cannot clear a base bit. The
  // cast is needed because `|` works on int.
  merged->bits = static_cast<uint16_t>(o.bits | b.bits);
  merged->image_source = o.image_source ? o.image_source : b.image_source;
  merged->view_input_a = o.view_input_a.present() ? o.view_input_a : b.view_input_a;
  // An empty list counts as not set here and for `animated`, so the base's list stays. For
  // window_items the pointer decides, so an override with a present but empty list does replace
  // the base's.
  merged->view_input_b = o.view_input_b.empty() ? b.view_input_b : o.view_input_b;
  merged->drawing = o.drawing ? o.drawing : b.drawing;
  merged->window_attributes = o.window_attributes ? o.window_attributes : b.window_attributes;
  merged->window_items = o.window_items ? o.window_items : b.window_items;
  merged->animated = o.animated.empty() ? b.animated : o.animated;
  // Element styles combine, the override's rules after the base's.
  if (o.element_style && b.element_style) {
    merged->element_style =
        std::make_shared<const element::ElementStyle>(element::combine(*b.element_style, *o.element_style));
  } else {
    merged->element_style = o.element_style ? o.element_style : b.element_style;
  }
  // Extras that hold only defaults are dropped, so later code can take null as having nothing
  // extra.
  if (!extras_is_default(*merged)) out.extras = std::move(merged);
  return out;
}

// Window items are content when there is at least one: an absent list and
// an empty one are alike.
static bool window_items_equal(const std::shared_ptr<const std::vector<messages::WindowCommand>>& a,
                        const std::shared_ptr<const std::vector<messages::WindowCommand>>& b) {
  const bool a_empty = !a || a->empty(), b_empty = !b || b->empty();
  if (a_empty || b_empty) return a_empty == b_empty;
  // Two lists with content are equal only when they are the same object; a list rebuilt with the
  // same commands counts as a change.
  return a == b;
}

// What counts as default rests entirely on extras_equal. A new PropExtras field must be compared
// there, or resolve_element_props may discard extras in which only that field is set.
bool extras_is_default(const PropExtras& e) { return extras_equal(e, default_extras()); }

bool extras_equal(const PropExtras& a, const PropExtras& b) {
  if (!str_eq(a.first_text, b.first_text) || !str_eq(a.second_text, b.second_text)) return false;
  if (a.shared_records.size() != b.shared_records.size()) return false;
  // Records are matched by position, so the same records in another order are unequal. The size
  // check above keeps the index within both lists.
  for (size_t i = 0; i < a.shared_records.size(); ++i) {
    if (a.shared_records[i].id != b.shared_records[i].id || a.shared_records[i].record != b.shared_records[i].record) {
      return false;
    }
  }
  // The form with both end iterators also answers false for lists of different length.
  if (!std::equal(a.classes.begin(), a.classes.end(), b.classes.begin(), b.classes.end(), texts_equal)) return false;
  if (!optional_equal(a.numbers, b.numbers, numbers_equal)) return false;
  if (!optional_equal(a.optional_record, b.optional_record,
                      [](const reactive::ValueRef& x, const reactive::ValueRef& y) { return x == y; })) {
    return false;
  }
  if (a.shared_value != b.shared_value) return false;
  if (a.bytes != b.bytes) return false;
  if (!optional_equal(a.first_group, b.first_group, groups_equal)) return false;
  if (!optional_equal(a.second_group, b.second_group, groups_equal)) return false;
  if (a.node_handle != b.node_handle) return false;
  // Settles the case of one missing container first, so the next line can dereference both once
  // `a` has one.
  if ((a.place_container == nullptr) != (b.place_container == nullptr)) return false;
  if (a.place_container && !place_containers_equal(*a.place_container, *b.place_container)) return false;
  if (!image_sources_equal(a.image_source, b.image_source) || !str_eq(a.view_input_a, b.view_input_a) ||
      !text_lists_equal(a.view_input_b, b.view_input_b) || !drawings_equal(a.drawing, b.drawing) ||
      !window_attributes_equal(a.window_attributes, b.window_attributes) ||
      !window_items_equal(a.window_items, b.window_items) || !element_styles_equal(a.element_style, b.element_style)) {
    return false;
  }
  if (!animated_bindings_equal(a.animated, b.animated)) return false;
  return a.bits == b.bits && a.flags == b.flags && a.tri_state == b.tri_state;
}

bool animated_bindings_equal(const std::vector<AnimatedBinding>& a, const std::vector<AnimatedBinding>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AnimatedBinding& x, const AnimatedBinding& y) {
    return x.variant == y.variant && x.property == y.property && x.range == y.range &&
           x.animated_id == y.animated_id;
  });
}

namespace {
// Null and empty texts are equal; the pointer test only saves comparing the bytes of a shared
// text.
bool shared_texts_equal(const messages::SharedText& a, const messages::SharedText& b) {
  if (a == b) return true;
  const std::string_view x = a ? std::string_view(*a) : std::string_view();
  const std::string_view y = b ? std::string_view(*b) : std::string_view();
  return x == y;
}
}  // namespace

// Both arrays must hold at least `count` pairs, as no length is checked here. An absent value
// differs from a present empty text, though a null text inside a present value equals an empty
// one.
bool pair_lists_equal(const NamePair* a, const NamePair* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!shared_texts_equal(a[i].name, b[i].name)) return false;
    if (a[i].value.has_value() != b[i].value.has_value()) return false;
    if (a[i].value && !shared_texts_equal(*a[i].value, *b[i].value)) return false;
  }
  return true;
}

// Unlike window items, a null list and an empty list are different here. The same shared list is
// equal at once, without a look at its entries.
bool attributes_equal(const AttributeList& a, const AttributeList& b) {
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const AttributeEntry& x, const AttributeEntry& y) { return style::values_equal(x, y); });
}

// Plain fields are compared first, so most differences in them are found before any list is
// walked. Entries are compared by position, so reordering them counts as a change.
bool props_equal(const ElementProps& a, const ElementProps& b) {
  if (a.a != b.a || a.g != b.g || a.b != b.b || a.c != b.c) return false;
  if (a.e[0] != b.e[0] || a.d != b.d || a.e[1] != b.e[1] || a.e[2] != b.e[2] || a.f != b.f) return false;
  if (!str_eq(a.first_text, b.first_text)) return false;
  if (!attributes_equal(a.attributes, b.attributes)) return false;
  if (!str_eq(a.second_text, b.second_text)) return false;
  if (!std::equal(
          a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
          [](const PropEntry& x, const PropEntry& y) { return messages::prop_values_equal(x.value, y.value); })) {
    return false;
  }
  if (!a.extras && !b.extras) return true;
  // When one side has no extras, the other's must be all defaults for the two to be equal.
  if (!a.extras) return extras_is_default(*b.extras);
  if (!b.extras) return extras_is_default(*a.extras);
  return extras_equal(*a.extras, *b.extras);
}

// The pointer is borrowed from the props' extras and must not outlive them. Null stands for no
// bindings, the form attributes_command expects.
const std::vector<AnimatedBinding>* animated_of(const ElementProps& props) {
  return props.extras && !props.extras->animated.empty() ? &props.extras->animated : nullptr;
}

// Declarations are joined in a fixed order: base, then bound, then host attributes. The combined
// list is both the cache key and the content of the command.
messages::OpRecord attributes_command(instances::StyleCache& styles, NodeId node, const AttributeList& base,
                                      std::span<const BoundAttribute> bound,
                                      const style::StyleEntries* host_attributes,
                                      const std::vector<AnimatedBinding>* animated) {
  messages::SetStyle command;
  command.node = node;
  // Added before the early return below, so animated properties reach the node even when there are
  // no declarations.
  if (animated) {
    for (const AnimatedBinding& binding : *animated) {
      command.animated.push_back(messages::AnimatedStyleProperty{binding.property, binding.animated_id});
    }
  }
  instances::StyleKey key;
  if (bound.empty() && (!host_attributes || host_attributes->empty())) {
    // The base list alone is the key as it is.
    key.declarations = base;
  } else {
    auto list = std::make_shared<style::StyleEntries>();
    // Room for the whole result at once: 3 base, 1 bound and 2 host entries reserve 6.
    list->reserve((base ? base->size() : 0) + bound.size() + (host_attributes ? host_attributes->size() : 0));
    if (base) list->insert(list->end(), base->begin(), base->end());
    for (const BoundAttribute& b : bound) list->push_back(b.entry);
    if (host_attributes) list->insert(list->end(), host_attributes->begin(), host_attributes->end());
    key.declarations = std::move(list);
  }
  // Without declarations the cache is not consulted, and the command still goes out for the node
  // with an empty list. The return also guards the dereference below, since the key's list is null
  // when `base` is.
  if (!key.has_declarations()) return {std::move(command)};
  command.precomputed = instances::style_cache::get_or_compute(styles, key);
  command.declarations = *key.declarations;
  return {std::move(command)};
}

// Finds the place where a handle stores its node id, either the value itself or the node_id inside
// an ElementRef. The caller gets a writable pointer into the handle's value, not a copy; a handle
// of any other type gives null.
records::NodeId* node_handle_cell(const reactive::ValueRef& handle) {
  if (records::NodeId* id = reactive::value_as<records::NodeId>(handle)) return id;
  if (executor::ElementRef* ref = reactive::value_as<executor::ElementRef>(handle)) return &ref->node_id;
  return nullptr;
}

}  // namespace qel_core::components::props
