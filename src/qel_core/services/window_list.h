// The host's list of windows and the window element of each.
//
// The window list is a signal of `WindowItem`s kept in the runtime's
// service map (made on first use, under no owner). The opened-windows host
// shows it through an element flow keyed by the items' ids: each row is a
// window element shown while the window's open source answers true and no
// close request latched it (closing hides the window until the source
// turns false and true again); in the terminal idiom, and on platforms
// without desktop windows, the row shows the window's content inline
// instead.
//
// A window element enters itself in the declared-window registry (another
// signal of the service map; two windows with equal ids keep their own
// entries), gives its content a `WindowContext`, keeps five state signals
// that the platform's window reports update, and computes its window
// attributes from the window's base settings, modifiers, pending entries
// and the overrides its content writes.
//
// Nothing in the system writes the window list yet: it starts empty. An
// operation that opens host windows replaces its value
// (`set_window_items`). Engine thread only, on the core's reactive runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/element_flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::services {

namespace r = reactive;
using components::ElementBuilder;
using components::RenderResult;
using components::StrRef;

// A pending attribute entry: a ready patch, or one computed (tracked) when
// the window's attributes are.
using WindowAttributeEntry = std::variant<style::WindowAttributes, std::function<style::WindowAttributes()>>;

// The five state signals of a window element, in their fixed order.
struct WindowStateHandles {
  std::optional<r::ReactiveHandle> executor_link;
  std::optional<r::ReactiveHandle> state;
  std::optional<r::ReactiveHandle> insets;
  std::optional<r::ReactiveHandle> flag_report;
  std::optional<r::ReactiveHandle> attribute_overrides;
  bool complete() const { return executor_link && state && insets && flag_report && attribute_overrides; }
};

// What the executor link signal holds: the engine thread's executor (not
// kept alive by the window) and a word.
struct WindowExecutorLink {
  std::weak_ptr<void> executor;
  uint64_t word = 0;
};

// The settings and callbacks of one window.
struct WindowRecord {
  executor::BorrowFlag borrow;
  style::WindowAttributes base;
  std::vector<std::function<void(style::WindowAttributes&)>> modifiers;
  // Moved out by each build of the window's row.
  std::vector<WindowAttributeEntry> pending;
  // Absent: always open. Tracked reads make the window follow it.
  std::function<bool()> open;
  std::function<void(uint8_t)> on_close;
  std::function<void(uint8_t)> on_flag_report;
  std::function<RenderResult()> content;
  // The state signals of an earlier build, reused when all five are given.
  std::optional<WindowStateHandles> earlier;
};
using WindowRecordRef = std::shared_ptr<WindowRecord>;

struct WindowItem {
  StrRef id;
  WindowRecordRef record;
  // An owner that belongs to the window, disposed when its row goes.
  r::OptionalHandle owner;
  uint8_t flag = 0;
};
using WindowItems = std::vector<WindowItem>;
using WindowItemsRef = std::shared_ptr<const WindowItems>;

// The close request of one window element: latches the row closed, then
// calls the window's close callback.
struct WindowCloseRequest {
  std::function<void(uint8_t)> on_close;
  std::optional<r::ReactiveHandle> latch;
  void operator()(uint8_t reason) const;
};
using WindowCloseRequestRef = std::shared_ptr<const WindowCloseRequest>;

// One mounted window element in the declared-window registry. The id is the
// element's own copy: entries are removed by that identity.
struct WindowEntry {
  WindowCloseRequestRef close;
  StrRef id;
  WindowStateHandles state;
};
using WindowEntries = std::vector<WindowEntry>;
using WindowEntriesRef = std::shared_ptr<const WindowEntries>;

// What a window element gives its content through the reactive context.
struct WindowContext {
  WindowCloseRequestRef close;
  StrRef id;
  WindowStateHandles state;
};

// A platform window's report to its element.
struct WindowReport {
  static constexpr uint8_t kState = 0;
  static constexpr uint8_t kInsets = 1;
  static constexpr uint8_t kFlag = 2;
  static constexpr uint8_t kClose = 3;
  uint8_t type = kState;
  std::optional<ambient::WindowState> state;
  ambient::Edges insets;
  uint8_t byte = 0;
};

// The window list: its signal (made on first use) and a tracked copy.
r::ReactiveHandle window_list_signal();
WindowItems window_items();
// Replaces the list's value, so the host's flow reconciles.
void set_window_items(WindowItems items);
// The declared-window registry's signal (made on first use) and an
// untracked copy.
r::ReactiveHandle window_registry_signal();
WindowEntries window_entries();

struct WindowItemTraits {
  using Item = WindowItem;
  using Key = StrRef;
  static StrRef key_of(const WindowItem& item) { return item.id; }
  static bool same_key(const StrRef& a, const StrRef& b);
  static size_t hash(const StrRef& key);
  // The same window record.
  static bool same_item(const WindowItem& a, const WindowItem& b) { return a.record == b.record; }
};
}  // namespace qel_core::services

namespace qel_core::components::inline flow {
extern template class ElementFlow<services::WindowItemTraits>;
}  // namespace qel_core::components::flow

namespace qel_core::services {

using WindowFlow = components::ElementFlow<WindowItemTraits>;

// The host's root window flow over the window list.
qel_util::Rc<WindowFlow> make_root_window_flow();

// The flow's row builder: the window element, or the content inline.
RenderResult build_window_row(r::ReactiveHandle item_signal);

// What a row hands its window element.
struct WindowElementProps {
  std::function<void(uint8_t)> on_close;
  std::function<void(uint8_t)> on_flag_report;
  std::function<RenderResult()> content;
  r::ReactiveHandle closed_latch;
  StrRef id;
  style::WindowAttributes base;
  std::vector<std::function<void(style::WindowAttributes&)>> modifiers;
  std::vector<WindowAttributeEntry> pending;
  std::optional<WindowStateHandles> earlier;
};
// Builds the window element (run inside the row's owner): its state
// signals, registry entry and context, handlers, attribute binding and
// content.
RenderResult build_window_element(WindowElementProps props);

// The element's report handler: 0 the state record, 1 the insets, 2 a flag
// report (every report notifies), 3 a close request.
void handle_window_report(const WindowContext& window, const std::function<void(uint8_t)>& on_flag_report,
                          const WindowReport& report);

// Whether a window row is shown: its open source, with the close latch.
bool window_shown(const std::function<bool()>& open, r::ReactiveHandle latch);

// The window's attributes: the base, each modifier, each pending entry
// and the overrides (tracked), laid over in that order.
style::WindowAttributes window_config(const WindowElementProps& props, r::ReactiveHandle overrides);

}  // namespace qel_core::services
