// The props of images, scroll views, text inputs, shaders, screens, sheets
// and header slots, and the tree's own bookkeeping props (shared
// transitions, the node state and node set flags). Each stores what its
// element's record keeps and marks what the frame update must send again;
// a prop on an element without the record is accepted and ignored.
//
// The value forms read here, beyond those of prop_forms.h:
// - image `src` and placeholder: the shared element::ops::ImageSource, or
//   none; the fade duration a number (set) or none;
// - scroll group (25) by sub-kind: 2 the offsets (a shared vector<float>),
//   9 and 10 EdgeInsets, 11 a Point, 21 a number or none; the others a
//   byte or a number; `scrollbar` a shared record; 47 and 48 an AnimatedRef;
// - text inputs: texts as shared texts; optional words an integer or none;
//   `selectedRange` a SelectedRange;
// - shaders: `source` a shared text, the program a shared ShaderProgram,
//   `uniforms` a UniformList, `progress` a number, an AnimatedRef or none,
//   `value` a bool, a number or a text, `duration` a number or none;
//   `transitionShader` a TransitionShader or none;
// - screen group (143) by sub-kind: 0, 9, 12, 13 and 20 texts, 14 and 15
//   item lists, 21 StatusBarSettings, 22 the orientation mask; sheet group
//   (144): 8 a detent list, 9, 10 and 12 a detent, the rest bytes.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/scrollbar_choice.h"
#include "qel_core/commands/shader_cache.h"
#include "qel_core/commands/shader_uniforms.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/messages/image_prepare.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace prop = messages;
using messages::PropKind;

namespace {

// Image group sub-kinds as the script's decoder writes them: the
// placeholder 0 to 2 (2 none), then the others from 3.
constexpr std::uint8_t kBlurSubKind = 3;
constexpr std::uint8_t kFadeSubKind = 4;
// A number turns the fade on and none turns it off, so this sub-kind can clear what it set, unlike
// the blur and the SVG colour flag, which keep their old value.
constexpr std::uint8_t kSvgColorSubKind = 5;

// Scroll group sub-kinds.
enum ScrollSub : std::uint8_t {
  // The values follow from the order: `kPaging` is 0, `kContentInset` 9, `kContentOffset` 11 and
  // `kRefreshIndicator` 21. They must match the sub-kinds the decoder writes, so an entry put in
  // the middle would shift the meaning of all later ones.
  kPaging = 0, kSnapInterval, kSnapOffsets, kSnapAlignment, kDeceleration, kBounces, kScrollsToTop, kSmoothWheel,
  kWheelLineHeight, kContentInset, kScrollbarInset, kContentOffset, kPersistTaps, kEventThrottle, kIntervalMomentum,
  kMinZoom, kMaxZoom, kZoomScale, kBouncesZoom, kZoomable, kCenterContent, kRefreshIndicator,
};

// Screen group sub-kinds read apart.
constexpr std::uint8_t kTitleSub = 0;
constexpr std::uint8_t kRightItemsSub = 14;
constexpr std::uint8_t kLeftItemsSub = 15;
// Kept inverted in `ScreenRecord::bytes`: a given 1 is stored as 0, and 0 as 1.
constexpr std::uint8_t kPopOnBackSub = 18;
constexpr std::uint8_t kAnimationSub = 19;
constexpr std::uint8_t kZoomSourceSub = 20;
constexpr std::uint8_t kStatusBarSub = 21;
constexpr std::uint8_t kOrientationsSub = 22;
// Sheet options read apart.
constexpr std::uint8_t kSheetAnimation = 0;
constexpr std::uint8_t kSheetAutoFocus = 7;
constexpr std::uint8_t kSheetDetents = 8;

// Where a single detent of the sheet options is kept in
// `ScreenRecord::single_detents`.
std::optional<std::size_t> single_detent_slot(std::uint8_t index) {
  // Sub-kinds 9, 10 and 12 are not contiguous, so they are mapped by hand: 12 goes to slot 2,
  // while 11 has no slot and gives none.
  switch (index) {
    case 9: return 0;
    case 10: return 1;
    case 12: return 2;
    default: return std::nullopt;
  }
}

// The transition length without a `duration`, and of a `transitionShader`
// without one.
constexpr float kDefaultShaderTransitionMs = 300;
constexpr float kDefaultPageTransitionMs = 350;

inline constexpr const char* kNotAShaderLog = "shader props are a `<Shader>`'s; node {} is not one";
inline constexpr const char* kShaderErrorLog = "the shader of node {}: {}";
inline constexpr const char* kNotAPageLog = "`transitionShader` is a page's or a dialog's; node {} is neither";
inline constexpr const char* kTransitionShaderErrorLog = "`transitionShader`: {}";

// Shared by every thread's bound shaders.
std::atomic<std::uint64_t> g_shader_generation{0};

// max(value, bound), a NaN becoming the bound.
float at_least(float value, float bound) { return value >= bound ? value : bound; }

// Only an integer payload counts; everything else gives none, which clears the setting in the
// callers. The cast keeps the low 32 bits, so -1 becomes 4294967295.
std::optional<std::uint32_t> optional_word(const prop::PropValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.payload)) return static_cast<std::uint32_t>(*i);
  return std::nullopt;
}

// A null text and a payload of another form both give the empty string, so for the callers
// clearing a text and setting it empty come to the same.
std::string string_of(const prop::PropValue& v) {
  const auto* t = std::get_if<prop::SharedText>(&v.payload);
  return t != nullptr && *t ? **t : std::string();
}

