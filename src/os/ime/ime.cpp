/*
 * Keeps input method contexts for windows and turns the steps of a composition into the WM_IME_*
 * messages that a window procedure handles. Steps come from the desktop's input method, from
 * notify or from the scripted one of the tests, and meet in run_step, which changes the record
 * under the table's mutex and sends messages after releasing it. A window gets its table entry and
 * default context on first use. The entry points that begin use call activate, which installs the
 * hooks for focus changes and for the default handling of composition messages.
 */
#include "os/ime/ime.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/handle_table.h"
#include "os/ime/testing.h"
#include "os/testing/recorder.h"
#include "os/window/ime_hooks.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::ime {
namespace {

using window::Hwnd;

// The target is fixed when the composition starts, so later steps and the end message reach that
// window even if focus moves. The cursor counts UTF-16 units and never passes the end of the text.
// Whoever started the composition decides from_desktop, and notify calls the desktop back only
// when it is set.
struct Composition {
  bool open = false;
  bool from_desktop = false;
  Hwnd target;
  std::u16string text;
  uint32_t cursor = 0;
  // The last result, readable until the next composition starts.
  std::u16string result;
};

// The context holds its own handle so that a walk over the contexts, which yields only the
// objects, can hand one back. Once its window is gone, context_of treats the context as absent
// even while it is still in the table.
struct Context {
  Himc self;
  Hwnd window;
  Composition composition;
  CompositionForm composition_form;
  CandidateForm candidate_form;
};

// The default context belongs to this entry and is removed with it. It is kept apart from the
// current one so that IACE_DEFAULT can restore it after another context, or none, was associated.
struct WindowState {
  Himc default_context;
  Himc current;  // null: dissociated
};

// The mutex guards every other member. The desktop is shared so that a caller can copy the pointer
// under the lock and call it afterwards, while install_desktop_ime may already have replaced it.
struct Table {
  std::mutex mutex;
  HandleTable<Context> contexts;
  std::unordered_map<uint64_t, WindowState> windows;
  std::shared_ptr<DesktopIme> desktop;
};

Table& table() {
  static Table t;
  return t;
}

os::testing::Recorder<testing::PositionRecord>& position_recorder() {
  static os::testing::Recorder<testing::PositionRecord> r;
  return r;
}

// With the lock held: drops the state of windows that are gone.
void forget_dead_windows(Table& t) {
  // Erasing yields the next iterator, so only the branch that keeps an entry advances.
  for (auto it = t.windows.begin(); it != t.windows.end();) {
    if (window::is_window(Hwnd{it->first})) {
      ++it;
      continue;
    }
    (void)t.contexts.remove(it->second.default_context.value);
    it = t.windows.erase(it);
  }
}

// With the lock held: the window's state, its default context made on
// first use; null for a handle that is no window.
WindowState* state_of(Table& t, Hwnd hwnd) {
  if (!window::is_window(hwnd)) return nullptr;
  auto it = t.windows.find(hwnd.value);
  if (it == t.windows.end()) {
    // Sweeping whenever an entry is added keeps destroyed windows from piling up in the table.
    forget_dead_windows(t);
    auto context = std::make_unique<Context>();
    context->window = hwnd;
    const Himc himc{t.contexts.insert(std::move(context))};
    // The handle exists only after the insertion, so it is filled in afterwards; the held lock
    // keeps others from seeing it null.
    t.contexts.find(himc.value)->self = himc;
    it = t.windows.emplace(hwnd.value, WindowState{himc, himc}).first;
  }
  return &it->second;
}

Context* context_of(Table& t, Himc himc) {
  Context* c = t.contexts.find(himc.value);
  if (c == nullptr || !window::is_window(c->window)) return nullptr;
  return c;
}

// With the lock held: the open composition on a window of the calling
// thread, the focus window's first.
Himc open_composition(Table& t) {
  const Hwnd focus = window::get_focus();
  const uint32_t thread = window::current_thread_id();
  const Context* found = nullptr;
  t.contexts.for_each([&](const Context& c) {
    if (!c.composition.open || window::get_window_thread_id(c.composition.target) != thread) return;
    // The first match stands unless a later one is on the focus window. With compositions open on
    // A and B and the focus on B, B wins in either order of the walk.
    if (found == nullptr || c.composition.target == focus) found = &c;
  });
  return found ? found->self : Himc{};
}

// The composition steps. Each changes the record under the lock, then
// sends its messages without it (a procedure may call back in).
enum class Step { start, update, commit, cancel };

void run_step(Step step, Himc himc, std::u16string_view text, uint32_t cursor, bool from_desktop);

void focus_changed(Hwnd hwnd, bool gained);
window::LResult default_composition(Hwnd hwnd, window::WParam wparam, window::LParam lparam);

constexpr window::ImeHooks kHooks{&focus_changed, &default_composition};
std::atomic<bool> g_active{false};

// The input method is in use from here on.
void activate() {
  // The exchange returns the old value, so only the first caller installs the hooks.
  if (!g_active.exchange(true, std::memory_order_acq_rel)) window::install_ime_hooks(&kHooks);
}

void focus_changed(Hwnd hwnd, bool gained) {
  // Sent before the lock is taken, since the procedure may call get_context, which locks the same
  // non-recursive mutex.
  window::send_message(hwnd, window::WM_IME_SETCONTEXT, gained ? 1 : 0, ISC_SHOWUIALL);
  if (!gained) return;
  std::shared_ptr<DesktopIme> desktop;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const WindowState* state = state_of(t, hwnd);
    if (state == nullptr || !state->current || !t.desktop) return;
    desktop = t.desktop;
  }
  desktop->start_text_input(hwnd);
}

