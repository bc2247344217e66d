// The token table that components read, through the ambient environment.
//
// The core's ambient tokens signal holds the theme record in force; the
// table built from it is kept in a per-thread cache keyed by that record's
// identity, so a read is a tracked signal read, a pointer compare and a
// count increment. A record rebuilt with equal content is a new theme and
// rebuilds the table.
#pragma once

#include <expected>
#include <memory>

#include "qel_base/theme/theme.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::ambient {

using TokenTableRef = std::shared_ptr<const theme::ThemeTokens>;

inline constexpr std::string_view kCacheInUseMessage = "the token cache is in use";

// The table of the current theme; the caller becomes a dependent of the
// ambient tokens signal. Fails with "the core sets the tokens" before the
// core set the signal. Re-entering the cache stops the thread.
std::expected<TokenTableRef, qel_core::reactive::Failure> current_tokens();

}  // namespace qel_base::ambient