// Numbers are compared by their bits, as `apply_shader_prop` stores a double with `bit_cast`: a
// NaN equals the same NaN, while 0.0 and -0.0 differ. Values of different tags never match, so
// `true` and 1.0 count as a change.
bool shader_values_equal(const tree::ShaderValue& a, const tree::ShaderValue& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case tree::ShaderValue::kText:
      return messages::shared_texts_equal(a.text, b.text);
    case tree::ShaderValue::kWord:
    case tree::ShaderValue::kByte:
      return a.word == b.word;
    default: return true;
  }
}

// Two null handles are the same. Separate program objects match by their source text, and a
// program without a source matches only by pointer.
bool same_program(const tree::SharedProgram& a, const tree::SharedProgram& b) {
  if (a == b) return true;
  return a && b && a->source && b->source && *a->source == *b->source;
}

// The animated values a uniform list reads, in order.
void collect_references(const std::vector<messages::UniformValue>& values, std::vector<std::uint32_t>& out) {
  // Depth first, with an outer value before what its list holds. Duplicates stay: a list of value
  // 7 and a nested list of 3 and 7 gives 7, 3, 7.
  for (const messages::UniformValue& v : values) {
    if (v.form == messages::UniformValue::Form::Animated) out.push_back(v.animated);
    collect_references(v.list, out);
  }
}

// `rebuild_shader` compares two of these results with `!=`, so the order and the repeats are part
// of what counts as a change of bindings.
std::vector<std::uint32_t> references_of(const messages::UniformList& uniforms) {
  std::vector<std::uint32_t> out;
  for (const messages::UniformBinding& b : uniforms) {
    if (b.value.form == messages::UniformValue::Form::Animated) out.push_back(b.value.animated);
    collect_references(b.value.list, out);
  }
  return out;
}

// Compares pair by pair, so the same uniforms in another order count as different. Lists of
// unequal length are never equal.
bool uniforms_equal(const messages::UniformList& a, const messages::UniformList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return messages::shared_texts_equal(x.name, y.name) && x.value == y.value;
  });
}

// The built-in crossfade the transition kinds draw without a program.
const tree::SharedProgram& default_transition_program() {
  // Made at the first call and shared from then on, so each fallback binds the same object instead
  // of allocating its own.
  static const tree::SharedProgram program =
      std::make_shared<const tree::ShaderProgram>(tree::ShaderProgram{.built_in = true});
  return program;
}

// Milliseconds as (seconds, nanoseconds), rounded to whole microseconds.
std::pair<std::uint64_t, std::uint32_t> split_duration(double ms) {
  // A negative length counts as 0. For example 1500.25 ms is 1500250 microseconds, which gives 1
  // second and 500250000 nanoseconds.
  const double micros = std::round(std::max(ms, 0.0) * 1000.0);
  // Converting a double beyond the integer's range is undefined, so huge lengths, infinity
  // included, are capped before the cast. The limit 1.8e19 lies just below 2^64.
  const auto us = micros >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(micros);
  return {us / 1'000'000, static_cast<std::uint32_t>((us % 1'000'000) * 1000)};
}

}  // namespace

// ---- Bookkeeping props ------------------------------------------------------------

void Dispatcher::apply_node_bookkeeping(std::uint32_t key, prop::PropValue& value) {
  // Neither flag is a visible setting in itself: the first steers how child positions are tracked,
  // the second only adds the node to a set or removes it. A value that is not a byte changes
  // nothing.
  tree::ElementNode& node = tree_.element_mut(key);
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::NodeStateFlag: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (!b) return;
      const bool on = *b != 0;
      tree::classes::NodeStyle& s = node.class_state;
      // Applying the same state again must stop here, or each application would drop the cached
      // positions and queue another update.
      if (((s.state_byte & tree::classes::kForwardsPosition) != 0) == on) return;
      s.state_byte =
          on ? (s.state_byte | tree::classes::kForwardsPosition) : (s.state_byte & ~tree::classes::kForwardsPosition);
      // What was worked out under the old flag is dropped, even when the node tracks no child
      // positions and the method returns just below.
      s.spacing_applied = 0;
      tree_.class_context().child_positions.erase(key);
      if (!(s.state_byte & tree::classes::kTracksChildPositions)) return;
      if (on) {
        // The ancestors that forward positions learn of the change too.
        for (std::uint32_t up = node.parent; up != layout::kNoNode;) {
          tree::ElementNode& ancestor = tree_.element_mut(up);
          ancestor.class_state.state_byte |= tree::classes::kTracksChildPositions;
          if (!(ancestor.class_state.state_byte & tree::classes::kForwardsPosition)) break;
          up = ancestor.parent;
        }
      }
      tree_.classes().enqueue_node_update(key);
      return;
    }
    case PropKind::NodeSetFlag: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (!b) return;
      if (*b != 0) {
        // Kept by node id rather than by tree key. Inserting or erasing twice does no harm.
        parent_corner_nodes_.insert(node.id);
      } else {
        parent_corner_nodes_.erase(node.id);
      }
      return;
    }
    default: return;
  }
}

// ---- Images -----------------------------------------------------------------------

