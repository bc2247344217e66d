/*
 * Turns the text of an input element into styled runs held in its layout node, and reports the
 * size of that text as an event. `update_input_text_block` builds the runs through
 * `build_input_runs`, which cuts overlong stretches for multi-line inputs, and stores them only
 * when they differ from those held. `report_content_size` relies on what that update left behind:
 * the block's runs and the input's `placeholder_shown` flag. The two also meet in the `params`
 * pointer, whose identity tells whether a cached size still holds.
 */
#include "qel_core/frame/input_text_block.h"

#include <array>
#include <memory>
#include <utility>

#include "os/icu/icu.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/layout/text_context.h"
#include "qel_util/panic.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame {

namespace {

// In UTF-8 each byte after a character's first has the form 10xxxxxx. The bytes C3 A9 therefore
// count as one character: C3 starts it, A9 does not.
bool starts_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += starts_code_point(c) ? 1 : 0;
  return count;
}

// The line break opportunities of a UTF-8 text as byte offsets, through
// ICU's line break iterator reading the UTF-8 text in place.
class LineBreaks {
 public:
  // ICU reads the caller's bytes without a copy, so `text` must outlive this object. An ICU call
  // given a failed status does nothing, so one check at the end covers the whole sequence.
  explicit LineBreaks(std::string_view text) {
    os::icu::ErrorCode status = os::icu::kZeroError;
    text_ = os::icu::text_open_utf8(text.data(), static_cast<int64_t>(text.size()), &status);
    breaker_ = os::icu::break_open(os::icu::BreakKind::kLine, "", &status);
    if (os::icu::succeeded(status)) os::icu::break_set_utext(breaker_, text_, &status);
    ok_ = os::icu::succeeded(status);
  }
  ~LineBreaks() {
    if (breaker_) os::icu::break_close(breaker_);
    if (text_) os::icu::text_close(text_);
  }
  // A copy would close the same two ICU handles a second time.
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;
  // The next opportunity after the last one given, none at the end.
  std::optional<std::size_t> next() {
    // After a failed set-up there are no opportunities at all, and the caller then treats the
    // whole text as one stretch.
    if (!ok_) return std::nullopt;
    const int32_t at = os::icu::break_next(breaker_);
    if (at == os::icu::kBreakDone) return std::nullopt;
    return static_cast<std::size_t>(at);
  }

 private:
  os::icu::Text* text_ = nullptr;
  os::icu::BreakIterator* breaker_ = nullptr;
  bool ok_ = false;
};

// A colour from the class state's extras wins over the one in the computed style; with neither,
// the caller keeps the ordinary text colour.
std::optional<css::PackedColor> placeholder_color(const tree::ElementNode& n) {
  if (const style::utility::StyleExtras* extras = n.class_state.extras.get(); extras && extras->placeholder_color) {
    return extras->placeholder_color;
  }
  if (n.computed_style && n.computed_style->placeholder_color.present) return n.computed_style->placeholder_color.color;
  return std::nullopt;
}

// A block that holds no runs yet never matches, so its first build counts as a change.
bool same_runs(const text::SharedTextParams& held, const text::TextParams& built) {
  return held && text::same_params(*held, built);
}

// Replaces a block's runs; its measuring layout and its size are made
// again from them.
void store_runs(layout::TextContext& block, text::TextParams built) {
  // The runs are never edited in place. A new object gives a new pointer, and that is what makes
  // `report_content_size` drop its cached empty size.
  block.params = std::make_shared<const text::TextParams>(std::move(built));
  block.measure_layout.reset();
  block.forget_measured_size();
}

}  // namespace

std::optional<std::string> break_long_stretches(std::string_view text) {
  // A text of at most the limit has no line to break.
  if (text.size() <= kLongestUnbrokenLine || code_points(text) <= kLongestUnbrokenLine) return std::nullopt;
  LineBreaks breaks(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // When the iterator has nothing more to give, the rest of the text is the last stretch, which
    // also makes the loop end.
    const std::size_t end = breaks.next().value_or(text.size());
    const std::string_view stretch = text.substr(start, end - start);
    const std::size_t count = code_points(stretch);
    if (count > kLongestUnbrokenLine) {
      // The count starts afresh in each stretch. 3,000 letters become lines of 1024, 1024 and 952,
      // while 1,025 letters stay whole because the character over the limit is the last.
      std::size_t line = 0;
      std::size_t index = 0;
      // The walk goes by bytes but cuts only where a character starts, so no UTF-8 sequence is
      // split.
      for (std::size_t i = 0; i < stretch.size(); ++i) {
        if (!starts_code_point(stretch[i])) continue;
        // The character that would be the line's next begins a new line,
        // unless it is the stretch's last.
        if (line == kLongestUnbrokenLine && index + 1 != count) {
          // Each inserted line feed needs at least 1024 bytes before it, so this reserve covers
          // the text and all the line feeds.
          if (out.empty()) out.reserve(text.size() + text.size() / kLongestUnbrokenLine + 1);
          const std::size_t at = start + i;
          out.append(text, copied, at - copied);
          out.push_back('\n');
          copied = at;
          line = 0;
        }
        ++line;
        ++index;
      }
    }
    start = end;
  }
  // A cut is never at offset 0, so 0 here means that nothing was inserted.
  if (copied == 0) return std::nullopt;
  out.append(text, copied);
  return out;
}

