/*
 * Finds the node an update concerns by visiting its payload and choosing at compile time from the
 * fields the held type has.
 */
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

}  // namespace

std::uint32_t view_update_node(const ViewUpdate& update) {
  return std::visit(
      [](const auto& held) -> std::uint32_t {
        const auto& p = inline_form(held);
        using P = std::decay_t<decltype(p)>;
        // Tested by name because this record has no node field: the view being placed is its
        // child.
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