void Dispatcher::apply_image_prop(std::uint32_t key, prop::PropValue& value) {
  // The source is the one image prop that can change the layout, through the picture's natural
  // size. The others only ask for the image to be sent again.
  tree::ElementNode& node = tree_.element_mut(key);
  tree::ImageRecord* image = node.extra ? node.extra->image.get() : nullptr;
  if (image == nullptr) return;
  if (value.kind == messages::to_byte(PropKind::ImageSource)) {
    messages::SharedSource source = messages::prepare_source(shared_record_of<messages::ImageSource>(value));
    // Without a source there is no size either, so removing the image also takes back the leaf
    // size it gave to layout.
    const std::optional<std::pair<float, float>> size = source ? messages::natural_size(*source) : std::nullopt;
    image->source.kind = value.kind;
    // An absent source is stored as `monostate`, so a `shared_ptr` found in the payload is never
    // null.
    if (source) {
      image->source.payload = std::shared_ptr<const void>(std::move(source));
    } else {
      image->source.payload = std::monostate{};
    }
    // The size below is handed to the layout node, so an element with an image record must have
    // one; a tree that breaks this stops here.
    if (!node.layout) qel_util::invariant_stop("image layout");
    // A NaN never equals: such a size is given again.
    const bool differs = size.has_value() != image->leaf_size.has_value() ||
                         (size && !(size->first == image->leaf_size->first && size->second == image->leaf_size->second));
    if (differs) {
      // Only a changed size costs a layout pass. Replacing a 100 by 50 picture with another of 100
      // by 50 just sends the new image.
      image->leaf_size = size;
      tree_.layout_tree().set_leaf_size(*node.layout, size);
      flags_.relayout_needed = true;
    }
    tree_.invalidate_node(key, tree::dirty::kImage);
    return;
  }
  // The image group: never compared, every application marks.
  switch (value.sub_kind) {
    case kBlurSubKind:
      // A negative radius becomes 0, while a NaN is kept as it is. A value that is not a number
      // leaves the earlier radius.
      if (std::optional<float> f = float_of(value)) image->blur_radius = std::isnan(*f) ? *f : std::max(*f, 0.0f);
      break;
    case kFadeSubKind: {
      std::optional<float> f = float_of(value);
      // `fade_set` tells a duration of 0 that was given from no duration at all, since `fade_ms`
      // is 0 in both cases.
      image->fade_set = f.has_value();
      image->fade_ms = f.value_or(0.0f);
      break;
    }
    case kSvgColorSubKind:
      if (std::optional<std::uint8_t> b = byte_of(value)) image->svg_current_color = *b;
      break;
    default: {
      // The placeholder, decoded now when it is a `data:` text.
      messages::SharedSource source = messages::prepare_source(shared_record_of<messages::ImageSource>(value));
      // The sub-kind is kept beside the payload, as it says which placeholder form was given.
      // Sub-kind 2 carries no source and so clears an earlier placeholder.
      image->placeholder.kind = value.kind;
      image->placeholder.sub_kind = value.sub_kind;
      if (source) {
        image->placeholder.payload = std::shared_ptr<const void>(std::move(source));
      } else {
        image->placeholder.payload = std::monostate{};
      }
      break;
    }
  }
  tree_.invalidate_node(key, tree::dirty::kImage);
}

// ---- Scroll views ------------------------------------------------------------------

