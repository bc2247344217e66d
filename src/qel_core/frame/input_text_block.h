// The text blocks of text inputs: the styled runs of what an input shows
// (its text, else its placeholder), kept in the input's layout node as its
// text context, with a second block of a fixed sample text that gives the
// input its natural width. The layout engine measures both through
// `TextMeasure`; the platform field draws the text itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/text/text_runs.h"

namespace qel_core::frame {

// The text an input's natural width is measured from: twenty digit zeros.
inline constexpr std::string_view kInputSampleText = "00000000000000000000";
// U+200B ZERO WIDTH SPACE: gives an empty text, or the empty last line of a
// multi-line text, the height of a line.
inline constexpr std::string_view kEmptyLineFiller = "\xE2\x80\x8B";
// The most characters a line of a multi-line input holds between two line
// break opportunities.
inline constexpr std::size_t kLongestUnbrokenLine = 1024;

// The text with a line feed before every character that would make a line
// without a break opportunity (UAX #14) longer than kLongestUnbrokenLine
// characters, unless that character ends its stretch; none when no line
// feed is needed.
std::optional<std::string> break_long_stretches(std::string_view text);

// The runs of one text in the input's resolved text style (scaled as the
// input allows): the placeholder colour when the text is the placeholder;
// a single-line input does not wrap. The filler ends an empty text and a
// multi-line text ending with a line feed.
text::StyledText build_input_runs(const state::CoreState& core, std::uint32_t key, std::string_view text,
                                  bool placeholder_shown);

// Builds the input's blocks again and replaces what changed; only a change
// (of the runs, the sample's runs or whether the placeholder is shown)
// marks the layout node dirty. An element without a layout node or without
// an input record is left alone.
void update_input_text_block(state::CoreState& core, std::uint32_t key);

// The size of what a text input holds, reported to its `onContentSizeChange`
// (element event 45, "width" then "height") when it differs from the size
// reported last: its text measured at `content_width` when it is
// multi-line, on one line otherwise; while it shows its placeholder, the
// size of an empty text in its style. An input without a layout node or a
// built block reports nothing; an element without its input record stops
// the thread with "input state".
void report_content_size(state::CoreState& core, std::uint32_t key, float content_width);

}  // namespace qel_core::frame
