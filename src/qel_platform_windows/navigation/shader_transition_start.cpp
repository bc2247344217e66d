#include "qel_platform_windows/navigation/shader_transition_start.h"

#include <array>
#include <utility>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/navigation/snapshot.h"
#include "qel_platform_windows/shader/transition_host.h"

namespace qel_platform_windows::navigation {

namespace {


// A page's picture as it is drawn at rest; none when it cannot be recorded.
os::Ref<os::draw::Image> page_picture(const mount::WindowTables& tables, view::View* page) {
  if (page == nullptr) return nullptr;
  return snapshot_picture(capture(*page, tables.scale));
}

}  // namespace

bool start_shader_transition(mount::WindowTables& tables, PageChange& change) {
  if (change.kind != PageChange::Kind::Stack || !change.stack_view || !tables.shader_device) return false;
  if (!change.page_options || !change.page_options->transition.shader) return false;
  const qel_core::tree::PageTransition* transition = &change.page_options->transition;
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