void Dispatcher::apply_scroll_prop(std::uint32_t key, prop::PropValue& value) {
  // The record may be missing here and is tested case by case, because a scrollbar also applies to
  // a text input and an animated binding is registered even without a scroll view.
  tree::ElementNode& node = tree_.element_mut(key);
  tree::ScrollSettings* scroll = node.extra ? node.extra->scroll_settings.get() : nullptr;
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Scrollbar: {
      // The built-in bar follows the choice; the look is kept for the view.
      apply_scrollbar_prop(*this, key, value);
      // The record is held without its type: this method only passes it on and never looks inside.
      std::shared_ptr<const void> bar = shared_record_of<void>(value);
      if (scroll) {
        scroll->scrollbar = std::move(bar);
        view_refresh_.add(key);
        tree_.invalidate_node(key, tree::dirty::kScrollSettings);
      } else if (node.input()) {
        // An input's bar is asked for through `bar_requests`, where a scroll view is put in
        // `view_refresh_` instead.
        node.input()->scrollbar = std::move(bar);
        tree_.invalidate_node(key, tree::dirty::kInputProps);
        flags_.bar_requests.push_back(key);
      }
      return;
    }
    case PropKind::Refreshing:
      if (!scroll) return;
      if (std::optional<std::uint8_t> b = byte_of(value)) scroll->refreshing = *b;
      tree_.invalidate_node(key, tree::dirty::kScrollFlag);
      return;
    case PropKind::ScrollValue:
    case PropKind::PullValue: {
      const auto* ref = record_of<messages::AnimatedRef>(value);
      // A value that holds no reference stores a default one, which replaces the earlier binding.
      const messages::AnimatedRef binding = ref ? *ref : messages::AnimatedRef{};
      // Done before the test for a scroll view, so the animated value is marked as bound even when
      // this element has no settings to keep it in.
      if (binding.valid) animation::mark_bound(reach_, binding.id);
      if (!scroll) return;
      (value.kind == messages::to_byte(PropKind::ScrollValue) ? scroll->scroll_value : scroll->pull_value) = binding;
      tree_.invalidate_node(key, tree::dirty::kScrollSettings);
      return;
    }
    case PropKind::KeyboardDismissMode:
      if (!scroll) return;
      if (std::optional<std::uint8_t> b = byte_of(value)) scroll->keyboard_dismiss_mode = *b;
      tree_.invalidate_node(key, tree::dirty::kScrollSettings);
      return;
    default: break;
  }
  // The scroll group.
  if (!scroll) return;
  // Taken before the switch changes a field and compared with `can_zoom` after it. With a centred
  // content, a minimum of 1 and a maximum going from 1 to 3, it turns from false to true and
  // layout runs again.
  const bool could_zoom = scroll->maximum_zoom_scale > scroll->minimum_zoom_scale && scroll->center_content != 0;
  // A payload of another form leaves the field alone, but the node is still marked at the end.
  auto set_byte = [&](std::uint8_t& field) {
    if (std::optional<std::uint8_t> b = byte_of(value)) field = *b;
  };
  // With a bound of 0, both -5 and a NaN are stored as 0. Without a bound the number is kept just
  // as it came, NaN included.
  auto set_float = [&](float& field, std::optional<float> bound) {
    if (std::optional<float> f = float_of(value)) field = bound ? at_least(*f, *bound) : *f;
  };
  // The array runs top, right, bottom, left. When the record is absent the earlier insets stay;
  // they are not reset to 0.
  auto insets = [&](std::array<float, 4>& field, bool non_negative) {
    const auto* e = record_of<messages::EdgeInsets>(value);
    if (!e) return;
    field = {e->top, e->right, e->bottom, e->left};
    if (non_negative) {
      for (float& side : field) side = at_least(side, 0.0f);
    }
  };
  switch (value.sub_kind) {
    case kPaging: set_byte(scroll->paging_enabled); break;
    case kSnapInterval: set_float(scroll->snap_to_interval, 0.0f); break;
    case kSnapOffsets: {
      const auto* offsets = record_of<std::vector<float>>(value);
      // None empties the list, so here, unlike for the bytes and numbers, a missing value does
      // clear the setting.
      scroll->snap_to_offsets = offsets ? *offsets : std::vector<float>{};
      break;
    }
    case kSnapAlignment: set_byte(scroll->snap_to_alignment); break;
    case kDeceleration: set_float(scroll->deceleration_rate, std::nullopt); break;
    case kBounces: set_byte(scroll->bounces); break;
    case kScrollsToTop: set_byte(scroll->scrolls_to_top); break;
    case kSmoothWheel: set_byte(scroll->smooth_wheel); break;
    case kWheelLineHeight: set_float(scroll->wheel_line_height, 0.0f); break;
    case kContentInset: insets(scroll->content_inset, false); break;
    case kScrollbarInset:
      insets(scroll->scrollbar_inset, true);
      // The scroll view's own part keeps a second copy of the insets for the bar, which has to
      // follow this one.
      if (node.scroll_view()) node.scroll_view()->bar_insets = scroll->scrollbar_inset;
      if (scroll->scrollbar) flags_.relayout_needed = true;
      break;
    case kContentOffset:
      // An offset is a one-time request and is not stored or compared: applying the same point
      // twice asks for two scrolls. None asks for nothing.
      if (const auto* p = record_of<messages::Point>(value)) {
        node_requests_.push_back({.node = node.id, .kind = tree::kRequestScrollTo, .values = {p->x, p->y}});
      }
      break;
    case kPersistTaps: set_byte(scroll->keyboard_should_persist_taps); break;
    case kEventThrottle: set_float(scroll->scroll_event_throttle, 0.0f); break;
    case kIntervalMomentum: set_byte(scroll->disable_interval_momentum); break;
    // Both zoom limits are held at 0.01 or more, so neither can be zero, negative or NaN.
    case kMinZoom: set_float(scroll->minimum_zoom_scale, 0.01f); break;
    case kMaxZoom: set_float(scroll->maximum_zoom_scale, 0.01f); break;
    case kZoomScale:
      // Like the content offset, a request rather than a setting. The number goes out as given,
      // without being held to the zoom limits here.
      if (std::optional<float> f = float_of(value)) {
        node_requests_.push_back({.node = node.id, .kind = tree::kRequestZoomTo, .values = {*f, 0.0f}});
      }
      break;
    case kBouncesZoom: set_byte(scroll->bounces_zoom); break;
    case kZoomable: set_byte(scroll->zoomable); break;
    case kCenterContent: set_byte(scroll->center_content); break;
    case kRefreshIndicator: {
      std::optional<float> f = float_of(value);
      // Zero, a negative number and a NaN all count as not set, though the number itself is still
      // kept below.
      scroll->refresh_indicator_set = f && *f > 0;
      scroll->refresh_indicator = f.value_or(0.0f);
      break;
    }
    // An unknown sub-kind leaves before the node is marked.
    default: return;
  }
  const bool can_zoom = scroll->maximum_zoom_scale > scroll->minimum_zoom_scale && scroll->center_content != 0;
  // Only the step between zoomable and not matters to layout; a move of the maximum from 3 to 4
  // over a minimum of 1 does not mark it.
  if (can_zoom != could_zoom && node.layout) {
    tree_.layout_tree().mark_dirty(*node.layout);
    flags_.relayout_needed = true;
  }
  tree_.invalidate_node(key, tree::dirty::kScrollDetails);
}

// ---- Text inputs -------------------------------------------------------------------

