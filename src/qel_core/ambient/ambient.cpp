/*
 * Builds the ambient signals on first need, keeps their handles in the runtime's `ambient` slots,
 * and gives the core's writers and the readers typed access to them. The first `set_environment`
 * creates the record signal and its memos; later calls only write the record, and the memos pass
 * on what changed. Writers that take a runtime install it through a `RuntimeScope`, while the
 * readers work on the current runtime. The environment and the tokens have no default, so reading
 * them before the core sets them is a failure; displays, frame figures and the pulse start from an
 * empty value.
 */
#include "qel_core/ambient/ambient.h"

#include <cmath>

namespace qel_core::element::ambient {

namespace r = reactive;

namespace {

constexpr std::string_view kSignalWord = "a signal";

// A memo projecting one property out of the environment record; it holds
// only the environment signal's handle.
template <class T, class Project>
r::ReactiveHandle property_memo_over(r::ReactiveHandle env, Project project) {
  // The tracked read (`true`) subscribes the memo to the whole record, so it recomputes on each
  // record change. `equal_as<T>` then compares the old and new projection, and readers of the memo
  // wake only when they differ.
  return r::create_memo_here(r::make_compute([env, project](r::ValueRef previous) -> r::Computed {
                               previous.reset();
                               auto cell = r::read_typed(env.index, env.generation, kSignalWord, true,
                                                         r::type_id<AmbientEnvironment>());
                               if (!cell) return std::unexpected(std::move(cell.error()));
                               return r::make_value<T>(project(*r::value_as<AmbientEnvironment>(*cell)));
                             }),
                             r::equal_as<T>);
}

// The position in `out` is the property's number: `property` indexes this table with the
// `Property` enum. A new memo needs its enumerator at the same place and a matching
// `kPropertyCount`, and each T here must be the T that readers pass to `property`.
void create_properties(r::ReactiveHandle env, r::ReactiveHandle (&out)[r::AmbientSlots::kPropertyCount]) {
  using E = const AmbientEnvironment&;
  size_t i = 0;
  out[i++] = property_memo_over<Size>(env, [](E e) { return e.window_size; });
  out[i++] = property_memo_over<SizeClass>(
      env, [](E e) { return resolve_size_class(e.horizontal_size_class, e.window_size.width); });
  out[i++] = property_memo_over<SizeClass>(
      env, [](E e) { return resolve_size_class(e.vertical_size_class, e.window_size.height); });
  out[i++] = property_memo_over<Edges>(env, [](E e) { return e.safe_area; });
  out[i++] = property_memo_over<ReservedRegions>(env, [](E e) { return e.reserved_regions; });
  out[i++] = property_memo_over<Edges>(env, [](E e) { return e.title_bar_insets; });
  out[i++] = property_memo_over<std::optional<WindowState>>(env, [](E e) { return e.window; });
  out[i++] = property_memo_over<float>(env, [](E e) { return e.keyboard_height; });
  out[i++] = property_memo_over<float>(env, [](E e) { return e.keyboard_duration; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.color_scheme; });
  out[i++] = property_memo_over<float>(env, [](E e) { return e.font_scale; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.reduce_motion; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.screen_reader_enabled; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.rtl; });
  out[i++] = property_memo_over<float>(env, [](E e) { return e.pixel_ratio; });
  out[i++] = property_memo_over<ShortText<15>>(env, [](E e) { return e.locale; });
  out[i++] = property_memo_over<LocaleSettings>(env, [](E e) { return e.locale_settings; });
  out[i++] = property_memo_over<Lifecycle>(env, [](E e) { return e.lifecycle; });
  out[i++] = property_memo_over<uint32_t>(env, [](E e) { return e.wake_count; });
  out[i++] = property_memo_over<NetworkState>(env, [](E e) { return e.network; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.platform_flags[kPlatformFlagIndex] != 0; });
  out[i++] = property_memo_over<bool>(env, [](E e) { return e.shaders_available; });
  // Depends on two fields, yet a change of either wakes readers only if the result changes: going
  // from Windows to Linux stays `Desktop`.
  out[i++] = property_memo_over<Idiom>(env, [](E e) { return effective_idiom(e.os, e.idiom); });
}

// Creates a signal under no owner, whatever owner is current.
r::ReactiveHandle create_unowned(r::ValueRef value, r::Equality mode, r::EqualityFn fn) {
  // The lazy signals may be first asked for inside a running effect. Without clearing the owner,
  // the signal would belong to that effect and die with it, while the slot kept the dead handle.
  r::EnterOwnerGuard guard = r::enter_owner(r::OptionalHandle{});
  r::ReactiveHandle h = r::create_signal(std::move(value), mode, fn);
  r::restore_owner(guard);
  return h;
}

// Starts as `nullopt`, so a first `set_frame_stats` with `nullopt` finds an equal value and writes
// nothing.
r::ReactiveHandle frame_stats_signal() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.frame_stats) {
    rt.ambient.frame_stats = create_unowned(r::make_value<FrameStatsSummary>(), r::Equality::Custom,
                                            r::equal_as<FrameStatsSummary>);
  }
  return *rt.ambient.frame_stats;
}

