/*
 * Queries one window's element providers as an automation client would and renders their tree as
 * text. A caller first gets a provider from root(), which sends WM_GETOBJECT, then hands that
 * provider, or one reached from it, back to the other Client methods. Those wrap a read helper or
 * a facet call in on_window_thread, which runs it on the window's thread and carries the answer
 * back. The helpers assume they are already on that thread, so they call one another directly and
 * dump_tree can walk a whole tree in one sent call. A Client holds just the window handle; the
 * client count and the event records live in detail.
 */
#include "os/accessibility/testing.h"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "os/accessibility/detail.h"
#include "os/utf.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::accessibility::testing {
namespace {

// Turns a failure code into whichever type the wrapped call returns: HResult methods get the code
// itself, HrResult methods get it as their error. This lets on_window_thread serve both kinds.
template <class R>
R failure(HResult hr) {
  if constexpr (std::is_same_v<R, HResult>) {
    return hr;
  } else {
    return hr_error(hr);
  }
}

// Runs f on hwnd's thread and answers what it answered;
// UIA_E_ELEMENTNOTAVAILABLE, with f not run, when the window is gone.
template <class F>
auto on_window_thread(window::Hwnd hwnd, F&& f) -> decltype(f()) {
  using R = decltype(f());
  // Empty until f has run, so a call that never ran can be told from one that ran and answered a
  // failure.
  std::optional<R> answer;
  auto run = [&] { answer.emplace(f()); };
  using Run = decltype(run);
  // The context is a bare pointer to run on this stack frame, and run refers to f and answer here
  // too. That holds because the caller waits until the call is over; a posted, non-waiting call
  // would leave all three dangling.
  const bool ran = window::send_call(
      hwnd, [](void* context) { (*static_cast<Run*>(context))(); }, &run);
  if (!ran || !answer) return failure<R>(UIA_E_ELEMENTNOTAVAILABLE);
  return std::move(*answer);
}

// The provider calls themselves, made on the window's thread.

// A call's answer: its failure, or the value it put out. The call is made
// in a statement of its own first: as an argument beside the moved value it
// could run after the move.
template <class T>
HrResult<T> answered(HResult hr, T value) {
  // On failure the value is dropped, even if the call had already written part of it.
  if (!hr.succeeded()) return hr_error(hr);
  return value;
}

// Asks the provider first and its host second. Only the empty variant sends the question on: a
// provider that answers false or an empty string has given a value, and the host is not consulted.
HrResult<Variant> read_property(Provider& provider, int32_t property_id) {
  Variant value;
  HResult hr = provider.property_value(property_id, &value);
  if (!hr.succeeded() || !std::holds_alternative<std::monostate>(value)) return answered(hr, std::move(value));
  Ref<Provider> host;
  hr = provider.host_provider(&host);
  // With no host, hr is a success and value is still empty, so the answer is a successful "no
  // value" rather than an error.
  if (!hr.succeeded() || !host) return answered(hr, std::move(value));
  const HResult answer = host->property_value(property_id, &value);
  return answered(answer, std::move(value));
}

// A null reference with success means there is nothing in that direction, and a provider without a
// Fragment facet answers the same. Callers therefore test twice: the result for failure, then the
// reference for the end of the list.
HrResult<Ref<Provider>> read_navigate(Provider& provider, int32_t direction) {
  Ref<Provider> next;
  Fragment* fragment = provider.fragment();
  if (fragment == nullptr) return next;
  const HResult answer = fragment->navigate(direction, &next);
  return answered(answer, std::move(next));
}

// Follows first child, then next siblings, until a null reference ends the list. A failed step
// discards the children gathered so far and answers the error, unlike dump_element, which keeps
// what it has already written.
HrResult<std::vector<Ref<Provider>>> read_children(Provider& provider) {
  std::vector<Ref<Provider>> children;
  auto child = read_navigate(provider, NavigateDirection_FirstChild);
  while (child && *child) {
    children.push_back(*child);
    // The right side runs before the assignment, so child still holds its reference to the current
    // element while that element is asked for its sibling.
    child = read_navigate(**child, NavigateDirection_NextSibling);
  }
  if (!child) return std::unexpected(child.error());
  return children;
}

// An all-zero rectangle is taken as "no rectangle of my own" and passes the question to the host,
// as does a missing Fragment facet. A rectangle with any nonzero part is final, for instance one
// with zero size but a nonzero left.
HrResult<Bounds> read_bounds(Provider& provider) {
  Bounds bounds;
  if (Fragment* fragment = provider.fragment()) {
    const HResult hr = fragment->bounding_rectangle(&bounds);
    if (!hr.succeeded() || !bounds.all_zero()) return answered(hr, bounds);
  }
  Ref<Provider> host;
  const HResult hr = provider.host_provider(&host);
  // Three cases share this exit: a failed host query answers its error, while no host or a host
  // without a Fragment facet answers the bounds as they stand, with success.
  if (!hr.succeeded() || !host || host->fragment() == nullptr) return answered(hr, bounds);
  const HResult answer = host->fragment()->bounding_rectangle(&bounds);
  return answered(answer, bounds);
}

// A null pattern with success means the element lacks the pattern; it is not turned into an error
// here.
HrResult<Ref<Provider>> read_pattern(Provider& provider, int32_t pattern_id) {
  Ref<Provider> pattern;
  const HResult answer = provider.pattern_provider(pattern_id, &pattern);
  return answered(answer, std::move(pattern));
}

// A getter of the provider's Patterns facet.
template <class T>
HrResult<T> read_getter(Provider& provider, HResult (Patterns::*getter)(T*)) {
  Patterns* patterns = provider.patterns();
  if (patterns == nullptr) return hr_error(UIA_E_NOTSUPPORTED);
  // Value-initialized, so a getter that succeeds without writing yields zero, false or an empty
  // value instead of an indeterminate one.
  T value{};
  const HResult answer = (patterns->*getter)(&value);
  return answered(answer, std::move(value));
}

// Reads several getters into one record; the first failure is the answer.
template <class Record>
struct Getters {
  // A reference, so the provider must outlive the chain of read calls.
  Provider& provider;
  Record record{};
  // Sticky: once a read fails, this keeps its code, the later reads skip their getters, and done()
  // answers the code without the partly filled record.
  HResult hr = S_OK;
  template <class T>
  Getters& read(T Record::*field, HResult (Patterns::*getter)(T*)) {
    if (!hr.succeeded()) return *this;
    auto value = read_getter(provider, getter);
    if (value) {
      record.*field = *value;
    } else {
      hr = value.error().hr;
    }
    return *this;
  }
  // Copies the record into the answer. The chain is built on a temporary that dies at the end of
  // the full expression, so done() has to be called in that same expression.
  HrResult<Record> done() { return answered(hr, record); }
};

// The control types' names as the tree dump shows them.
constexpr std::array<std::string_view, 41> kControlTypeNames{
    "button", "calendar", "checkbox",  "combobox",     "edit",        "hyperlink", "image",    "listitem", "list",
    "menu",   "menubar",  "menuitem",  "progressbar",  "radiobutton", "scrollbar", "slider",   "spinner",  "statusbar",
    "tab",    "tabitem",  "text",      "toolbar",      "tooltip",     "tree",      "treeitem", "custom",   "group",
    "thumb",  "datagrid", "dataitem",  "document",     "splitbutton", "window",    "pane",     "header",   "headeritem",
    "table",  "titlebar", "separator", "semanticzoom", "appbar"};

// Without an int32_t value, as when neither provider nor host has a control type, the role is the
// generic "element".
std::string role_name(const Variant& control_type) {
  const int32_t* id = std::get_if<int32_t>(&control_type);
  if (id == nullptr) return "element";
  // Both ends are inclusive and the ids between them are consecutive, so the difference is a valid
  // index into the 41 names. UIA_EditControlTypeId is 50004 and UIA_ButtonControlTypeId 50000,
  // giving index 4, "edit". The table's order must therefore follow the ids.
  if (*id >= UIA_ButtonControlTypeId && *id <= UIA_AppBarControlTypeId) {
    return std::string(kControlTypeNames[static_cast<size_t>(*id - UIA_ButtonControlTypeId)]);
  }
  return fmt::format("control {}", *id);
}

// Runs `read` on the pattern's Patterns facet when the element has the
// pattern; a failure of either is the answer.
template <class F>
HResult with_pattern(Provider& provider, int32_t pattern_id, F&& read) {
  // Holds the pattern's reference for the whole of read, which works on a facet of that object.
  Ref<Provider> pattern;
  const HResult hr = provider.pattern_provider(pattern_id, &pattern);
  // A missing pattern or facet returns hr, here a success, without running read. That is how
  // describe skips patterns an element lacks and still goes on to the next one.
  if (!hr.succeeded() || !pattern || pattern->patterns() == nullptr) return hr;
  return read(*pattern->patterns());
}

// The words of the states that properties show.
struct PropertyState {
  int32_t property_id;
  // The word appears when the property equals this value. With false for IsEnabled, an enabled
  // element shows nothing and a disabled one shows "disabled". A property that holds no bool shows
  // no word either way.
  bool shown_when;
  std::string_view word;
};
constexpr PropertyState kPropertyStates[] = {
    {UIA_IsEnabledPropertyId, false, "disabled"},
    {UIA_HasKeyboardFocusPropertyId, true, "focused"},
    {UIA_IsOffscreenPropertyId, true, "offscreen"},
};

// One element's line, without indent and newline.
HrResult<std::string> describe(Provider& provider) {
  // Builds the line piece by piece in a fixed order: role and name, values, property states,
  // toggle, expansion, selection, bounds. A disabled, checked box named Wrap starts as checkbox
  // "Wrap" disabled on, followed by its bounds. Any failed read abandons the whole line and
  // answers the error.
  auto control_type = read_property(provider, UIA_ControlTypePropertyId);
  if (!control_type) return std::unexpected(control_type.error());
  auto name = read_property(provider, UIA_NamePropertyId);
  if (!name) return std::unexpected(name.error());
  const std::u16string* name_text = std::get_if<std::u16string>(&*name);
  std::string line = fmt::format("{} \"{}\"", role_name(*control_type), name_text ? utf8_lossy(*name_text) : "");

  // hr carries through the pattern reads below: each runs only while it is still a success, and
  // the first failure is answered after the last of them.
  HResult hr = with_pattern(provider, UIA_ValuePatternId, [&](Patterns& p) {
    std::u16string text;
    const HResult r = p.value(&text);
    if (r.succeeded()) line += fmt::format(" value=\"{}\"", utf8_lossy(text));
    return r;
  });
  if (hr.succeeded()) {
    // Independent of the Value pattern above, so an element that has both patterns shows two
    // value= parts.
    hr = with_pattern(provider, UIA_RangeValuePatternId, [&](Patterns& p) {
      double now = 0, low = 0, high = 0;
      HResult r = p.range_value(&now);
      if (r.succeeded()) r = p.range_minimum(&low);
      // Each getter runs only if the previous one succeeded, so the text is added with all three
      // numbers or not at all.
      if (r.succeeded()) r = p.range_maximum(&high);
      if (r.succeeded()) line += fmt::format(" value={} ({}..{})", now, low, high);
      return r;
    });
  }
  for (const PropertyState& state : kPropertyStates) {
    // Stops a failure from the value patterns from being followed by more provider calls; the
    // error itself is answered further down.
    if (!hr.succeeded()) break;
    auto v = read_property(provider, state.property_id);
    if (!v) return std::unexpected(v.error());
    const bool* b = std::get_if<bool>(&*v);
    if (b != nullptr && *b == state.shown_when) line += fmt::format(" {}", state.word);
  }
  if (hr.succeeded()) {
    hr = with_pattern(provider, UIA_TogglePatternId, [&](Patterns& p) {
      int32_t state = 0;
      const HResult r = p.toggle_state(&state);
      // Any state other than on or off is shown as mixed, so an unexpected number also reads
      // "mixed".
      if (r.succeeded()) line += state == ToggleState_On ? " on" : state == ToggleState_Off ? " off" : " mixed";
      return r;
    });
  }
  if (hr.succeeded()) {
    hr = with_pattern(provider, UIA_ExpandCollapsePatternId, [&](Patterns& p) {
      int32_t state = 0;
      const HResult r = p.expand_collapse_state(&state);
      // A state that is neither collapsed nor expanded, such as a leaf node's, adds no word.
      // Partly expanded counts as expanded.
      if (r.succeeded() && state == ExpandCollapseState_Collapsed) line += " collapsed";
      if (r.succeeded() && (state == ExpandCollapseState_Expanded || state == ExpandCollapseState_PartiallyExpanded)) {
        line += " expanded";
      }
      return r;
    });
  }
  if (hr.succeeded()) {
    hr = with_pattern(provider, UIA_SelectionItemPatternId, [&](Patterns& p) {
      bool selected = false;
      const HResult r = p.is_selected(&selected);
      if (r.succeeded() && selected) line += " selected";
      return r;
    });
  }
  if (!hr.succeeded()) return hr_error(hr);
  auto bounds = read_bounds(provider);
  if (!bounds) return std::unexpected(bounds.error());
  line += fmt::format(" [{},{} {}x{}]", bounds->left, bounds->top, bounds->width, bounds->height);
  return line;
}

std::string error_line(const std::string& indent, const Error& error, std::string_view what = {}) {
  // The cast to unsigned gives the familiar eight-digit form: -2147220991 prints as 0x80040201
  // rather than as a negative number.
  return fmt::format("{}error 0x{:08X}{}\n", indent, static_cast<uint32_t>(error.hr.value), what);
}

// The element's line, then its children's, one level deeper. A failed
// navigation ends the list of children with its own line.
void dump_element(Provider& provider, int depth, std::string& out) {
  // Depth 0 has no indent and depth 3 has six spaces.
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  auto line = describe(provider);
  // An element that can't be described is not navigated either, so its subtree is absent from the
  // dump. Its siblings still follow, because the caller's loop goes on.
  if (!line) {
    out += error_line(indent, line.error());
    return;
  }
  out += indent + *line + "\n";
  auto child = read_navigate(provider, NavigateDirection_FirstChild);
  while (child && *child) {
    dump_element(**child, depth + 1, out);
    child = read_navigate(**child, NavigateDirection_NextSibling);
  }
  // Indented like the children, since it stands where the next child would have been. Lines of
  // children already written stay in place.
  if (!child) out += error_line(indent + "  ", child.error(), " (navigation)");
}

}  // namespace

