#include "qel_core/records/view_update.h"

namespace qel_core::view_update {

ViewUpdateTag ViewUpdate::tag() const {
  return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kTag; }, payload);
}

std::uint32_t view_update_node(const ViewUpdate& update) {
  return std::visit(
      [](const auto& p) -> std::uint32_t {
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

}  // namespace qel_core::view_update