bool finite(float v) { return std::isfinite(v); }
bool valid_extent(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

bool environment_equal(const r::ValueBox& a, const r::ValueBox& b) { return r::equal_as<AmbientEnvironment>(a, b); }
bool window_state_equal(const r::ValueBox& a, const r::ValueBox& b) {
  return r::equal_as<std::optional<WindowState>>(a, b);
}
bool reserved_regions_equal(const r::ValueBox& a, const r::ValueBox& b) { return r::equal_as<ReservedRegions>(a, b); }
bool locale_settings_equal(const r::ValueBox& a, const r::ValueBox& b) { return r::equal_as<LocaleSettings>(a, b); }
// Compares contents, not pointers: a freshly allocated list with the same displays is equal, and a
// null list equals an empty one. That keeps a platform that reports the same displays again from
// waking readers.
bool display_list_equal(const r::ValueBox& a, const r::ValueBox& b) {
  const DisplayList* x = r::value_as<DisplayList>(&a);
  const DisplayList* y = r::value_as<DisplayList>(&b);
  if (!x || !y) return x == nullptr && y == nullptr;
  static const std::vector<Display> kEmpty;
  const std::vector<Display>& p = *x ? **x : kEmpty;
  const std::vector<Display>& q = *y ? **y : kEmpty;
  return p == q;
}

// An explicit class wins whatever the extent. With `Derive`, an 800 by 500 window is regular
// across and compact down, and exactly 600 is regular.
SizeClass resolve_size_class(SizeClass given, float extent) {
  if (given != SizeClass::Derive) return given;
  // Not-a-number fails the comparison and counts as regular.
  return extent < kSizeClassThreshold ? SizeClass::Compact : SizeClass::Regular;
}

// Terminal wins on each system. The three desktop systems override any other idiom, the web keeps
// what was reported, and a phone system that reports `Desktop` becomes `Phone`, so iOS with `Pad`
// stays `Pad`.
Idiom effective_idiom(PlatformOs os, Idiom idiom) {
  if (idiom == Idiom::Terminal) return Idiom::Terminal;
  switch (os) {
    case PlatformOs::Macos:
    case PlatformOs::Windows:
    case PlatformOs::Linux:
      return Idiom::Desktop;
    case PlatformOs::Web:
      return idiom;
    case PlatformOs::Ios:
    case PlatformOs::Android:
      break;
  }
  return idiom == Idiom::Desktop ? Idiom::Phone : idiom;
}

// Takes the reported idiom, not the effective one. iOS with `Desktop` is therefore not a desktop,
// but a terminal is one on any system.
bool is_desktop(PlatformOs os, Idiom idiom) {
  if (os == PlatformOs::Macos || os == PlatformOs::Windows || os == PlatformOs::Linux) return true;
  return (os == PlatformOs::Web && idiom == Idiom::Desktop) || idiom == Idiom::Terminal;
}

// Keeps the requested place if enough of the window's top strip shows on a single display;
// otherwise centres it on the primary display, or on the first if none is primary. With no
// displays there is nothing to fit to and the request comes back as it is, even if it holds
// unusable numbers.
Rect fit_window_to_displays(Rect w, const std::vector<Display>& displays) {
  if (displays.empty()) return w;
  if (finite(w.x) && finite(w.y) && valid_extent(w.width) && valid_extent(w.height)) {
    // Only the top 40 units count, so that the part a user drags stays reachable; a window whose
    // lower half alone is visible gets moved.
    const float strip = std::min(w.height, 40.0f);
    for (const Display& d : displays) {
      const Rect& v = d.visible_bounds;
      // The strip must overlap by 100 across and 20 down, or by the window's full size where that
      // is smaller. On a display 1920 wide at 0, a window at x -960 and 1000 wide ends at 40,
      // which is too little; at -900 it shows exactly 100 and stays. Overlaps with several
      // displays are not added up.
      bool accepted = w.y + strip > v.y && w.x + w.width > v.x && v.x + v.width > w.x && v.y + v.height > w.y &&
                      std::min(w.x + w.width, v.x + v.width) - std::max(w.x, v.x) >= std::min(w.width, 100.0f) &&
                      std::min(w.y + strip, v.y + v.height) - std::max(w.y, v.y) >= std::min(w.height, 20.0f);
      if (accepted) return w;
    }
  }
  const Display* target = &displays.front();
  for (const Display& d : displays) {
    if (d.primary) {
      target = &d;
      break;
    }
  }
  // A request of 1000 by 800 on 1920 by 1040 lands at (460, 120). An oversized extent shrinks to
  // the visible one, and an unusable extent, such as zero, takes the whole visible one.
  const Rect& v = target->visible_bounds;
  // std::fmin answers the requested size when the visible one is not a number.
  float width = valid_extent(w.width) ? std::fmin(w.width, v.width) : v.width;
  float height = valid_extent(w.height) ? std::fmin(w.height, v.height) : v.height;
  return {v.x + (v.width - width) * 0.5f, v.y + (v.height - height) * 0.5f, width, height};
}

// The first call hands the record to the new signal as its initial value, so no write follows.
// Later calls leave it to `environment_equal`, given at creation, to drop an unchanged record.
r::Done set_environment(r::ReactiveRuntime& runtime, AmbientEnvironment environment) {
  r::RuntimeScope scope(runtime);
  r::AmbientSlots& slots = runtime.ambient;
  if (!slots.environment_present) {
    // Under no owner: the block lives as long as the runtime.
    r::OwnerBatchGuard guard = r::enter_owner_batch(r::OptionalHandle{});
    r::ReactiveHandle env =
        r::create_signal(r::make_value<AmbientEnvironment>(std::move(environment)), r::Equality::Custom,
                         environment_equal);
    r::ReactiveHandle memos[r::AmbientSlots::kPropertyCount];
    create_properties(env, memos);
    r::leave_owner_batch(guard);
    slots.environment = env;
    std::copy(std::begin(memos), std::end(memos), std::begin(slots.properties));
    // Set last, once the handles are in their slots, because readers take this flag as proof that
    // both the signal and the memos can be used.
    slots.environment_present = true;
    return {};
  }
  return r::write_typed<AmbientEnvironment>(slots.environment, std::move(environment), kSignalWord);
}

// Tokens are not compared: setting the same pointer again still notifies its readers.
r::Done set_tokens(r::ReactiveRuntime& runtime, ThemeTokensRef tokens) {
  r::RuntimeScope scope(runtime);
  if (!runtime.ambient.tokens) {
    runtime.ambient.tokens =
        create_unowned(r::make_value<ThemeTokensRef>(std::move(tokens)), r::Equality::Always, nullptr);
    return {};
  }
  return r::write_typed<ThemeTokensRef>(*runtime.ambient.tokens, std::move(tokens), kSignalWord);
}

r::ReactiveHandle displays_signal() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.displays) {
    rt.ambient.displays =
        create_unowned(r::make_value<DisplayList>(std::make_shared<const std::vector<Display>>()),
                       r::Equality::Custom, display_list_equal);
  }
  return *rt.ambient.displays;
}