// Raises the shared client count, which the destructor lowers again. Copying is deleted, so one
// client can't be subtracted twice.
Client::Client(window::Hwnd hwnd) : hwnd_(hwnd) { detail::count_client(+1); }

Client::~Client() { detail::count_client(-1); }

// The one query that sends a window message instead of going through on_window_thread, since there
// is no provider to call yet.
HrResult<Ref<Provider>> Client::root() {
  if (!window::is_window(hwnd_)) return hr_error(UIA_E_ELEMENTNOTAVAILABLE);
  const window::LResult answer = window::send_message(hwnd_, window::WM_GETOBJECT, 0, UiaRootObjectId);
  if (answer == 0) {
    // A zero answer is ambiguous: the window may have no provider, or it may have been destroyed
    // during the send. Checking again separates the null root from the error.
    if (!window::is_window(hwnd_)) return hr_error(UIA_E_ELEMENTNOTAVAILABLE);
    return Ref<Provider>();
  }
  // The message result is only a number; this exchanges it for the provider reference it stands
  // for.
  return detail::take_raw_element_provider(hwnd_, answer);
}

HrResult<uint32_t> Client::options(Provider& provider) {
  return on_window_thread(hwnd_, [&]() -> HrResult<uint32_t> {
    uint32_t options = 0;
    const HResult answer = provider.provider_options(&options);
    return answered(answer, options);
  });
}