// Turns a committed result into one WM_IME_CHAR for each UTF-16 unit, so a character outside the
// basic plane arrives as two messages. The result is copied under the lock because the receiver
// may start another composition between two characters.
window::LResult default_composition(Hwnd hwnd, window::WParam, window::LParam lparam) {
  if ((lparam & GCS_RESULTSTR) == 0) return 0;
  std::u16string result;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.contexts.for_each([&](const Context& c) {
      if (c.composition.target == hwnd) result = c.composition.result;
    });
  }
  for (char16_t unit : result) window::send_message(hwnd, window::WM_IME_CHAR, unit, 1);
  return 0;
}

// A context whose window went meanwhile ends the step.
void run_step(Step step, Himc himc, std::u16string_view text, uint32_t cursor, bool from_desktop) {
  Table& t = table();
  Hwnd target;
  {
    std::lock_guard lock(t.mutex);
    Context* context = t.contexts.find(himc.value);
    if (context == nullptr) return;
    Composition& c = context->composition;
    // At a start the record still describes the previous composition, so the window comes from the
    // context instead.
    target = step == Step::start ? context->window : c.target;
    switch (step) {
      case Step::start:
        c = Composition{true, from_desktop, target, {}, 0, {}};
        break;
      case Step::update:
        c.text.assign(text);
        // With a text of 3 units, a cursor of 9 is stored as 3.
        c.cursor = std::min<uint32_t>(cursor, static_cast<uint32_t>(c.text.size()));
        break;
      case Step::commit:
        c.result.assign(text);
        c.text.clear();
        c.cursor = 0;
        break;
      case Step::cancel:
        c.text.clear();
        c.cursor = 0;
        break;
    }
  }
  switch (step) {
    case Step::start:
      window::send_message(target, window::WM_IME_STARTCOMPOSITION, 0, 0);
      return;
    case Step::update:
      window::send_message(target, window::WM_IME_COMPOSITION, text.empty() ? 0 : text.back(),
                           GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS);
      return;
    case Step::commit:
      // The result is stored and the composition still open at this point, so the receiver can
      // read GCS_RESULTSTR while handling the message.
      window::send_message(target, window::WM_IME_COMPOSITION, text.empty() ? 0 : text.front(), GCS_RESULTSTR);
      break;
    case Step::cancel:
      window::send_message(target, window::WM_IME_COMPOSITION, 0, 0);
      break;
  }
  {
    std::lock_guard lock(t.mutex);
    // The handle is looked up again because the message ran without the lock and the context may
    // have been removed. Closing before the end message lets its receiver see no open composition.
    if (Context* context = t.contexts.find(himc.value)) context->composition.open = false;
  }
  window::send_message(target, window::WM_IME_ENDCOMPOSITION, 0, 0);
}

