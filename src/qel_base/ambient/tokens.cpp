#include "qel_base/ambient/tokens.h"

#include <utility>

#include "qel_core/ambient/ambient.h"
#include "qel_util/panic.h"

namespace qel_base::ambient {

namespace {

// One per thread: the source the table was built from (compared by
// identity; a null source builds the default theme's table) and the table.
struct TokenCache {
  bool in_use = false;
  bool filled = false;
  std::shared_ptr<const theme::Tokens> source;
  TokenTableRef table;
};

TokenCache& thread_cache() {
  thread_local TokenCache cache;
  return cache;
}

// Marks the cache taken for the scope; a nested take is a broken invariant.
class CacheUse {
 public:
  explicit CacheUse(TokenCache& cache) : cache_(cache) {
    if (cache_.in_use) qel_util::invariant_stop(kCacheInUseMessage);
    cache_.in_use = true;
  }
  ~CacheUse() { cache_.in_use = false; }
  CacheUse(const CacheUse&) = delete;
  CacheUse& operator=(const CacheUse&) = delete;

 private:
  TokenCache& cache_;
};

}  // namespace

std::expected<TokenTableRef, qel_core::reactive::Failure> current_tokens() {
  std::expected<qel_core::ambient::ThemeTokensRef, qel_core::reactive::Failure> source =
      qel_core::ambient::current_tokens();
  if (!source) return std::unexpected(std::move(source.error()));
  TokenCache& cache = thread_cache();
  CacheUse use(cache);
  if (cache.filled && cache.source == *source) return cache.table;
  // Built before the old table is let go, so nothing the old table's
  // release does can see a half-replaced cache.
  auto table = std::make_shared<const theme::ThemeTokens>(theme::build_tokens(*source));
  TokenTableRef old = std::exchange(cache.table, table);
  cache.source = std::move(*source);
  cache.filled = true;
  return table;
}

std::expected<qel_core::element::ElementStyle, qel_core::reactive::Failure> token_colors(
    std::initializer_list<TokenColor> colors) {
  std::expected<TokenTableRef, qel_core::reactive::Failure> tokens = current_tokens();
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  qel_core::element::ElementStyle style;
  for (const auto& [property, token] : colors) {
    const theme::AdaptiveColor pair = (*tokens)->color(token).value_or(theme::AdaptiveColor{});
    qel_core::element::push_rule(style,
                                 qel_core::element::light_dark_color(property, qel_core::element::hsla_pair(pair)));
  }
  return style;
}

}  // namespace qel_base::ambient
