/*
 * Carries out the props that tie a node to a component or a GPU renderer. CoreComponentProps picks
 * the action by the value's kind, and all actions work on the one ComponentState in the core. The
 * results are left there for later work: queued instances, listed renderer changes and invalidated
 * nodes. A component has to be mounted on the node before its own props arrive, otherwise they are
 * dropped with a warning.
 */
#include "qel_core/components/props/component_props.h"

#include <fmt/format.h>

#include <utility>

#include "qel_core/components/instances/payload.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::core::components::inline props {

namespace {

using prop_value::PropKind;
namespace prop = element::prop;

constexpr std::string_view kInvalidKey = "invalid key";

// The view points into the text the value shares, so it must not outlive that text. Any other
// payload, or a null text, reads as empty.
std::string_view text_of(const prop::PropValue& value) {
  if (const auto* text = std::get_if<prop::SharedText>(&value.payload); text && *text) return **text;
  return {};
}

// Moves the pointer out, so the payload is spent afterwards. Another payload type gives null,
// which set_gpu_renderer treats as a removal.
std::shared_ptr<const void> renderer_of(prop::PropValue& value) {
  if (auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload)) return std::move(*shared);
  return nullptr;
}

// The component object answers with an error, which is only logged, or with whether anything
// changed; just a real change queues the instance.
void set_component_prop(ComponentState& state, NodeId node, const prop::PropValue& value) {
  ComponentInstance* instance = state.find(node);
  auto* box = instance ? std::get_if<ComponentObjectBox>(&instance->object) : nullptr;
  if (box == nullptr || !box->object) {
    QEL_WARN(kCoreTarget, kNoComponentHostFormat, node);
    return;
  }
  std::expected<bool, std::string> changed = box->object->set_prop(value);
  if (!changed) {
    const std::string_view name =
        instance->descriptor ? std::string_view(instance->descriptor->type_name) : kUnnamedComponent;
    QEL_WARN(kLogTarget, kPropErrorFormat, name, changed.error());
    return;
  }
  if (*changed) state.queue_instance(node);
}

// A payload without text stores a null name and keeps the node's entry. The map goes by node id,
// the refresh by tree key.
void set_named_node(ComponentState& state, std::unordered_map<NodeId, prop::SharedText>& names, NodeId node,
                    uint32_t key, const prop::PropValue& value) {
  prop::SharedText name;
  if (const auto* text = std::get_if<prop::SharedText>(&value.payload)) name = *text;
  names.insert_or_assign(node, std::move(name));
  refresh_named_node(state, key);
}

class CoreComponentProps final : public commands::ComponentProps {
 public:
  // Only the pointer is kept, so the core must outlive this object.
  explicit CoreComponentProps(CoreState& core) : core_(&core) {}

  void apply(NodeId id, uint32_t key, prop::PropValue value) override {
    ComponentState& state = core_->components;
    switch (static_cast<PropKind>(value.kind)) {
      case PropKind::Component: {
        if (state.dispatcher().node_kind(key) == NodeKind::View) {
          bind_view_component(*core_, id, text_of(value));
          return;
        }
        const std::string name(text_of(value));
        std::shared_ptr<const void> renderer;
        // An unknown name leaves the renderer null, so after the warning the view loses the one it
        // had.
        if (auto found = state.gpu_renderers.find(name); found != state.gpu_renderers.end()) {
          renderer = found->second;
        } else {
          QEL_WARN(kCoreTarget, kNoRendererFormat, name);
        }
        set_gpu_renderer(state, key, id, std::move(renderer));
        return;
      }
      case PropKind::ComponentSlot: set_named_node(state, state.named_nodes, id, key, value); return;
      case PropKind::ComponentRender: set_named_node(state, state.render_names, id, key, value); return;
      case PropKind::ComponentProp: set_component_prop(state, id, value); return;
      case PropKind::GpuRenderer:
        // Checked here for the warning; set_gpu_renderer ignores other node kinds silently.
        if (state.dispatcher().node_kind(key) != NodeKind::GpuView) {
          QEL_WARN(kCoreTarget, kNotAGpuViewFormat, id);
          return;
        }
        set_gpu_renderer(state, key, id, renderer_of(value));
        return;
      default: return;
    }
  }

 private:
  CoreState* core_;
};

}  // namespace

// A node that is already a host keeps its component, so a second name has no effect. Among entries
// with equal names the first wins, and an unknown name is mounted with neither record nor object.
void bind_view_component(CoreState& core, NodeId node, std::string_view name) {
  ComponentState& state = core.components;
  if (state.is_host(node)) return;
  const ComponentEntry* entry = nullptr;
  if (state.ui_set_components) {
    for (const ComponentEntry& candidate : *state.ui_set_components) {
      if (candidate.type_name == name) {
        entry = &candidate;
        break;
      }
    }
  }
  if (entry == nullptr) {
    warn_once(core, fmt::format(fmt::runtime(kNoComponentFormat), name));
    mount_component(state, node, nullptr, nullptr);
  } else {
    mount_component(state, node, entry->record, entry->make ? entry->make() : nullptr);
  }
  if (std::optional<uint32_t> key = state.dispatcher().key_of(node)) refresh_named_node(state, *key);
}

void set_gpu_renderer(ComponentState& state, uint32_t key, NodeId node, std::shared_ptr<const void> renderer) {
  const ElementTree& tree = state.dispatcher().tree();
  if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
  if (tree.element(key).node_kind != NodeKind::GpuView) return;
  auto stored = state.gpu_views.find(key);
  const std::shared_ptr<const void>* current = stored == state.gpu_views.end() ? nullptr : &stored->second;
  // Renderers are compared by address, and none against null counts as equal, so repeating a prop
  // invalidates nothing.
  if ((current ? current->get() : nullptr) == renderer.get()) return;
  if (renderer) {
    state.gpu_views.insert_or_assign(key, renderer);
  } else {
    state.gpu_views.erase(key);
  }
  // The move must come after the map has taken its copy, or the map would store null.
  state.renderer_changes.push_back({node, std::move(renderer)});
  state.dispatcher().tree_mut().invalidate_node(key, kRendererChangedBits);
}

// A key no longer in the tree is ignored, as are nodes that are not views or have no layout.
void refresh_named_node(ComponentState& state, uint32_t key) {
  ElementTree& tree = state.dispatcher().tree_mut();
  if (!tree.contains(key)) return;
  const ElementNode& element = tree.element(key);
  if (element.node_kind != NodeKind::View || !element.layout) return;
  tree.invalidate_node(key, kStyleAndLayoutBits);
}

std::unique_ptr<commands::ComponentProps> make_component_props(CoreState& core) {
  return std::make_unique<CoreComponentProps>(core);
}

}  // namespace qel_core::core::components::props