// The open composition of the calling thread, for a step that needs one.
Himc current_composition() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return open_composition(t);
}

// Starts a composition on the focus window when it has a context.
Himc start_composition(bool from_desktop) {
  activate();
  Himc himc;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // An open composition is reused without a second start message, so successive desktop updates
    // continue the same one.
    if (const Himc open = open_composition(t)) return open;
    const WindowState* state = state_of(t, window::get_focus());
    if (state == nullptr || !state->current || context_of(t, state->current) == nullptr) return {};
    himc = state->current;
  }
  run_step(Step::start, himc, {}, 0, from_desktop);
  return himc;
}

// Lengths are in bytes, and an empty buffer asks for the full size. Otherwise only whole units are
// copied, without a terminator: 10 bytes of UTF-16 into a 7-byte buffer copy 7 / 2 * 2 = 6.
int32_t copy_out(std::span<const uint8_t> bytes, size_t unit, std::span<uint8_t> buffer) {
  if (buffer.empty()) return static_cast<int32_t>(bytes.size());
  const size_t n = std::min(bytes.size(), buffer.size() / unit * unit);
  std::memcpy(buffer.data(), bytes.data(), n);
  return static_cast<int32_t>(n);
}

}  // namespace

Himc get_context(Hwnd hwnd) {
  activate();
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const WindowState* state = state_of(t, hwnd);
  return state ? state->current : Himc{};
}

// Frees nothing, as a context lives as long as its window's entry; the answer only tells whether
// both handles are still valid.
bool release_context(Hwnd hwnd, Himc himc) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const Context* c = context_of(t, himc);
  return c != nullptr && window::is_window(hwnd);
}

bool associate_context_ex(Hwnd hwnd, Himc himc, uint32_t flags) {
  activate();
  Table& t = table();
  std::lock_guard lock(t.mutex);
  WindowState* state = state_of(t, hwnd);
  if (state == nullptr) return false;
  // With this flag the given handle is ignored. Without it, a null handle dissociates the window,
  // and any other must name a live context.
  if ((flags & IACE_DEFAULT) != 0) {
    state->current = state->default_context;
    return true;
  }
  if (himc && context_of(t, himc) == nullptr) return false;
  state->current = himc;
  return true;
}

int32_t get_composition_string(Himc himc, uint32_t index, std::span<uint8_t> buffer) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const Context* c = context_of(t, himc);
  if (c == nullptr) return IMM_ERROR_GENERAL;
  const Composition& comp = c->composition;
  auto utf16 = [&](const std::u16string& s) {
    return copy_out(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2), 2, buffer);
  };
  switch (index) {
    case GCS_COMPSTR: return utf16(comp.text);
    case GCS_RESULTSTR: return utf16(comp.result);
    case GCS_COMPATTR: {
      // One attribute byte stands for each UTF-16 unit, so a text of 3 units gives 3 bytes here
      // but 6 for GCS_COMPSTR.
      const std::vector<uint8_t> attributes(comp.text.size(), ATTR_INPUT);
      return copy_out(attributes, 1, buffer);
    }
    // The position is the return value itself; the buffer stays untouched.
    case GCS_CURSORPOS: return static_cast<int32_t>(comp.cursor);
    default: return IMM_ERROR_NODATA;
  }
}

bool notify(Himc himc, uint32_t action, uint32_t index, uint32_t) {
  if (action != NI_COMPOSITIONSTR || (index != CPS_COMPLETE && index != CPS_CANCEL)) return false;
  Table& t = table();
  std::u16string text;
  std::shared_ptr<DesktopIme> desktop;
  {
    std::lock_guard lock(t.mutex);
    const Context* context = context_of(t, himc);
    if (context == nullptr) return false;
    if (!context->composition.open) return true;
    // A copy is needed because run_step clears the context's text and still reads the view it was
    // given afterwards.
    text = context->composition.text;
    if (context->composition.from_desktop) desktop = t.desktop;
  }
  if (desktop) desktop->clear_composition();
  if (index == CPS_COMPLETE) {
    run_step(Step::commit, himc, text, 0, false);
  } else {
    run_step(Step::cancel, himc, {}, 0, false);
  }
  return true;
}

