/*
 * Keeps one thread-local pointer to an installed provider side; while it is null, lookups fall
 * back to `provider_events()`.
 */
#include "qel_platform_windows/surface/automation_events.h"

namespace qel_platform_windows::surface {
namespace {

thread_local AutomationEvents* t_events = nullptr;

}  // namespace

AutomationEvents* automation_events() { return t_events != nullptr ? t_events : &provider_events(); }

void set_automation_events(AutomationEvents* events) { t_events = events; }

}  // namespace qel_platform_windows::surface
