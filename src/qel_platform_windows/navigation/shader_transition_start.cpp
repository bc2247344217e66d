#include "qel_platform_windows/navigation/shader_transition_start.h"

#include <array>
#include <utility>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/navigation/snapshot.h"
#include "qel_platform_windows/shader/transition_host.h"

namespace qel_platform_windows::navigation {

namespace {

// The transition the page's header options name; none without one.
const qel_core::tree::PageTransition* page_transition(const NavigationState& navigation, const view::View* page) {
  if (page == nullptr) return nullptr;
  auto it = navigation.headers.find(page->node_id);
  if (it == navigation.headers.end() || !it->second.options) return nullptr;
  const qel_core::tree::PageTransition& transition = it->second.options->transition;
  return transition.shader ? &transition : nullptr;
}

// A page's picture as it is drawn at rest; none when it cannot be recorded.
os::Ref<os::draw::Image> page_picture(const mount::WindowTables& tables, view::View* page) {
  if (page == nullptr) return nullptr;
  return snapshot_picture(capture(*page, tables.scale));
}

}  // namespace

bool start_shader_transition(mount::WindowTables& tables, PageChange& change) {
  if (change.kind != PageChange::Kind::Stack || !change.stack_view || !tables.shader_device) return false;
  const qel_core::tree::PageTransition* transition =
      page_transition(tables.navigation, change.back ? change.outgoing.get() : change.incoming.get());
  if (transition == nullptr) return false;
  std::array<os::Ref<os::draw::Image>, 2> sides{page_picture(tables, change.outgoing.get()),
                                                page_picture(tables, change.incoming.get())};
  // Without both pictures the shader has nothing to move between: the
  // change keeps its own motion.
  if (!sides[0] || !sides[1]) return false;
  view::View& stack = *change.stack_view;
  view::ViewRef shown = view::new_view(view::kUnowned, view::ViewKind::Plain);
  shown->frame = {0, 0, stack.frame.width, stack.frame.height};
  view::attach_host(*shown,
                    qel_util::Rc<view::Host>(
                        new shader::ShaderTransitionHost(std::move(sides), tables.shader_device, kShaderFallbackSide)),
                    {0, 0, stack.frame.width, stack.frame.height});
  // Last among the stack's children: over both pages and the dimming layer.
  view::insert_child(stack, *shown, nullptr);
  change.transition = view::AttachedView(std::move(shown), 0);
  change.length = {static_cast<std::uint64_t>(transition->seconds), static_cast<std::uint32_t>(transition->nanoseconds)};
  return true;
}

}  // namespace qel_platform_windows::navigation
