#include "qel_core/state/environment.h"

#include <cmath>

#include "qel_core/state/overlay_anchor.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/state/window_placement.h"

namespace qel_core::state {

namespace ambient = ambient;

namespace {

// The locale, the preferred languages and the menu titles' style: what the
// menus' item titles are made from.
bool same_locale_group(const ambient::AmbientEnvironment& a, const ambient::AmbientEnvironment& b) {
  if (a.locale != b.locale || a.menu_style != b.menu_style) return false;
  const ambient::LocaleSettings& x = a.locale_settings;
  const ambient::LocaleSettings& y = b.locale_settings;
  if (x.language_count != y.language_count) return false;
  for (std::size_t i = 0; i < x.language_count && i < x.languages.size(); ++i) {
    if (x.languages[i] != y.languages[i]) return false;
  }
  return true;
}

// A cell size counts only with both sides positive and finite.
std::optional<std::pair<float, float>> usable_cells(const std::optional<std::pair<float, float>>& cells) {
  if (!cells) return std::nullopt;
  const auto [w, h] = *cells;
  if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) return std::nullopt;
  return cells;
}

void requeue_density_changes(CoreState& core, float old_ratio, float new_ratio) {
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> keys;
  tree.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    const auto* sources = tree::node_extra_or_default(n).asset_sources.get();
    if (!sources) return;
    for (const tree::AssetImageSource& source : *sources) {
      if (density_variant(source.url, source.variants, old_ratio) !=
          density_variant(source.url, source.variants, new_ratio)) {
        keys.push_back(key);
        return;
      }
    }
  });
  for (std::uint32_t key : keys) {
    tree.element_mut(key).restyle = true;
    tree.invalidate_node(key, 0);
  }
}

// A new overlay placement value: overlays anchored to the root follow it,
// so the first of them whose anchor resolves asks for layout.
void follow_root_overlays(CoreState& core) {
  core.overlay_environment_changed = true;
  for (const auto& [key, record] : core.tree().overlays().records) {
    if (!tree::anchored_to_node(record.anchor_kind) || record.anchor_id != records::kRootNode || !core.tree().contains(key)) continue;
    if (anchor_rect(core, key)) {
      core.layout_needed = true;
      return;
    }
  }
}

// The text context follows the cell size as the text was last laid out
// for; the layout tree follows a cell size (or, with one, the grid flag)
// that changed between records (a terminal mode set up with the core stays
// while records carry none).
void apply_cell_size(CoreState& core, const std::optional<std::pair<float, float>>& old_cells,
                     const std::optional<std::pair<float, float>>& cells, bool grid_changed) {
  if (cells != core.text_cell_size) {
    core.text_cell_size = cells;
    invalidate_text_layouts(core);
  }
  if (cells == old_cells && !(cells && grid_changed)) return;
  layout::LayoutTree& layout = core.tree().layout_tree();
  std::optional<layout::terminal::TerminalSettings> terminal;
  if (cells) {
    terminal = layout.terminal().value_or(layout::terminal::TerminalSettings{});
    terminal->cell_width = cells->first;
    terminal->cell_height = cells->second;
  }
  layout.set_terminal(terminal);
  layout.clear_all_layouts();
  core.layout_needed = true;
  core.pass_requests = {true, true, true, true};
}

}  // namespace

float usable_ratio(float ratio) { return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0f; }

std::optional<float> density_variant(std::string_view url, std::uint8_t variants, float ratio) {
  if (!url.starts_with("asset:/") || url.find_first_of("#?") != std::string_view::npos) return std::nullopt;
  if ((variants & 0x1F) == 0) return std::nullopt;
  if (ratio <= 1 && (variants & tree::kDensity1x) != 0) return std::nullopt;
  constexpr std::pair<std::uint8_t, float> kScales[] = {
      {tree::kDensity1_5x, 1.5f}, {tree::kDensity2x, 2.0f}, {tree::kDensity3x, 3.0f}, {tree::kDensity4x, 4.0f}};
  for (const auto& [bit, scale] : kScales) {
    if ((variants & bit) != 0 && scale >= ratio) return scale;
  }
  for (auto it = std::rbegin(kScales); it != std::rend(kScales); ++it) {
    if ((variants & it->first) != 0) return it->second;
  }
  return std::nullopt;
}

void set_root_size(CoreState& core, float width, float height) {
  if (!(width > 0 && height > 0)) return;
  if (width == core.window_size[0] && height == core.window_size[1]) return;
  core.window_size = {width, height};
  const tree::ElementNode& root = core.tree().element(core.root_key);
  if (root.layout) core.tree().layout_tree().mark_dirty(*root.layout);
  core.layout_needed = true;
}