text::StyledText build_input_runs(const state::CoreState& core, std::uint32_t key, std::string_view text,
                                  bool placeholder_shown) {
  const tree::ElementNode& n = core.tree().element(key);
  const ResolvedTextStyle resolved = resolved_text_style(core, key);
  text::TextRunStyle style = resolved.style;
  // Placeholder text has a colour of its own; what the user typed, or the
  // value, has the ordinary one.
  if (placeholder_shown) {
    // The colour must be set before `style` is copied into the base style and the runs below.
    if (const std::optional<css::PackedColor> color = placeholder_color(n)) style.color = *color;
  }
  text::StyledText out;
  out.base_style = style;
  out.text_align = resolved.align;
  if (n.class_state.resolved_direction == tree::classes::kRightToLeft) {
    out.base_direction = 1;
    out.writing_direction = 1;
  }
  const bool multiline = n.input() && n.input()->multiline != 0;
  // A single-line input skips the cutting too: 3,000 letters stay on one line.
  if (!multiline) {
    out.no_wrap = 1;
    text::split_runs(out, text, style);
    if (text.empty()) text::push_run(out, kEmptyLineFiller, style);
    return out;
  }
  // `broken` owns the bytes that the view in the next call points to.
  const std::optional<std::string> broken = break_long_stretches(text);
  text::split_runs(out, broken ? std::string_view(*broken) : text, style);
  // Testing the original `text` is enough, as an inserted line feed always has a character after
  // it. "a\n" gets the filler after its line feed, "ab" gets none.
  if (text.empty() || text.back() == '\n') text::push_run(out, kEmptyLineFiller, style);
  return out;
}

void update_input_text_block(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const tree::ElementNode& n = tree.element(key);
  if (!n.layout || !n.input()) return;
  const layout::NodeKey layout_key = *n.layout;
  // What the input shows: its text (the value, or what the field reported
  // since), else its placeholder.
  const std::string& value = n.input()->text;
  const bool placeholder_shown = value.empty() && !n.input()->placeholder.empty();
  text::TextParams shown{
      build_input_runs(core, key, placeholder_shown ? n.input()->placeholder : value, placeholder_shown), {}, false};
  text::TextParams sample{build_input_runs(core, key, kInputSampleText, false), {}, false};
  layout::TextContext* block = layout::text_context(tree.layout_tree(), layout_key);
  if (!block) qel_util::invariant_stop(kNoTextContext);
  // Both comparisons come before the moves below, which empty `shown` and `sample`.
  const bool shown_same = same_runs(block->params, shown);
  const bool sample_same = block->sample && same_runs(block->sample->params, sample);
  tree::InputRecord& input = *tree.element_mut(key).input();
  // The flag counts as a change by itself: a placeholder "abcd" and a value "abcd" can have equal
  // runs, yet `report_content_size` measures them differently.
  if (shown_same && sample_same && input.placeholder_shown == placeholder_shown) return;
  input.placeholder_shown = placeholder_shown;
  if (!shown_same) store_runs(*block, std::move(shown));
  if (!sample_same) {
    block->sample = std::make_unique<layout::TextContext>();
    store_runs(*block->sample, std::move(sample));
  }
  tree.layout_tree().mark_dirty(layout_key);
  core.layout_needed = true;
}

void report_content_size(state::CoreState& core, std::uint32_t key, float content_width) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const tree::ElementNode& n = tree.element(key);
  if (!n.input()) qel_util::invariant_stop("input state");
  // Leaving here keeps the last reported size, so a later call can still report the difference.
  if (!n.layout || !core.text_system) return;
  layout::TextContext* block = layout::text_context(tree.layout_tree(), *n.layout);
  if (!block || !block->params) return;
  const bool multiline = n.input()->multiline != 0;
  const std::uint32_t mode = multiline ? text::kAtWidth : text::kUnconstrained;
  // A single-line input uses a width of 0, so a change of its box's width does not invalidate the
  // cached empty size.
  const float width = multiline ? content_width : 0.0f;
  const TextRounding rounding = text_rounding(core);
  std::array<float, 2> size;
  if (n.input()->placeholder_shown) {
    const tree::InputRecord& kept = *n.input();
    // This compares pointers, not contents: the cached size holds until `store_runs` replaces the
    // shown runs or the width changes.
    if (kept.empty_size_runs == block->params && kept.empty_size_width == width) {
      size = kept.empty_size;
    } else {
      // A temporary block measures the empty text, since the input's own block holds the
      // placeholder. The filler in its runs gives it the height of a line.
      layout::TextContext empty;
      empty.params =
          std::make_shared<const text::TextParams>(text::TextParams{build_input_runs(core, key, "", false), {}, false});
      const text::TextSize measured = text_block_size(*core.text_system, empty, mode, width, rounding);
      size = {measured.width, measured.height};
      tree::InputRecord& input = *tree.element_mut(key).input();
      input.empty_size_runs = block->params;
      input.empty_size_width = width;
      input.empty_size = size;
    }
  } else {
    const text::TextSize measured = text_block_size(*core.text_system, *block, mode, width, rounding);
    size = {measured.width, measured.height};
  }
  tree::InputRecord& input = *tree.element_mut(key).input();
  // The size is stored before the event is queued, so the same size stays silent next time. With
  // characters 7 wide, "abc" to "abcd" goes from 21 to 28 and reports; "abcd" again does not.
  if (input.content_size == size) return;
  input.content_size = size;
  records::FieldList fields;
  fields.fields.push_back({"width", static_cast<double>(size[0])});
  fields.fields.push_back({"height", static_cast<double>(size[1])});
  core.dispatcher.outgoing_events().push_back({std::move(fields), n.id, records::EventKind::ContentSizeChange});
}

}  // namespace qel_core::frame