HrResult<std::vector<Ref<Provider>>> Client::children(Provider& provider) {
  return on_window_thread(hwnd_, [&] { return read_children(provider); });
}

HrResult<Ref<Provider>> Client::navigate(Provider& provider, int32_t direction) {
  return on_window_thread(hwnd_, [&] { return read_navigate(provider, direction); });
}

HrResult<Variant> Client::property(Provider& provider, int32_t property_id) {
  return on_window_thread(hwnd_, [&] { return read_property(provider, property_id); });
}

HrResult<std::vector<int32_t>> Client::runtime_id(Provider& provider) {
  // The return type is spelled out because the two return statements have different types, a plain
  // vector and an HrResult, which deduction would reject.
  return on_window_thread(hwnd_, [&]() -> HrResult<std::vector<int32_t>> {
    std::vector<int32_t> id;
    Fragment* fragment = provider.fragment();
    if (fragment == nullptr) return id;
    const HResult answer = fragment->runtime_id(&id);
    return answered(answer, std::move(id));
  });
}

HrResult<Bounds> Client::bounds(Provider& provider) {
  return on_window_thread(hwnd_, [&] { return read_bounds(provider); });
}

HrResult<Ref<Provider>> Client::fragment_root(Provider& provider) {
  return on_window_thread(hwnd_, [&]() -> HrResult<Ref<Provider>> {
    Ref<Provider> root;
    Fragment* fragment = provider.fragment();
    // No Fragment facet gives a null root with success, so callers must check the reference as
    // well as the result.
    if (fragment == nullptr) return root;
    const HResult answer = fragment->fragment_root_provider(&root);
    return answered(answer, std::move(root));
  });
}