void Dispatcher::apply_input_prop(std::uint32_t key, prop::PropValue& value) {
  // Most settings are stored without comparison and share the mark at the end. The texts, the
  // selection and the unknown kinds return earlier, each with the marks it needs or none.
  tree::ElementNode& node = tree_.element_mut(key);
  tree::InputRecord* input = node.input();
  const auto kind = static_cast<PropKind>(value.kind);
  if (input == nullptr) {
    if (kind != PropKind::InputWordB) return;
    // On other elements the word is a text setting of NodeExtra.
    const std::optional<std::uint32_t> word = optional_word(value);
    // Compared through the reading accessor first, so `node_extra_mut` is reached only for a real
    // change.
    if (tree::node_extra_or_default(node).input_word_b == word) return;
    tree::node_extra_mut(node).input_word_b = word;
    // A text element must build its text block again, while other elements are restyled.
    if (node.node_kind == NodeKind::Text) {
      tree_.mark_text_block_dirty(key);
    } else {
      tree_.classes().restyle_node(key);
    }
    return;
  }
  auto set_byte = [&](std::uint8_t& field) {
    if (std::optional<std::uint8_t> b = byte_of(value)) field = *b;
  };
  // The prop and the field have opposite senses: `Readonly` 1 stores `editable` 0, and `Caret` 1
  // stores `caret_hidden` 0.
  auto set_negated = [&](std::uint8_t& field) {
    if (std::optional<std::uint8_t> b = byte_of(value)) field = *b != 0 ? 0 : 1;
  };
  auto text_changed = [&] { tree_.invalidate_node(key, tree::dirty::kTextBlockState); };
  switch (kind) {
    case PropKind::InputValue: {
      // Set before the comparison, so that even an empty or unchanged value keeps a later
      // `DefaultValue` from taking over.
      input->controlled = true;
      std::string text = string_of(value);
      // A value equal to the text already held stops here, with nothing marked.
      if (text == input->text) return;
      input->text = std::move(text);
      text_changed();
      tree_.invalidate_node(key, tree::dirty::kInputValue);
      return;
    }
    case PropKind::DefaultValue:
      // The default counts once and only while no value has come. After a default of "a", a second
      // default of "b" is ignored, but an `InputValue` of "c" still replaces the text.
      if (input->controlled) return;
      input->controlled = true;
      input->text = string_of(value);
      text_changed();
      tree_.invalidate_node(key, tree::dirty::kInputValue);
      return;
    case PropKind::SelectedRange:
      // Queued as a request and not kept in the record, so the same range given again selects
      // again.
      if (const auto* range = record_of<messages::SelectedRange>(value)) {
        node_requests_.push_back(
            {.node = node.id, .kind = tree::kRequestSelection, .words = {range->start, range->end}});
      }
      return;
    case PropKind::Placeholder:
      input->placeholder = string_of(value);
      text_changed();
      break;
    case PropKind::InputWordA: input->word_a = optional_word(value); break;
    case PropKind::InputWordB: input->word_b = optional_word(value); break;
    case PropKind::InputWordC: input->word_c = optional_word(value); break;
    case PropKind::MaxLength: input->max_length = optional_word(value); break;
    case PropKind::PasteMaxSize:
      // Read apart from `optional_word`, which would cut the size to 32 bits.
      if (const auto* i = std::get_if<std::int64_t>(&value.payload)) {
        input->paste_max_size = static_cast<std::uint64_t>(*i);
      } else {
        input->paste_max_size.reset();
      }
      break;
    case PropKind::Masked: set_byte(input->masked); break;
    case PropKind::KeyboardType: set_byte(input->keyboard_type); break;
    case PropKind::KeyboardAppearance: set_byte(input->keyboard_appearance); break;
    case PropKind::ReturnKeyType: set_byte(input->return_key_type); break;
    case PropKind::AutoCapitalize: set_byte(input->auto_capitalize); break;
    case PropKind::AutoCorrect: set_byte(input->auto_correct); break;
    case PropKind::Multiline: {
      set_byte(input->multiline);
      // Wrapping changes the text block as well as the input's own settings, hence this mark in
      // addition to the one at the end.
      text_changed();
      view_refresh_.add(key);
      // A multi-line input scrolls its text, and so may show a built-in bar.
      const std::uint8_t mode = input->multiline != 0 ? 1 : 0;
      // The bar is asked for only when the mode flips. Any value other than 0 counts as mode 1, so
      // going from 1 to 2 sends no request.
      if (mode != input->bar_mode) {
        input->bar_mode = mode;
        flags_.bar_requests.push_back(key);
      }
      break;
    }
    case PropKind::Readonly: set_negated(input->editable); break;
    case PropKind::SubmitBehavior: set_byte(input->submit_behavior); break;
    case PropKind::PasteBehavior: set_byte(input->paste_behavior); break;
    case PropKind::AutoFocus: set_byte(input->auto_focus); break;
    case PropKind::SelectTextOnFocus: set_byte(input->select_text_on_focus); break;
    case PropKind::Caret: set_negated(input->caret_hidden); break;
    case PropKind::InputAccessoryViewId:
      input->accessory_view_id = string_of(value);
      // Sticky: once an input has named an accessory view the flag stays true, even if the id is
      // cleared later.
      accessory_ids_named_ = accessory_ids_named_ || !input->accessory_view_id.empty();
      break;
    case PropKind::TextContentType: set_byte(input->content_type); break;
    case PropKind::Lang: input->lang = string_of(value); break;
    default: return;
  }
  // Not compared: every setting marks.
  tree_.invalidate_node(key, tree::dirty::kInputProps);
}

// ---- Shaders -----------------------------------------------------------------------

