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

// The tag of each kind, by its index in the payload: the list of a page's
// start is read by tag more than once (the hand-over's fusion, the drain),
// and a load is cheaper than a visit.
template <class P>
struct Unwrapped {
  using type = P;
};
template <class P>
struct Unwrapped<qel_util::OutOfLine<P>> {
  using type = P;
};
template <class Variant>
struct TagTable;
template <class... Kinds>
struct TagTable<std::variant<Kinds...>> {
  static constexpr std::array<ViewUpdateTag, sizeof...(Kinds)> kTags{Unwrapped<Kinds>::type::kTag...};
};

}  // namespace

ViewUpdateTag ViewUpdate::tag() const { return TagTable<Payload>::kTags[payload.index()]; }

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