HrResult<std::vector<Ref<Provider>>> Client::embedded_fragment_roots(Provider& provider) {
  return on_window_thread(hwnd_, [&]() -> HrResult<std::vector<Ref<Provider>>> {
    std::vector<Ref<Provider>> roots;
    Fragment* fragment = provider.fragment();
    if (fragment == nullptr) return roots;
    const HResult answer = fragment->embedded_fragment_roots(&roots);
    return answered(answer, std::move(roots));
  });
}

HrResult<Ref<Provider>> Client::from_point(double x, double y) {
  // The local variable hides the method of the same name even within its own initializer, hence
  // this->.
  auto root = this->root();
  if (!root || !*root) return root;
  // A second trip to the window's thread after the one in root(). If the window goes away in
  // between, this one answers UIA_E_ELEMENTNOTAVAILABLE. The local root keeps the provider
  // referenced meanwhile.
  return on_window_thread(hwnd_, [&]() -> HrResult<Ref<Provider>> {
    FragmentRoot* fragment_root = (*root)->fragment_root();
    if (fragment_root == nullptr) return *root;
    Ref<Provider> hit;
    const HResult hr = fragment_root->element_provider_from_point(x, y, &hit);
    if (!hr.succeeded()) return hr_error(hr);
    return hit ? hit : *root;
  });
}