void set_scale_factor(CoreState& core, float scale) {
  const float usable = usable_ratio(scale);
  if (usable == core.device_scale) return;
  core.device_scale = usable;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  restyle_node(core, core.root_key);
}

void restyle_node(CoreState& core, std::uint32_t key) { core.tree().classes().restyle_node(key); }

void restyle_dependents(CoreState& core, std::uint16_t mask) {
  if (mask == 0) return;
  std::vector<std::uint32_t> keys;
  core.tree().for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    const std::uint16_t classes = n.class_state.classes ? n.class_state.classes->dependence : 0;
    if (((n.environment_dependencies | classes) & mask) != 0) keys.push_back(key);
  });
  for (std::uint32_t key : keys) restyle_node(core, key);
}

void rebuild_app_menus(CoreState& core) {
  core.app_menus_dirty = true;
  ++core.app_menu_rebuilds;
}

void set_environment(CoreState& core, const ambient::AmbientEnvironment& environment) {
  reactive::RuntimeScope scope(*core.reactive_runtime);
  const ambient::AmbientEnvironment old = core.environment;
  const bool differs = !(old == environment);
  const bool locale_differs = !same_locale_group(old, environment);
  // NaN differs from everything, also from itself.
  if (!(old.overlay_placement == environment.overlay_placement)) follow_root_overlays(core);
  core.environment = environment;

  if (old.window_size != environment.window_size) {
    // Classes read the viewport the root is laid out at.
    if (environment.window_size.width > 0 && environment.window_size.height > 0) {
      tree::classes::ClassContext& cx = core.tree().class_context();
      cx.viewport_width = environment.window_size.width;
      cx.viewport_height = environment.window_size.height;
    }
    restyle_dependents(core, kDependsWindowSize);
    set_root_size(core, environment.window_size.width, environment.window_size.height);
  }
  // NaN differs from everything, also from itself.
  if (!(old.pixel_ratio == environment.pixel_ratio)) {
    requeue_density_changes(core, old.pixel_ratio, environment.pixel_ratio);
  }
  if (const float ratio = usable_ratio(environment.pixel_ratio); ratio != core.text_pixel_ratio) {
    core.text_pixel_ratio = ratio;
    invalidate_text_layouts(core);
    tree::ElementTree& tree = core.tree();
    std::vector<layout::NodeKey> mounted;
    tree.for_each_element([&](std::uint32_t, const tree::ElementNode& n) {
      if (n.layout && n.mounted) mounted.push_back(*n.layout);
    });
    for (layout::NodeKey k : mounted) tree.layout_tree().mark_dirty(k);
    core.layout_needed = true;
  }
  const std::optional<std::pair<float, float>> cells = usable_cells(environment.cell_size);
  apply_cell_size(core, usable_cells(old.cell_size), cells, (old.cell_grid != 0) != (environment.cell_grid != 0));
  // The class environment: each byte that changed restyles what its
  // variants touch. The record's scheme is the one in force (the
  // application's choice was laid over the system's before it came here);
  // the terminal byte follows a usable cell size, which keeps the layout
  // tree in terminal mode.
  style::utility::Environment class_env = core.tree().class_context().environment;
  class_env.dark = environment.color_scheme ? 1 : 0;
  class_env.reduced_motion = environment.reduce_motion ? 1 : 0;
  class_env.fine_pointer = environment.fine_pointer ? 1 : 0;
  class_env.terminal = cells ? 1 : 0;
  core.tree().classes().set_environment(class_env);
  // The first record is published whatever it holds: components read the
  // environment only once one was set.
  if (differs || !core.reactive_runtime->ambient.environment_present) {
    (void)ambient::set_environment(*core.reactive_runtime, environment);
  }
  if (locale_differs) {
    core.pass_requests[1] = core.pass_requests[2] = core.pass_requests[3] = true;
    rebuild_app_menus(core);
    // The standard menu items' labels first, then the text of a language
    // that changed.
    state::localize_app_menu(core);
    state::watch_app_language(core);
  }
  if (const std::optional<ambient::WindowState>& window = environment.window) {
    const auto& p = window->placement;
    save_window_placement(core, records::kRootNode, {p[0], p[1], p[2], p[3], window->mode, window->placement_changed});
  }
}

void refresh_with_window_size(CoreState& core, float width, float height) {
  ambient::AmbientEnvironment environment = core.environment;
  environment.window_size = {width, height};
  // The application may have chosen another appearance since the record
  // was applied.
  environment.color_scheme = core.dispatcher.root_settings().dark();
  set_environment(core, environment);
}

}  // namespace qel_core::state