r::Done set_displays(r::ReactiveRuntime& runtime, DisplayList list) {
  r::RuntimeScope scope(runtime);
  r::ReactiveHandle h = displays_signal();
  {
    // An untracked read, so a writer called from within a computation does not subscribe that
    // computation to the displays. `list` goes into the probe as an lvalue because the write below
    // still needs it.
    auto current = r::read_typed(h.index, h.generation, kSignalWord, false, r::type_id<DisplayList>());
    if (!current) return std::unexpected(std::move(current.error()));
    r::Boxed<DisplayList> probe(list);
    if (display_list_equal(**current, probe)) return {};
  }
  return r::write_typed<DisplayList>(h, std::move(list), kSignalWord);
}

r::Done set_frame_stats(r::ReactiveRuntime& runtime, FrameStatsSummary summary) {
  r::RuntimeScope scope(runtime);
  r::ReactiveHandle h = frame_stats_signal();
  {
    // As in `set_displays`, the comparison is untracked and an equal summary ends the call before
    // any write.
    auto current = r::read_typed(h.index, h.generation, kSignalWord, false, r::type_id<FrameStatsSummary>());
    if (!current) return std::unexpected(std::move(current.error()));
    if (*r::value_as<FrameStatsSummary>(*current) == summary) return {};
  }
  return r::write_typed<FrameStatsSummary>(h, std::move(summary), kSignalWord);
}

r::ReactiveHandle window_pulse_signal() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.window_pulse) {
    rt.ambient.window_pulse =
        create_unowned(r::make_value<WindowEventPulse>(), r::Equality::Custom, r::equal_as<WindowEventPulse>);
  }
  return *rt.ambient.window_pulse;
}

