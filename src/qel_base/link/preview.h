// The Link's hover preview: an overlay below the link holding a small card
// with the link's title and the two display parts of its address. The core
// opens it after the pointer rests on the link for half a second (option
// 10, the show delay) by sending "onShow"; the preview answers through
// option 11 (shown) and closes on "onDismiss". It never shows while the
// link is disabled or when both the title and the address are blank
// (empty after trimming white space); a blank title hides the title line,
// a blank address the address line. Colours, radius, text size and shadow
// come from the theme tokens. Not built in the terminal idiom. Engine
// thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/time.h"

namespace qel_base::link {

// The rest the pointer takes on the link before the preview opens.
inline constexpr qel_core::records::Duration kPreviewDelay{0, 500'000'000};
inline constexpr float kPreviewOffset = 4.0f;
inline constexpr float kPreviewMargin = 4.0f;
inline constexpr float kPreviewTitleMaxWidth = 480.0f;

// What the preview shows for a link's props; every text empty where its
// line is hidden.
struct PreviewContent {
  bool shows = false;          // the overlay may open on hover
  bool title_shown = false;    // the title line is laid out
  bool address_shown = false;  // the address line is laid out
  std::string title;
  std::string head;  // scheme, user, host and port
  std::string tail;  // path, query and fragment, maybe shortened
  friend bool operator==(const PreviewContent&, const PreviewContent&) = default;
};

// Whether the text is empty after trimming white space.
bool blank(std::string_view text);

// The preview of a link with these props. An address that does not parse
// as an absolute address (no scheme, or a web address without a valid
// host) keeps its line with empty parts.
PreviewContent preview_content(const std::optional<std::string>& href, const std::optional<std::string>& title,
                               bool disabled);

// The preview overlay following the three signals (`href` and `title`
// prop texts, the effective disabled flag).
qel_core::components::ElementBuilder preview_overlay(qel_core::reactive::ReactiveHandle href,
                                                     qel_core::reactive::ReactiveHandle title,
                                                     qel_core::reactive::ReactiveHandle disabled);

}  // namespace qel_base::link