HrResult<Ref<Provider>> Client::focused() {
  auto root = this->root();
  if (!root || !*root) return root;
  return on_window_thread(hwnd_, [&]() -> HrResult<Ref<Provider>> {
    Ref<Provider> focus;
    FragmentRoot* fragment_root = (*root)->fragment_root();
    // Null here, where from_point falls back to the root: without the facet no element can be
    // named as focused.
    if (fragment_root == nullptr) return focus;
    const HResult answer = fragment_root->focus(&focus);
    return answered(answer, std::move(focus));
  });
}

HResult Client::set_focus(Provider& provider) {
  return on_window_thread(hwnd_, [&] {
    Fragment* fragment = provider.fragment();
    return fragment != nullptr ? fragment->set_focus() : UIA_E_NOTSUPPORTED;
  });
}

HResult Client::show_context_menu(Provider& provider) {
  return on_window_thread(hwnd_, [&] {
    ContextMenu* menu = provider.context_menu();
    return menu != nullptr ? menu->show_context_menu() : UIA_E_NOTSUPPORTED;
  });
}

HrResult<Ref<Provider>> Client::pattern(Provider& provider, int32_t pattern_id) {
  return on_window_thread(hwnd_, [&] { return read_pattern(provider, pattern_id); });
}

namespace {

// A pattern method on the window's thread; UIA_E_NOTSUPPORTED without the
// Patterns facet.
template <class F>
HResult call_pattern(window::Hwnd hwnd, Provider& provider, F&& f) {
  // Captures by reference are fine here and in the callers' lambdas, because the caller waits
  // until f has returned.
  return on_window_thread(hwnd, [&] {
    Patterns* patterns = provider.patterns();
    return patterns != nullptr ? f(*patterns) : UIA_E_NOTSUPPORTED;
  });
}

template <class T>
HrResult<T> call_getter(window::Hwnd hwnd, Provider& provider, HResult (Patterns::*getter)(T*)) {
  // The getter is chosen by member pointer and its output type sets T, so one template serves
  // bool, int32_t, string and provider answers.
  return on_window_thread(hwnd, [&] { return read_getter(provider, getter); });
}

}  // namespace

HResult Client::invoke(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.invoke(); });
}

HResult Client::set_value(Provider& provider, std::u16string_view value) {
  // The view is passed on without a copy; the caller's text only has to last until this call
  // returns.
  return call_pattern(hwnd_, provider, [&](Patterns& p) { return p.set_value(value); });
}

