#include "qel_core/records/view_update.h"

namespace qel_core::records {

namespace {

// The update itself, inline or in its own block.
template <class P>
const P& inline_form(const P& p) {
  return p;
}
template <class P>
const P& inline_form(const qel_util::OutOfLine<P>& p) {
  return *p;
}

// Each kind answers to a tag of its own: the passes that read records by
// tag (the fusion, the coalescing, the drain) would take one kind for
// another.
constexpr bool tags_are_distinct() {
  const auto& tags = view_update_tags::TagTable<ViewUpdate::Payload>::kTags;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    for (std::size_t j = i + 1; j < tags.size(); ++j) {
      if (tags[i] == tags[j]) return false;
    }
  }
  return true;
}
static_assert(tags_are_distinct(), "two kinds of view update share a tag");

}  // namespace

std::uint32_t view_update_node(const ViewUpdate& update) {
  return std::visit(
      [](const auto& held) -> std::uint32_t {
        const auto& p = inline_form(held);
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, InsertView>) {
          return p.child;
        } else if constexpr (requires { p.node; }) {
          return p.node;
        } else {
          return 0;
        }
      },
      update.payload);
}

}  // namespace qel_core::records