void Dispatcher::apply_shader_prop(std::uint32_t key, prop::PropValue& value) {
  // Each case changes only the record. `rebuild_shader` then makes the bound shader from the whole
  // record and decides whether anything has to be sent.
  tree::ElementNode& node = tree_.element_mut(key);
  tree::ShaderRecord* shader = node.extra ? node.extra->shader.get() : nullptr;
  if (shader == nullptr) {
    QEL_WARN(kCoreLogTarget, fmt::runtime(kNotAShaderLog), node.id);
    return;
  }
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Source: {
      std::optional<prop::SharedText> source = optional_text_of(value);
      // A source that failed to compile is still remembered, so the same text applied again is
      // neither compiled nor reported a second time.
      if (!source || messages::shared_texts_equal(shader->source, *source)) return;
      shader->source = std::move(*source);
      // Dropped before compiling, so that after a failure, or for a null text, the element has no
      // program instead of the previous one.
      shader->program.reset();
      if (shader->source) {
        CompileResult compiled = shader_cache_.compile_cached(*shader->source);
        if (auto* program = std::get_if<tree::SharedProgram>(&compiled)) {
          shader->program = std::move(*program);
        } else {
          QEL_WARN(kCoreLogTarget, fmt::runtime(kShaderErrorLog), node.id, std::get<std::string>(compiled));
        }
      }
      break;
    }
    case PropKind::ShaderProgram:
      // Forgetting the source matters: otherwise giving the old text again would look unchanged
      // and this program would stay.
      shader->source.reset();
      shader->program = shared_record_of<tree::ShaderProgram>(value);
      break;
    case PropKind::Uniforms: {
      const auto* uniforms = record_of<messages::UniformList>(value);
      shader->uniforms = uniforms ? *uniforms : messages::UniformList{};
      break;
    }
    case PropKind::Paused:
      if (std::optional<std::uint8_t> b = byte_of(value)) shader->paused = *b;
      break;
    case PropKind::Fallback:
      if (std::optional<std::uint8_t> b = byte_of(value)) shader->fallback = *b;
      break;
    case PropKind::Progress: shader->progress = float_of(value); break;
    // None clears the length, and the next transition then lasts the default 300 ms.
    case PropKind::Duration: shader->duration = float_of(value); break;
    case PropKind::MaxSampleOffset:
      if (std::optional<float> f = float_of(value)) shader->max_sample_offset = at_least(*f, 0.0f);
      break;
    case PropKind::RenderScale:
      // Stored as given; `rebuild_shader` brings it into range.
      if (std::optional<float> f = float_of(value)) shader->render_scale = *f;
      break;
    case PropKind::TransitionValue: {
      tree::ShaderValue v;
      if (const auto* t = std::get_if<prop::SharedText>(&value.payload); t && *t) {
        v = {.tag = tree::ShaderValue::kText, .text = *t};
      } else if (const auto* d = std::get_if<double>(&value.payload)) {
        // The double's bits are kept as a word, so the value can be compared exactly. A null text
        // or any other form leaves the tag at none.
        v = {.tag = tree::ShaderValue::kWord, .word = std::bit_cast<std::uint64_t>(*d)};
      } else if (const auto* b = std::get_if<bool>(&value.payload)) {
        v = {.tag = tree::ShaderValue::kByte, .word = *b ? 1u : 0u};
      }
      shader->value = std::move(v);
      break;
    }
    default: return;
  }
  rebuild_shader(key);
}

paint::UniformBlock Dispatcher::pack_logged(const tree::SharedProgram& program, const messages::UniformList& uniforms) {
  std::vector<std::string> refusals;
  // Uniforms that cannot be packed do not stop the shader: the block is returned all the same, and
  // the refusals come back as messages.
  paint::UniformBlock block = pack_uniforms(program->layout, uniforms, refusals);
  // A prop applied again each frame would repeat its messages: each is told once.
  for (std::string& text : refusals) warn_once(std::move(text));
  return block;
}