namespace {

// A rectangle style takes precedence over a point, which becomes an empty rectangle at that
// position. For other styles there is no result, and the desktop is not told.
std::optional<window::Rect> desktop_rect(uint32_t style, window::Point point, window::Rect area) {
  if ((style & (CFS_RECT | CFS_EXCLUDE)) != 0) return area;
  if ((style & (CFS_POINT | CFS_FORCE_POSITION | CFS_CANDIDATEPOS)) != 0) {
    return window::Rect{point.x, point.y, point.x, point.y};
  }
  return std::nullopt;
}

bool set_position(Himc himc, bool candidate, uint32_t style, window::Point point, window::Rect area,
                  const CompositionForm* composition, const CandidateForm* candidate_form) {
  Table& t = table();
  std::shared_ptr<DesktopIme> desktop;
  Hwnd hwnd;
  {
    std::lock_guard lock(t.mutex);
    Context* c = context_of(t, himc);
    if (c == nullptr) return false;
    if (composition) c->composition_form = *composition;
    if (candidate_form) c->candidate_form = *candidate_form;
    desktop = t.desktop;
    hwnd = c->window;
  }
  position_recorder().append(testing::PositionRecord{himc, candidate, style, point, area});
  if (desktop) {
    if (const std::optional<window::Rect> rect = desktop_rect(style, point, area)) {
      desktop->set_text_input_rect(hwnd, *rect);
    }
  }
  return true;
}

}  // namespace

bool set_composition_window(Himc himc, const CompositionForm& form) {
  return set_position(himc, false, form.style, form.current_pos, form.area, &form, nullptr);
}

bool set_candidate_window(Himc himc, const CandidateForm& form) {
  return set_position(himc, true, form.style, form.current_pos, form.area, nullptr, &form);
}

void install_desktop_ime(std::shared_ptr<DesktopIme> desktop) {
  if (desktop) activate();
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.desktop = std::move(desktop);
}

void desktop_composition(std::u16string_view text, uint32_t cursor) {
  // An empty text ends an open composition but never starts one.
  if (text.empty()) {
    if (const Himc open = current_composition()) run_step(Step::cancel, open, {}, 0, true);
    return;
  }
  if (const Himc himc = start_composition(true)) run_step(Step::update, himc, text, cursor, true);
}

bool desktop_commit(std::u16string_view text) {
  const Himc open = current_composition();
  // Text is taken only into an open composition; false tells the caller that nothing was
  // delivered.
  if (!open) return false;
  run_step(Step::commit, open, text, 0, true);
  return true;
}

bool composing() { return static_cast<bool>(current_composition()); }

namespace testing {

void reset_for_testing() {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    t.contexts.clear();
    t.windows.clear();
    t.desktop.reset();
  }
  position_recorder().clear();
  // The hooks and the flag are reset together, since a flag left set would keep the next activate
  // from installing the hooks again.
  window::install_ime_hooks(nullptr);
  g_active.store(false, std::memory_order_release);
}

void ScriptedIme::start() { (void)start_composition(false); }

void ScriptedIme::update(std::u16string_view text, uint32_t cursor) {
  if (const Himc open = current_composition()) run_step(Step::update, open, text, cursor, false);
}

void ScriptedIme::commit(std::u16string_view text) {
  if (const Himc open = current_composition()) run_step(Step::commit, open, text, 0, false);
}

void ScriptedIme::cancel() {
  if (const Himc open = current_composition()) run_step(Step::cancel, open, {}, 0, false);
}

std::vector<PositionRecord> position_records() { return position_recorder().snapshot(); }

}  // namespace testing
}  // namespace os::ime
