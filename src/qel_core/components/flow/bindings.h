// Builder operations that bind a component's prop slots into the element it
// builds. Each takes the builder by value and hands it back; each binding
// is a `PropBinding` that the component runtime runs against the made
// element's prop record with tracking, so it runs again when the prop's
// signal changes. A binding's read of a slot whose node was disposed fails
// with "a prop read or written after its owner was disposed".
//
//   bind_signal_effect   a text prop into the element's accessibility
//                        label (the record's first text);
//   bind_class_names     a text prop into the element's class names;
//   bind_style_prop      a style prop's declarations into the element's
//                        base declarations, and, unless the value read at
//                        build time is static (no shared parts, no rules),
//                        its rules into the builder's style binding;
//   set_entry            one prop entry, replacing the entry of an equal
//                        key in its place;
//   bind_text_entry      the element's text entry (the accessibility
//                        group's sub-kind 20), a plain text or one that a
//                        binding computes;
//   add_handler_record   a handler record into the builder's prop block,
//                        and its pan activation, when it has one, as the
//                        element's pan-activation entry;
//   bind_animated        a style property driven by an animated value, in
//                        the element's extras (a stale handle, or one of
//                        another value type, adds nothing);
//   add_style_source     a further style source, after the builder's own;
//   set_element_style    rules of the element's own style (under selectors:
//                        states, groups, dark mode; light/dark colour
//                        pairs), laid over the ones it has;
//   bind_element_style   rules that a source computes, laid over the fixed
//                        ones each time what the source read changes; the
//                        element takes the style through its class prop,
//                        where class resolution applies it with its class
//                        string, and an equal style sends nothing;
//   length_source        a style source writing one size declaration, from
//                        a constant length or from a producer of lengths;
//   zero_insets          four style declarations, top, right, bottom and
//                        left, each a zero length, after the builder's own;
//   on_event             an event handler that takes no payload, with the
//                        owner it runs under;
//   children_slot        the builder that stands for the component's
//                        script children (a children outlet), after one
//                        untracked read of the `children` prop's signal;
//   push_child_when      a child that exists while a condition holds,
//                        built anew each time the condition turns true.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/element/style.h"
#include "qel_core/messages/prop_slots.h"

namespace qel_core::components::inline flow {

// A length as components give sizes: in pixels, in relative units (16
// pixels each) or automatic.
struct Length {
  float value = 0.0f;
  bool relative = false;
  bool automatic = false;
};

// Computes a length; tracked reads make the style source re-run.
class LengthProducer : public qel_util::RcCounted {
 public:
  virtual ~LengthProducer() = default;
  virtual std::expected<Length, reactive::Failure> length() = 0;
};

// Computes the rules of an element's style; tracked reads make it run
// again.
class ElementStyleSource : public qel_util::RcCounted {
 public:
  virtual ~ElementStyleSource() = default;
  virtual std::expected<element::ElementStyle, reactive::Failure> style() = 0;
};
using ElementStyleCompute = std::function<std::expected<element::ElementStyle, reactive::Failure>()>;
qel_util::Rc<ElementStyleSource> element_style_source(ElementStyleCompute compute);

// A plain text entry (none: the entry says no text) or a binding that
// computes it.
using TextInput = std::variant<StrRef, qel_util::Rc<TextSource>>;

ElementBuilder bind_signal_effect(ElementBuilder builder, messages::PropSlot slot);
ElementBuilder bind_class_names(ElementBuilder builder, messages::PropSlot slot);
std::expected<ElementBuilder, reactive::Failure> bind_style_prop(ElementBuilder builder, messages::PropSlot slot);
ElementBuilder set_entry(ElementBuilder builder, PropEntry entry);
ElementBuilder zero_insets(ElementBuilder builder);
ElementBuilder bind_text_entry(ElementBuilder builder, TextInput input);
ElementBuilder add_handler_record(ElementBuilder builder, HandlerRecord record);
ElementBuilder bind_animated(ElementBuilder builder, uint8_t property, reactive::ReactiveHandle animated);
ElementBuilder add_style_source(ElementBuilder builder, qel_util::Rc<StyleBinding> source);
ElementBuilder set_element_style(ElementBuilder builder, element::ElementStyle style);
ElementBuilder bind_element_style(ElementBuilder builder, qel_util::Rc<ElementStyleSource> source);
qel_util::Rc<StyleBinding> length_source(style::PropertyId property, Length constant);
qel_util::Rc<StyleBinding> length_source(style::PropertyId property, qel_util::Rc<LengthProducer> producer);
void on_event(ElementBuilder& builder, uint8_t event_kind, std::function<void()> handler,
              reactive::OptionalHandle owner);
std::expected<ElementBuilder, reactive::Failure> children_slot(reactive::ReactiveHandle children);
// The condition's tracked reads decide when it is tested again; the child
// is rebuilt only when its value changes.
using ChildCondition = std::function<std::expected<bool, reactive::Failure>()>;
void push_child_when(ElementBuilder& builder, ChildCondition condition, std::function<ElementBuilder()> build);

}  // namespace qel_core::components::flow
