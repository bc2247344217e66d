// The text style that element nodes hand down to their children: size,
// colour, weight, family, slant, letter spacing, line height, alignment,
// line count, overflow and the text-flow settings of the classes.
//
// Every element node holds the context it received from its parent, shared
// and reference-counted: a node that sets none of these properties hands
// its own received record on unchanged, so a subtree in which nobody sets
// them holds one record. Text blocks and inputs read their inherited style
// from it instead of walking up the ancestors. When a node's inheritable
// text style changes, or a node is inserted under a new parent, the
// contexts below it are worked out again (`ElementTree::
// refresh_inherited_context`, `receive_inherited_context`); the walk stops
// at every node whose new context is the record it holds or equals it by
// value, so only the nodes that really inherit the change are told.
//
// Engine thread only; a key that names no live element stops the thread
// ("invalid key").
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/style/computed_style.h"
#include "qel_core/text/text_runs.h"
#include "qel_util/rc.h"

namespace qel_core::tree {

struct ElementNode;

// The inherited text values, as a paragraph starts from them.
struct InheritedText {
  // A family of none is the theme's default family (the class context's
  // `default_font_family`), filled in where the style is read, so that a
  // change of the default needs no walk.
  text::TextRunStyle style;
  // auto 0, start 1, center 2, end 3, justify 4; the flag: left or right.
  std::uint8_t align = 0;
  bool align_fixed = false;
  std::uint32_t max_lines = 0;
  text::TextOverflow overflow = text::TextOverflow::Ellipsis;
  // The text-flow settings of the classes (`text-nowrap`, `text-pretty`).
  bool no_wrap = false;
  bool pretty = false;
};

// Value equality; floats compare exactly, so a NaN never equals.
bool inherited_text_equal(const InheritedText& a, const InheritedText& b);

// One element's own text style over the inherited one: absolute sizes
// replace, relative sizes scale the inherited size, relative letter
// spacing and line heights resolve against the resulting size.
void merge_text_style(InheritedText& into, const style::ComputedStyle& own);
// A text element's own decorations over the style of its runs: declared
// decoration lines replace the ones around them (with their style), and a
// decoration colour, thickness or underline offset replaces its own. They
// are no inherited value: a view hands none down, a text element's reach
// the text nested in it.
void merge_text_decoration(text::TextRunStyle& into, const style::ComputedStyle& own);
// The text shadow a style declares, if any: an offset with a colour, or
// with the current colour (`current_color`, the text's colour there).
std::optional<text::RunShadow> declared_text_shadow(const style::ComputedStyle& s, std::uint32_t current_color);
// The computed style sets at least one of the values merge_text_style
// takes from it.
bool sets_inherited_text(const style::ComputedStyle& own);

// The shared record.
struct InheritedContext : qel_util::RcCounted {
  InheritedText text;
};
using InheritedContextRef = qel_util::Rc<const InheritedContext>;

// The context at the top of the tree (and of an element never inserted):
// what a node whose `inherited` is none holds.
const InheritedText& default_inherited_text();
// What the node received from its parent.
const InheritedText& received_text(const ElementNode& node);
// Whether the node hands its children a context of its own: its computed
// style sets an inheritable text value, or its classes set a text-flow
// setting.
bool node_starts_context(const ElementNode& node);
// The node's received text with its own text style and text-flow settings
// merged over it: what its text is set in, and what its children receive.
InheritedText text_below(const ElementNode& node);
// The record the node hands its children: its received record itself when
// it starts no context, else a new one.
InheritedContextRef build_child_context(const ElementNode& node);

}  // namespace qel_core::tree