void Dispatcher::rebuild_shader(std::uint32_t key) {
  // Builds a new bound shader from the record, starts a transition if the shown value changed,
  // updates the two per-frame sets, and only then compares with the old binding to see whether to
  // send it.
  tree::ElementNode& node = tree_.element_mut(key);
  if (!node.extra || !node.extra->shader) qel_util::invariant_stop("shader node");
  tree::ShaderRecord& shader = *node.extra->shader;
  const bool transition = shader.sub_kind == 2 || shader.sub_kind == 4;
  tree::SharedProgram program = shader.program;
  // A cross-fade is a compiled program where the build has a compiler;
  // without one it falls back to the built-in cross-fade.
  if (!program && transition && shader.fallback == 0 && !shader_compiler()) program = default_transition_program();

  tree::SharedBoundShader bound;
  // Without a program `bound` stays null, which below takes the node out of both sets and clears
  // the binding it had.
  if (program) {
    auto made = std::make_shared<tree::BoundShader>();
    made->program = program;
    made->uniforms = shader.uniforms;
    made->referenced = references_of(shader.uniforms);
    made->block = pack_logged(program, shader.uniforms);
    // Sub-kinds 0 and 1 keep their number while the program's source is the same, so new uniforms
    // alone do not raise it. The others get a new number at each rebuild and therefore always pass
    // the equality test below. The first number given out is 1.
    const bool keeps_generation = (shader.sub_kind == 0 || shader.sub_kind == 1) && shader.bound &&
                                  same_program(shader.bound->program, program);
    made->generation = keeps_generation ? shader.bound->generation : ++g_shader_generation;
    if (shader.sub_kind == 0 && shader.render_scale) {
      const float scale = *shader.render_scale;
      // The range is from the smallest normal positive float up to 1: a scale of 2.5 becomes 1,
      // and 0 becomes that tiny float. A NaN becomes 1, which also lets two such bindings compare
      // equal.
      made->render_scale = std::isnan(scale) ? 1.0f : std::clamp(scale, std::numeric_limits<float>::min(), 1.0f);
    }
    made->paused = shader.paused;
    made->sample_offset = at_least(shader.max_sample_offset, 0.0f);
    made->sub_kind = shader.sub_kind;
    bound = std::move(made);
  }
  if (transition && !shader_values_equal(shader.value, shader.shown)) {
    // Read before `shown` is overwritten. The first value simply appears; a transition runs only
    // from one value to another.
    const bool had_shown = shader.shown.tag != tree::ShaderValue::kNone;
    shader.shown = shader.value;
    const double ms = shader.duration ? std::max(static_cast<double>(*shader.duration), 0.0) : kDefaultShaderTransitionMs;
    // With a length of 0, or without a program, the new value is still taken as shown, but no
    // event goes out.
    if (had_shown && ms > 0 && bound) {
      // The event packs the seconds above bit 32 and the nanoseconds below it. They fit, being
      // under 1000000000. The default 300 ms gives 0 seconds and 300000000 nanoseconds.
      const auto [seconds, nanoseconds] = split_duration(ms);
      node_events_.push(
          {.kind = tree::kNodeEventShaderTransition, .node = node.id, .word = (seconds << 32) | nanoseconds});
      // The view captures the children it shows before this frame's
      // updates replace them.
      tree_.commit_marks().pre_frame_updates.emplace_back(records::CaptureChildren{node.id, seconds, nanoseconds});
    }
  }
  const bool every_frame = bound && (bound->program->continuous || bound->program->mode >= 3);
  // A picture that depends on other content is refreshed by the watch step.
  if (bound && (bound->program->flags != 0 || bound->program->mode >= 3)) {
    // Both sets are brought up to date before the early returns below, so they follow the current
    // program even when the binding itself is not sent.
    tree_.commit_marks().dependent_shaders.insert(node.id);
  } else {
    tree_.commit_marks().dependent_shaders.erase(node.id);
  }
  if (every_frame) {
    shader_frame_set_.insert(node.id);
  } else {
    shader_frame_set_.erase(node.id);
  }
  // The packed block needs no comparison of its own, as it is made from the program and the
  // uniforms compared here.
  if (bound && shader.bound && bound->generation == shader.bound->generation &&
      uniforms_equal(bound->uniforms, shader.bound->uniforms) && bound->paused == shader.bound->paused &&
      bound->render_scale == shader.bound->render_scale && bound->sample_offset == shader.bound->sample_offset) {
    return;
  }
  if (!bound && !shader.bound) return;
  std::uint32_t bits = tree::dirty::kShader;
  const std::vector<std::uint32_t> none;
  // The animation bindings are marked only if the list of animated values differs; a change of
  // plain numbers sends the shader alone. A missing binding counts as an empty list.
  if ((shader.bound ? shader.bound->referenced : none) != (bound ? bound->referenced : none)) {
    bits |= tree::dirty::kAnimationBindings;
  }
  // Must come after the comparisons above, which still read the old binding.
  shader.bound = std::move(bound);
  tree_.invalidate_node(key, bits);
}

void Dispatcher::set_transition(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  if (!node.screen()) {
    QEL_WARN(kCoreLogTarget, fmt::runtime(kNotAPageLog), node.id);
    return;
  }
  // Starts as no transition and stays so when the value is none or its source fails to compile.
  // Either one then replaces a transition the page already had.
  tree::PageTransition fresh;
  if (const auto* given = record_of<messages::TransitionShader>(value); given && given->source) {
    CompileResult compiled = shader_cache_.compile_cached(*given->source);
    if (auto* program = std::get_if<tree::SharedProgram>(&compiled)) {
      auto bound = std::make_shared<tree::BoundShader>();
      bound->program = std::move(*program);
      bound->uniforms = given->uniforms;
      bound->referenced = references_of(given->uniforms);
      // `program` has been moved from by now, so the block is packed through `bound->program`.
      bound->block = pack_logged(bound->program, given->uniforms);
      fresh.shader = std::move(bound);
      const auto [seconds, nanoseconds] =
          split_duration(given->duration ? static_cast<double>(*given->duration) : kDefaultPageTransitionMs);
      fresh.seconds = seconds;
      fresh.nanoseconds = nanoseconds;
    } else {
      // Logged once per application: while this build has no compiler the
      // message is the same for every source.
      warn_once(fmt::format(fmt::runtime(kTransitionShaderErrorLog), std::get<std::string>(compiled)));
    }
  }
  tree::PageTransition& stored = node.screen()->transition;
  // A page without a transition that is given none again is not marked.
  const bool both_none = !fresh.shader && !stored.shader;
  const bool same = fresh.shader && stored.shader && same_program(fresh.shader->program, stored.shader->program) &&
                    uniforms_equal(fresh.shader->uniforms, stored.shader->uniforms) &&
                    fresh.seconds == stored.seconds && fresh.nanoseconds == stored.nanoseconds;
  if (both_none || same) return;
  stored = std::move(fresh);
  // The frame update sends the page its new transition with its options.
  tree_.invalidate_node(key, tree::dirty::kSharedTransition);
}

// ---- Screens, sheets and header slots -----------------------------------------------

