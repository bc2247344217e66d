/*
 * Holds a window request against the windows grant of the main set and, where there is one, of the
 * second set, which can only narrow the answer. Opening a window runs a fixed chain of checks and
 * returns the text of the first refusal. Changing attributes instead collects the refused names
 * and clears those fields in the caller's struct. The opening check reuses the attribute check on
 * a copy, with the level taken out so that it can be judged more strictly afterwards.
 */
#include "qel_core/access/window_grants.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace qel_core::access {

namespace {

constexpr std::uint8_t kOverlayKind = static_cast<std::uint8_t>(WindowKind::Overlay);
constexpr std::uint8_t kNormalLevel = static_cast<std::uint8_t>(WindowLevelGrant::Normal);
// The code for "auto", which needs no grant.
constexpr std::uint8_t kPointerEventsAuto = 0;

// A null result means either no set or a set without a windows grant, so callers test
// `scope.second` themselves to tell these apart. The pointer refers into the scope and lasts no
// longer than it.
const WindowGrants* windows_of(const std::optional<Capabilities>& set) {
  return set && set->windows ? &*set->windows : nullptr;
}

bool kind_granted(const WindowGrants& grant, std::uint8_t kind) {
  // An overlay has to pass both tests: the flag here and the kind list below. With kinds
  // ["normal"] and `overlay` true it is still refused. An empty list admits any kind that gets
  // this far.
  if (kind == kOverlayKind && !grant.overlay) return false;
  return grant.kinds.empty() ||
         std::ranges::any_of(grant.kinds, [&](WindowKind k) { return static_cast<std::uint8_t>(k) == kind; });
}

bool level_listed(const WindowGrants& grant, std::uint8_t level) {
  // An empty list places no limit on the level.
  return grant.levels.empty() || std::ranges::any_of(grant.levels, [&](WindowLevelGrant l) {
           return static_cast<std::uint8_t>(l) == level;
         });
}

// The level is granted by the first set's grant and, when there is a
// second set, by a windows grant of that set too.
bool level_granted(const GrantScope& scope, std::uint8_t level) {
  const WindowGrants* first = scope.main.windows ? &*scope.main.windows : nullptr;
  if (first == nullptr || !level_listed(*first, level)) return false;
  if (!scope.second) return true;
  const WindowGrants* second = windows_of(scope.second);
  return second != nullptr && level_listed(*second, level);
}

bool overlay_granted(const GrantScope& scope) {
  const bool first = scope.main.windows && scope.main.windows->overlay;
  if (!scope.second) return first;
  const WindowGrants* second = windows_of(scope.second);
  return first && second != nullptr && second->overlay;
}

std::string_view name_of(std::span<const std::string_view> names, std::uint8_t code) {
  // Codes come in as plain bytes, so one past the table, such as 9, must not index it.
  return code < names.size() ? names[code] : std::string_view("unknown");
}

}  // namespace

std::optional<std::string> window_open_refusal(const GrantScope& scope, std::uint8_t kind,
                                               GrantedWindowAttributes attributes, std::uint32_t open_count) {
  const WindowGrants* first = scope.main.windows ? &*scope.main.windows : nullptr;
  const WindowGrants* second = windows_of(scope.second);
  // After this line `first` is not null, and `second` is null only when the scope has no second
  // set. The checks below rely on both.
  if (first == nullptr || (scope.second && second == nullptr)) return std::string(kWindowsNotGranted);

  if (!kind_granted(*first, kind) || (second != nullptr && !kind_granted(*second, kind))) {
    const std::string_view hint = kind == kOverlayKind ? kOverlayKindHint : std::string_view();
    // `fmt::runtime` turns off the compile-time check of the pattern, so the number of
    // placeholders in the constant must be kept in step with the arguments here.
    return fmt::format(fmt::runtime(kWindowKindNotGranted), name_of(kWindowKindNames, kind), hint);
  }

  // `open_count` does not include the new window: with a max of 2, one open window lets another
  // open and two refuse it. A set without `max` sets no limit.
  if ((first->max && open_count >= *first->max) || (second != nullptr && second->max && open_count >= *second->max)) {
    return std::string(kWindowMaxReached);
  }

  // The level has a step of its own below.
  GrantedWindowAttributes rest = attributes;
  // With the level cleared, the call below can refuse only "pointerEvents", which is therefore
  // reported before any refused level.
  rest.level = kAttributeNotGiven;
  if (const std::vector<std::string_view> refused = refused_window_attributes(scope, rest); !refused.empty()) {
    return fmt::format(fmt::runtime(kWindowAttributeNotGranted), refused.front());
  }

  // Level 0 is tested here too, so a window cannot open at "normal" when the list is ["floating"].
  if (attributes.level != kAttributeNotGiven && !level_granted(scope, attributes.level)) {
    return fmt::format(fmt::runtime(kWindowLevelNotGranted), name_of(kWindowLevelNames, attributes.level));
  }
  return std::nullopt;
}

std::vector<std::string_view> refused_window_attributes(const GrantScope& scope, GrantedWindowAttributes& attributes) {
  std::vector<std::string_view> refused;
  // Unlike opening, a change to "normal" passes whatever the level list says, so a raised window
  // can be put back.
  if (attributes.level != kNormalLevel && attributes.level != kAttributeNotGiven &&
      !level_granted(scope, attributes.level)) {
    attributes.level = kAttributeNotGiven;
    refused.push_back("level");
  }
  // Pointer events other than "auto" hang on the `overlay` flag of both sets, whatever the kind of
  // the window.
  if (attributes.pointer_events != kPointerEventsAuto && attributes.pointer_events != kAttributeNotGiven &&
      !overlay_granted(scope)) {
    attributes.pointer_events = kAttributeNotGiven;
    refused.push_back("pointerEvents");
  }
  return refused;
}

}  // namespace qel_core::access