HrResult<std::u16string> Client::value(Provider& provider) { return call_getter(hwnd_, provider, &Patterns::value); }

HrResult<bool> Client::value_is_read_only(Provider& provider) {
  return call_getter(hwnd_, provider, &Patterns::value_is_read_only);
}

HResult Client::set_range_value(Provider& provider, double value) {
  return call_pattern(hwnd_, provider, [&](Patterns& p) { return p.set_range_value(value); });
}

HrResult<RangeState> Client::range(Provider& provider) {
  // All the getters run in one sent call, so the record comes from a single visit to the window's
  // thread instead of one per field. The first getter that fails decides the answer.
  return on_window_thread(hwnd_, [&] {
    return Getters<RangeState>{provider}
        .read(&RangeState::value, &Patterns::range_value)
        .read(&RangeState::minimum, &Patterns::range_minimum)
        .read(&RangeState::maximum, &Patterns::range_maximum)
        .read(&RangeState::small_change, &Patterns::range_small_change)
        .read(&RangeState::large_change, &Patterns::range_large_change)
        .read(&RangeState::read_only, &Patterns::range_is_read_only)
        .done();
  });
}

HResult Client::toggle(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.toggle(); });
}

HrResult<int32_t> Client::toggle_state(Provider& provider) {
  return call_getter(hwnd_, provider, &Patterns::toggle_state);
}

HResult Client::expand(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.expand(); });
}

HResult Client::collapse(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.collapse(); });
}

HrResult<int32_t> Client::expand_collapse_state(Provider& provider) {
  return call_getter(hwnd_, provider, &Patterns::expand_collapse_state);
}

HResult Client::select(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.select(); });
}

HResult Client::add_to_selection(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.add_to_selection(); });
}

HResult Client::remove_from_selection(Provider& provider) {
  return call_pattern(hwnd_, provider, [](Patterns& p) { return p.remove_from_selection(); });
}

HrResult<bool> Client::is_selected(Provider& provider) { return call_getter(hwnd_, provider, &Patterns::is_selected); }

HrResult<Ref<Provider>> Client::selection_container(Provider& provider) {
  // The answer may be a null reference with success when the getter puts out no container.
  return call_getter(hwnd_, provider, &Patterns::selection_container);
}

HResult Client::scroll(Provider& provider, int32_t horizontal_amount, int32_t vertical_amount) {
  return call_pattern(hwnd_, provider, [&](Patterns& p) { return p.scroll(horizontal_amount, vertical_amount); });
}

HResult Client::set_scroll_percent(Provider& provider, double horizontal, double vertical) {
  return call_pattern(hwnd_, provider, [&](Patterns& p) { return p.set_scroll_percent(horizontal, vertical); });
}

HrResult<ScrollState> Client::scroll_state(Provider& provider) {
  // Same single visit as in range(): a failure in any one getter, say a view size, answers its
  // code and no partial scroll record.
  return on_window_thread(hwnd_, [&] {
    return Getters<ScrollState>{provider}
        .read(&ScrollState::horizontal_percent, &Patterns::horizontal_scroll_percent)
        .read(&ScrollState::vertical_percent, &Patterns::vertical_scroll_percent)
        .read(&ScrollState::horizontal_view_size, &Patterns::horizontal_view_size)
        .read(&ScrollState::vertical_view_size, &Patterns::vertical_view_size)
        .read(&ScrollState::horizontally_scrollable, &Patterns::horizontally_scrollable)
        .read(&ScrollState::vertically_scrollable, &Patterns::vertically_scrollable)
        .done();
  });
}

std::string Client::dump_tree() {
  auto root = this->root();
  // Every failure of root() becomes this text, so the error code is not visible in the dump.
  if (!root) return "(window not available)\n";
  if (!*root) return "(no root)\n";
  // The lambda itself answers no error, but its type has to be HrResult so that on_window_thread
  // can report a window that went away after root() succeeded.
  auto dump = on_window_thread(hwnd_, [&]() -> HrResult<std::string> {
    std::string out;
    dump_element(**root, 0, out);
    return out;
  });
  return dump ? *dump : "(window not available)\n";
}

// The records are shared, and neither this client nor its window is passed along, so two clients
// read the same list. The result is a snapshot; events raised later need another call.
std::vector<RaisedEvent> Client::events() const { return detail::raised_events().snapshot(); }

}  // namespace os::accessibility::testing