void Dispatcher::set_supported_orientations(NodeId id, std::uint8_t mask) {
  // The list holds at most one entry for a node. A mask of 0 removes the entry, or adds none, so
  // no stored mask is 0.
  auto has_id = [&](const std::pair<NodeId, std::uint8_t>& e) { return e.first == id; };
  auto it = std::find_if(orientations_.begin(), orientations_.end(), has_id);
  if (it == orientations_.end()) {
    if (mask != 0) orientations_.emplace_back(id, mask);
    return;
  }
  if (mask != 0) {
    it->second = mask;
  } else {
    std::erase_if(orientations_, has_id);
  }
}

void Dispatcher::apply_screen_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  const std::uint8_t sub = value.sub_kind;
  if (sub == kStatusBarSub) {
    // Kept core-wide; a screen that is not presented waits in the pending
    // list, once.
    const auto* settings = record_of<messages::StatusBarSettings>(value);
    // `settings` points into the record that `value` holds, so its fields are copied before
    // `value` is moved on below.
    if (node.screen() && settings)
      node.screen()->status_bar = {settings->foreground, settings->hidden, settings->animated};
    if (node.screen()) {
      set_status_bar(node.id, settings ? std::optional<prop::PropValue>(std::move(value)) : std::nullopt);
    }
    return;
  }
  // Handled before the test for a screen record, so an element without one can set a mask too.
  // Only the low 8 bits of the integer are used, and a payload of another form leaves the mask as
  // it was.
  if (sub == kOrientationsSub) {
    if (const auto* mask = std::get_if<std::int64_t>(&value.payload)) {
      set_supported_orientations(node.id, static_cast<std::uint8_t>(*mask));
    }
    return;
  }
  if (!node.screen()) return;
  tree::ScreenRecord& screen = *node.screen();
  // A modal's animation has a field of its own and goes out with the layer settings, leaving the
  // screen's options counter alone.
  if (sub == kAnimationSub && node.node_kind == NodeKind::Modal) {
    if (std::optional<std::uint8_t> b = byte_of(value)) screen.modal_animation = *b;
    tree_.invalidate_node(key, tree::dirty::kLayerSettings);
    return;
  }
  if (sub == kRightItemsSub || sub == kLeftItemsSub) {
    (sub == kRightItemsSub ? screen.right_items : screen.left_items) = shared_record_of<void>(value);
  } else if (sub < screen.bytes.size()) {
    // The payload decides which array is written. None counts as a text and clears the entry in
    // `texts`, leaving the byte of the same sub-kind untouched.
    if (std::holds_alternative<prop::SharedText>(value.payload) || std::holds_alternative<std::monostate>(value.payload)) {
      screen.texts[sub] = optional_text_of(value).value_or(nullptr);
    } else if (std::optional<std::uint8_t> b = byte_of(value)) {
      screen.bytes[sub] = sub == kPopOnBackSub ? (*b != 0 ? 0 : 1) : *b;
    }
    if (sub == kZoomSourceSub) {
      // Erasing first keeps each node in the list at most once. Setting the text again moves the
      // node to the end, and clearing it takes the node out.
      std::erase(zoom_transitions_, node.id);
      if (screen.texts[sub]) zoom_transitions_.push_back(node.id);
    }
  } else {
    return;
  }
  // Reached by each stored option, changed or not, as none of them is compared with its old value.
  screen.options_counter = 0;
  layout_changed_ = true;
  tree_.invalidate_node(key, tree::dirty::kSharedTransition);
}

void Dispatcher::apply_sheet_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  if (!node.screen()) return;
  tree::ScreenRecord& screen = *node.screen();
  const std::uint8_t index = value.sub_kind;
  // Guards the indexing of `sheet` below; a sub-kind past its end is ignored without a mark.
  if (index >= screen.sheet.size()) return;
  if (index == kSheetDetents) {
    screen.detents = shared_record_of<void>(value);
  } else if (std::optional<std::uint8_t> b = byte_of(value)) {
    // Kept inverted, so a given 1 is stored as 0, and unlike the other options it returns without
    // marking the node.
    if (index == kSheetAutoFocus) {
      screen.sheet[index] = *b != 0 ? 0 : 1;
      return;
    }
    screen.sheet[index] = *b;
    // The same field that the screen group's animation writes for a modal, so whichever prop is
    // applied last decides.
    if (index == kSheetAnimation) screen.modal_animation = *b;
  } else {
    // A single detent (or none): its presence by index, its value beside.
    const auto* detent = record_of<messages::SheetDetent>(value);
    // A byte option that is given none ends up here as well and goes back to 0. It has no slot, so
    // only the presence byte changes.
    screen.sheet[index] = detent != nullptr ? 1 : 0;
    if (std::optional<std::size_t> slot = single_detent_slot(index)) {
      screen.single_detents[*slot] = detent != nullptr ? std::optional(*detent) : std::nullopt;
    }
  }
  tree_.invalidate_node(key, tree::dirty::kLayerSettings);
}

void Dispatcher::apply_header_slot(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  std::optional<std::uint8_t> b = byte_of(value);
  // Unlike the screen options, the slot is compared first, so giving the same one again marks
  // nothing.
  if (!node.screen() || !b || node.screen()->header_slot == *b) return;
  node.screen()->header_slot = *b;
  // The mark goes to the parent, not to the slot element itself. A node with no parent yet only
  // stores its slot.
  if (node.parent != layout::kNoNode) tree_.invalidate_node(node.parent, tree::dirty::kSharedTransition);
}

}  // namespace qel_core::commands
