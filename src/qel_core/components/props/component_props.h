// The element props that reach from the node commands into the component
// runtime: `component` on a view mounts a library component, on a GPU view
// it attaches the renderer registered under that name; the slot and render
// names that components look elements up by; a compiled component's typed
// prop; and a GPU renderer given directly. Engine thread only.
#pragma once

#include <memory>
#include <string_view>

#include "qel_core/commands/dispatcher_fwd.h"
#include "qel_core/components/instances/component_state.h"


namespace qel_core::components::inline props {

inline constexpr std::string_view kLogTarget = "qel_core::components::props";

inline constexpr std::string_view kNoComponentFormat = "no component is registered as `{}`: it renders nothing";
inline constexpr std::string_view kNoRendererFormat = "no GPU renderer is registered as `{}`; the view draws nothing";
inline constexpr std::string_view kNotAGpuViewFormat = "a GPU renderer on node {}, which is no GPU view";
inline constexpr std::string_view kNoComponentHostFormat =
    "a compiled component's prop was set on node {}, which hosts none";
inline constexpr std::string_view kPropErrorFormat = "{}: {}";
inline constexpr std::string_view kUnnamedComponent = "?";
inline constexpr std::string_view kCoreTarget = "qel_core::components::props";
// What a GPU view's new renderer marks on it: a redraw and its native part.
inline constexpr uint32_t kRendererChangedBits = 0x20080;

// Mounts the library component of that name on the view. A view that hosts
// an instance already keeps it: a component's kind is fixed once mounted.
// An unknown name is warned once and mounts an instance that shows nothing.
void bind_view_component(ComponentState& state, NodeId node, std::string_view name);

// Gives a GPU view its renderer (none: no renderer). The same renderer
// again changes nothing; a change is queued for the platform.
void set_gpu_renderer(ComponentState& state, uint32_t key, NodeId node, std::shared_ptr<const void> renderer);

// A view named for a component's slot or render takes its layout again.
void refresh_named_node(ComponentState& state, uint32_t key);

// The router of the component prop kinds (0 on views and GPU views, 1, 2,
// 5 and 8), which the core installs in its dispatcher.
std::unique_ptr<commands::ComponentProps> make_component_props(ComponentState& state);

}  // namespace qel_core::components::props
