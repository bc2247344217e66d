#include "qel_core/events/reports/environment_reports.h"

#include <utility>

#include "qel_core/events/reports/environment_apply.h"

namespace qel_core::core::reports {

namespace ambient = element::ambient;

namespace {

// What the application forced replaces the platform's value.
void apply_overrides(const CoreState::EnvironmentOverrides& forced, ambient::AmbientEnvironment& record) {
  ambient::LocaleSettings& settings = record.locale_settings;
  if (forced.locale) record.locale = *forced.locale;
  if (forced.languages) {
    settings.languages = forced.languages->tags;
    settings.language_count = forced.languages->count;
  }
  if (forced.time_zone) settings.time_zone = *forced.time_zone;
  if (forced.temperature_unit) settings.temperature_unit = *forced.temperature_unit;
  if (forced.measurement_system) settings.measurement_system = *forced.measurement_system;
  if (forced.hour_cycle) settings.hour_cycle = *forced.hour_cycle;
  if (forced.first_day_of_week) settings.first_day_of_week = *forced.first_day_of_week;
  if (forced.rtl) record.rtl = *forced.rtl;
}

// The window's rectangles: what moves while the window is dragged or
// resized. Floats compare by value (a NaN differs).
bool same_geometry(const ambient::WindowState& a, const ambient::WindowState& b) {
  return a.bounds == b.bounds && a.content_bounds == b.content_bounds && a.placement == b.placement;
}

// Everything else of the window that counts: its display, mode, scale and
// flags. Whether the placement was saved is carried along uncompared.
bool same_beyond_geometry(const ambient::WindowState& a, const ambient::WindowState& b) {
  return a.display == b.display && a.mode == b.mode && a.scale_factor == b.scale_factor &&
         a.minimized == b.minimized && a.visible == b.visible && a.focused == b.focused &&
         a.extra_flag == b.extra_flag;
}

void apply_now(ScriptDelivery* host, CoreState& core, ambient::AmbientEnvironment record) {
  core.environment_current = record.window;
  core.environment_pending.reset();
  core.environment_deadline.reset();
  apply_environment(host, core, std::move(record));
}

}  // namespace

void environment_report(ScriptDelivery* host, CoreState& core, ambient::AmbientEnvironment record) {
  apply_overrides(core.environment_overrides, record);
  if (core.environment_suppress) record.shaders_available = false;
  const std::optional<ambient::WindowState>& current = core.environment_current;
  if (!current || !record.window || !same_beyond_geometry(*current, *record.window) ||
      same_geometry(*current, *record.window)) {
    apply_now(host, core, std::move(record));
    return;
  }
  // Only the rectangles moved: the record waits, and what applies now keeps
  // the window as it stands. A burst of equal records keeps its deadline.
  const bool same_as_held = core.environment_pending && core.environment_deadline && core.environment_pending->window &&
                            same_geometry(*core.environment_pending->window, *record.window) &&
                            same_beyond_geometry(*core.environment_pending->window, *record.window);
  if (!same_as_held) core.environment_deadline = time::add(time::monotonic_now(), kEnvironmentHoldOff);
  core.environment_pending = record;
  record.window = *current;
  apply_environment(host, core, std::move(record));
}

void environment_refresh(ScriptDelivery* host, CoreState& core) {
  core.environment_suppress = true;
  if (!core.environment_stored.shaders_available) return;
  ambient::AmbientEnvironment copy = core.environment_stored;
  copy.shaders_available = false;
  apply_environment(host, core, std::move(copy));
}

void apply_due_environment(ScriptDelivery* host, CoreState& core) {
  if (!core.environment_pending || !core.environment_deadline) return;
  if (time::monotonic_now() < *core.environment_deadline) return;
  ambient::AmbientEnvironment record = std::move(*core.environment_pending);
  apply_now(host, core, std::move(record));
}

std::optional<time::Instant> environment_due(const CoreState& core) {
  if (!core.environment_pending) return std::nullopt;
  return core.environment_deadline;
}

}  // namespace qel_core::core::reports