// Takes the cell out of the signal, changes it and puts it back. The count rises with each pulse,
// so two events with the same `value` still leave different pulses: two pulses of 4 from a new
// signal give count 2, value 4.
r::Done pulse_window_event(r::ReactiveRuntime& runtime, uint8_t value) {
  r::RuntimeScope scope(runtime);
  r::ReactiveHandle h = window_pulse_signal();
  auto taken = r::take_value(h);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!r::value_as<WindowEventPulse>(*taken)) return std::unexpected(r::reactive_failure(std::string(kPulseTypeMessage)));
  r::ValueRef cell = r::make_unique<WindowEventPulse>(std::move(*taken));
  WindowEventPulse* pulse = r::value_as<WindowEventPulse>(cell);
  ++pulse->count;
  pulse->value = value;
  // `cell` is moved away here, so the changes through `pulse` have to come before it.
  r::set_value(h, std::move(cell));
  return {};
}

// Unlike the writers above, this acts on the current runtime, which the caller must have
// installed. The `alive` check comes first because a write to a dead signal is a failure.
void write_edges(r::ReactiveHandle signal, Edges edges) {
  if (!r::current_runtime().alive(signal)) return;
  (void)r::write_typed<Edges>(signal, edges, kSignalWord);
}

void write_window_state(r::ReactiveHandle signal, std::optional<WindowState> state) {
  if (!r::current_runtime().alive(signal)) return;
  (void)r::write_typed<std::optional<WindowState>>(signal, std::move(state), kSignalWord);
}

std::expected<AmbientEnvironment, r::Failure> environment() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.environment_present) return std::unexpected(r::reactive_failure(std::string(kEnvironmentMessage)));
  // Hands out a copy of the whole record and leaves the caller unsubscribed; code that must follow
  // changes reads through `property` instead.
  return r::get<AmbientEnvironment>(rt.ambient.environment, kSignalWord, false);
}

uint8_t capture_keys_default() {
  constexpr uint8_t kUndetermined = 2;
  // Asks with `try_current_runtime` because having no runtime at all is a valid case here and also
  // answers undetermined.
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!rt || !rt->ambient.environment_present) return kUndetermined;
  std::expected<AmbientEnvironment, r::Failure> env = r::get<AmbientEnvironment>(rt->ambient.environment, kSignalWord, false);
  if (!env) return kUndetermined;
  // The cases are the `PlatformOs` numbers: 1, 3 and 4 are Android, Windows and Linux, 0 and 2 are
  // iOS and macOS. The web, 5, falls to the default; renumbering the enum would change these
  // answers without an error.
  switch (static_cast<uint8_t>(env->os) & 0x1F) {
    case 1:
    case 3:
    case 4: return 0;
    case 0:
    case 2: return 1;
    default: return env->web_command_key ? 1 : 0;
  }
}

// The signal is created on demand, so a reader that runs before the first `set_displays` is
// already subscribed when the list arrives. A failed read gives a null list, which callers must
// allow for.
DisplayList displays() {
  r::ReactiveHandle h = displays_signal();
  auto list = r::get<DisplayList>(h, kSignalWord, true);
  return list ? *list : DisplayList();
}

std::expected<ThemeTokensRef, r::Failure> current_tokens() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.tokens) return std::unexpected(r::reactive_failure(std::string(kTokensMessage)));
  return r::get<ThemeTokensRef>(*rt.ambient.tokens, kSignalWord, true);
}

std::expected<bool, r::Failure> is_desktop() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.ambient.environment_present) return std::unexpected(r::reactive_failure(std::string(kEnvironmentMessage)));
  auto cell = r::read_typed(rt.ambient.environment.index, rt.ambient.environment.generation, kSignalWord, false,
                            r::type_id<AmbientEnvironment>());
  if (!cell) return std::unexpected(std::move(cell.error()));
  // `e` refers into the value held by `cell`, which avoids copying the record but ties `e` to the
  // life of `cell`.
  const AmbientEnvironment& e = *r::value_as<AmbientEnvironment>(*cell);
  return is_desktop(e.os, e.idiom);
}

// Reads the displays untracked; a failed read or a null list counts as no displays, which leaves
// `requested` unchanged. `extra` plays no part in the placement and is returned as given.
std::pair<Rect, uint8_t> place_window(r::ReactiveRuntime& runtime, Rect requested, uint8_t extra) {
  r::RuntimeScope scope(runtime);
  r::ReactiveHandle h = displays_signal();
  auto list = r::get<DisplayList>(h, kSignalWord, false);
  static const std::vector<Display> kEmpty;
  const std::vector<Display>& d = (list && *list) ? **list : kEmpty;
  return {fit_window_to_displays(requested, d), extra};
}

}  // namespace qel_core::element::ambient
