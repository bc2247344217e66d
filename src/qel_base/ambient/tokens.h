// The token table that components read, through the ambient environment.
//
// The core's ambient tokens signal holds the theme record in force; the
// table built from it is kept in a per-thread cache keyed by that record's
// identity, so a read is a tracked signal read, a pointer compare and a
// count increment. A record rebuilt with equal content is a new theme and
// rebuilds the table.
#pragma once

#include <expected>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "qel_base/theme/theme.h"
#include "qel_core/element/style.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::ambient {

using TokenTableRef = std::shared_ptr<const theme::ThemeTokens>;

inline constexpr std::string_view kCacheInUseMessage = "the token cache is in use";

// The table of the current theme; the caller becomes a dependent of the
// ambient tokens signal. Fails with "the core sets the tokens" before the
// core set the signal. Re-entering the cache stops the thread.
std::expected<TokenTableRef, qel_core::reactive::Failure> current_tokens();

// A colour property and the theme token that colours it.
using TokenColor = std::pair<qel_core::style::PropertyId, std::string_view>;
// An element style of one light/dark colour rule per pair, in order, the
// token's two colours as the theme gives them (a token the theme lacks
// gives transparent black); the table is read tracked, so a bound style
// follows a theme change, and the scheme in force picks the colour.
std::expected<qel_core::element::ElementStyle, qel_core::reactive::Failure> token_colors(
    std::initializer_list<TokenColor> colors);

}  // namespace qel_base::ambient
