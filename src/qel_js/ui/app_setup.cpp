/*
 * Holds the app-wide settings that script and host declare: themes, colour scheme, status bar,
 * identity, target version and the base for asset URLs. Script calls store them in the context
 * state and queue operations on the root node for what the native side must know. Theme tokens
 * live in two layers, the platform's over the application's, and a change in either raises a
 * revision signal. `token` reads that signal before its lookup, which is how computations that
 * used a token learn to run again.
 */
#include "qel_js/ui/app_setup.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/records/node_id.h"
#include "qel_core/url/url.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/json.h"
#include "qel_js/ui/device.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/signals.h"
#include "qel_js/web/binding.h"
#include "qel_util/log.h"
#include "qel_util/record_reader.h"

namespace qel_js::inline ui::app_setup {
namespace {

namespace op = qel_core::messages;
namespace tokens = qel_core::tokens;
using qel_util::record::RecordReader;

// A missing argument reads as undefined, as in script, and `argv` is not read past its end.
JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A tracked read of a signal or accessor; false with the exception pending.
bool read_tracked(JSContext* ctx, JSValueConst readable) {
  // The value is dropped; the call is made for the dependency it records.
  handles::Value value(ctx, JS_Call(ctx, readable, JS_UNDEFINED, 0, nullptr));
  return !value.is_exception();
}

bool same_color(const tokens::Hsla& a, const tokens::Hsla& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool same_text(const tokens::SharedText& a, const tokens::SharedText& b) {
  // A missing text equals just another missing text.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

template <class Map, class Equal>
bool same_table(const Map& a, const Map& b, Equal equal) {
  // With equal sizes and unique names, finding every name of `a` in `b` is enough; no walk the
  // other way is needed.
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    auto found = b.find(name);
    if (found == b.end() || !equal(value, found->second)) return false;
  }
  return true;
}

// The appearance `token` reads: the app's choice, else the system's.
bool dark_appearance(JSContext* ctx, const state::JsContextState& st) {
  // 1 forces light and 2 forces dark. Any other value follows the environment, and without an
  // environment record the answer is light.
  if (st.app_color_scheme == 1) return false;
  if (st.app_color_scheme == 2) return true;
  auto env = environment::environment_record(ctx);
  return env && env->color_scheme;
}

// The theme a text gives through the hook; none without a hook, or when the
// text is no theme.
std::optional<tokens::ProvidedTheme> provide(const state::JsContextState& st, std::string_view text) {
  // The hook's error text is dropped here. `set_theme` calls the hook directly for a given object
  // because it has to show that text to the script.
  if (!st.app.theme_hook) return std::nullopt;
  auto provided = st.app.theme_hook(text);
  if (!provided) return std::nullopt;
  return std::move(*provided);
}

dom::JsResult<> queue_root_prop(JSContext* ctx, op::PropKind kind, op::PropPayload payload) {
  op::PropValue value;
  value.kind = op::to_byte(kind);
  value.payload = std::move(payload);
  return dom::push_op(ctx, op::OpRecord{op::SetNativeProp{qel_core::records::kRootNode, std::move(value)}});
}

qel_util::Result<std::optional<std::string>> read_optional_text(RecordReader& reader) {
  if (reader.peek() == RecordReader::Next::Null) {
    // The null must be consumed for the reader to move on. The result has two layers: an error, or
    // a success that may hold no text.
    if (auto r = reader.read_null("a string"); !r) return std::unexpected(r.error());
    return std::optional<std::string>();
  }
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// A script text of the JSON value `text`, or none when it is no string.
JSValue new_text(JSContext* ctx, const std::optional<std::string>& text) {
  return text ? JS_NewStringLen(ctx, text->data(), text->size()) : JS_NULL;
}

}  // namespace

// Accepts exactly three dot-separated numbers, with blanks around them and a suffix ignored: "
// 1.2.3-beta " gives {1, 2, 3}. "1.2" gives none, and so does "1..3", for its empty part.
std::optional<std::array<uint32_t, 3>> parse_release_version(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::array<uint32_t, 3> parts{};
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t dot = i + 1 < parts.size() ? text.find('.') : std::string_view::npos;
    if (i + 1 < parts.size() && dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    // A number too large for 32 bits, such as 4294967296, is refused rather than wrapped.
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return parts;
}

std::expected<state::AppInfo, std::string> read_app_info(std::string_view text) {
  static constexpr std::string_view kFields[] = {"id", "name", "version", "build", "development"};
  state::AppInfo info;
  RecordReader reader(text);
  // `index` is the position in `kFields`, so the cases must follow any change of that order.
  auto read_field = [&](RecordReader& r, size_t index) -> qel_util::Result<void> {
    switch (index) {
      case 0:
      case 1:
      case 2: {
        auto value = read_optional_text(r);
        if (!value) return std::unexpected(value.error());
        (index == 0 ? info.id : index == 1 ? info.name : info.version) = std::move(*value);
        return {};
      }
      case 3: {
        // A null leaves the build unset, just as a missing field does.
        if (r.peek() == RecordReader::Next::Null) return r.read_null("f64");
        auto number = r.read_number("f64");
        if (!number) return std::unexpected(number.error());
        info.build = *number;
        return {};
      }
      default: {
        if (r.peek() == RecordReader::Next::Null) return r.read_null("a boolean");
        auto flag = r.read_bool("a boolean");
        if (!flag) return std::unexpected(flag.error());
        info.development = *flag;
        return {};
      }
    }
  };
  qel_util::record::RecordForm form;
  // One bit for each of the five fields: "{}" is accepted and leaves the defaults.
  form.optional_fields = 0b11111;
  if (auto r = qel_util::record::read_record(reader, "struct AppInfo", kFields, form, read_field); !r) {
    return std::unexpected(r.error().message);
  }
  if (auto r = reader.finish(); !r) return std::unexpected(r.error().message);
  return info;
}

// None means that the text is not JSON. JSON that is no object gives the starting values
// unchanged, and so does an object without usable keys. For example, {"hidden": true,
// "foreground": "dark"} gives {1, 2, 2}: `first` is the flag, `third` the index in `kStyles`, and
// `second` is not touched.
std::optional<op::AppearanceCommand> read_status_bar(std::string_view text) {
  auto json = qel_util::json::parse(text);
  if (!json) return std::nullopt;
  op::AppearanceCommand style{2, 2, 255};
  const auto* object = json->as_object();
  if (object == nullptr) return style;
  for (const auto& [key, value] : *object) {
    if (key == "hidden") {
      if (auto flag = value.as_bool()) style.first = *flag ? 1 : 0;
    } else if (key == "foreground") {
      static constexpr std::string_view kStyles[] = {"auto", "light", "dark"};
      for (size_t i = 0; i < std::size(kStyles); ++i) {
        // An unknown name or a value that is no string leaves `third` at 255.
        if (value.as_string() != nullptr && *value.as_string() == kStyles[i]) style.third = static_cast<uint8_t>(i);
      }
    }
  }
  return style;
}

// Compares by content, so a theme parsed again from the same text counts as unchanged. The source
// texts count too: equal colours written differently make two different themes.
bool same_tokens(const tokens::Tokens& a, const tokens::Tokens& b) {
  return same_table(a.colors, b.colors,
                    [](const tokens::SchemeColors& x, const tokens::SchemeColors& y) {
                      return same_color(x[0], y[0]) && same_color(x[1], y[1]);
                    }) &&
         same_table(a.sources, b.sources,
                    [](const tokens::SchemeTexts& x, const tokens::SchemeTexts& y) {
                      return same_text(x[0], y[0]) && same_text(x[1], y[1]);
                    }) &&
         same_table(a.numbers, b.numbers, [](float x, float y) { return x == y; }) &&
         same_table(a.fonts, b.fonts, same_text);
}

namespace {

// Tells the computations that read tokens that the theme changed.
void bump_theme_revision(JSContext* ctx, state::JsContextState* st) {
  // The signal carries a count instead of the theme, so each bump writes a number unlike the one
  // before.
  ++st->app.theme_revision;
  // The exact count: revisions past 2^24 must still differ.
  handles::Value revision(ctx, JS_NewInt64(ctx, static_cast<int64_t>(st->app.theme_revision)));
  qel_core::reactive::RuntimeScope scope(*st->reactive);
  signals::write_signal(ctx, *st, st->app.theme_revision_signal, revision.get());
}

}  // namespace

void install_theme(JSContext* ctx, std::shared_ptr<const tokens::Tokens> theme) {
  state::JsContextState* st = state::context_state(ctx);
  // Null is ignored here, which lets callers pass on the result of a hook that gave no tokens.
  if (st == nullptr || !theme) return;
  // An equal theme leaves the revision alone, so no computation reruns for nothing.
  if (st->app.current_theme && same_tokens(*st->app.current_theme, *theme)) return;
  st->app.current_theme = std::move(theme);
  bump_theme_revision(ctx, st);
}

void install_platform_theme(JSContext* ctx, std::shared_ptr<const tokens::Tokens> theme) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  const std::shared_ptr<const tokens::Tokens>& held = st->app.installed_theme;
  // Unlike the application's theme, this one may be null, which takes the platform layer away.
  // Comparing the pointers first also covers null replacing null.
  if (held == theme || (held && theme && same_tokens(*held, *theme))) return;
  st->app.installed_theme = std::move(theme);
  bump_theme_revision(ctx, st);
}

bool send_layout_direction(JSContext* ctx) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Kept as 1 for right-to-left and 0 for left-to-right, the same direction that is queued below.
  st.app.layout_direction_sent = st.app.layout_rtl ? 1 : 0;
  return queue_root_prop(ctx, op::PropKind::LayoutDirectionRtl, st.app.layout_rtl).has_value();
}

JSValue token(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Both reads come before the lookup, so even a name that is not found yet, or one that is a
  // number, ties the caller to the theme and the colour scheme. A token added later then reaches
  // it.
  if (!read_tracked(ctx, st.app.theme_revision_object.get()) ||
      !read_tracked(ctx, st.environment_accessors[environment::kColorSchemeSlot].get())) {
    return JS_EXCEPTION;
  }
  dom::JsResult<std::string> name = web::value_to_string(ctx, arg(argc, argv, 0));
  if (!name) {
    // A name that cannot become text, such as a symbol, answers undefined; the exception must be
    // cleared so that it does not stay pending.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  // The platform's theme lies over the application's.
  for (const tokens::Tokens* theme : {st.app.installed_theme.get(), st.app.current_theme.get()}) {
    if (theme == nullptr) continue;
    // One theme is searched through colours, numbers and fonts before the next is tried. A
    // platform number named "gap" therefore hides an application colour of that name.
    if (auto color = theme->colors.find(*name); color != theme->colors.end()) {
      // Slot 0 is the light colour and slot 1 the dark one.
      const std::string text = tokens::color_text(color->second[dark_appearance(ctx, st) ? 1 : 0]);
      return JS_NewStringLen(ctx, text.data(), text.size());
    }
    if (auto number = theme->numbers.find(*name); number != theme->numbers.end()) {
      return environment::f32_to_number(ctx, number->second);
    }
    // A font entry without text is passed over, and the search goes on in the next theme.
    if (auto font = theme->fonts.find(*name); font != theme->fonts.end() && font->second) {
      return JS_NewStringLen(ctx, font->second->data(), font->second->size());
    }
  }
  return JS_UNDEFINED;
}

JSValue set_theme(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst given = arg(argc, argv, 0);
  std::string text;
  std::shared_ptr<const tokens::Tokens> theme;
  // Undefined or null goes back to the theme given to `setup`, or to the empty theme when there
  // was none. If the hook gives nothing for it, `theme` stays null and the current tokens remain,
  // while the text is still queued.
  if (JS_IsUndefined(given) || JS_IsNull(given)) {
    text = st.app.base_theme_text.value_or(std::string(kEmptyTheme));
    if (auto provided = provide(st, text)) theme = provided->tokens;
  } else if (JS_IsObject(given) && !JS_IsFunction(ctx, given)) {
    auto tree = protocol::js_to_native_value(ctx, given);
    if (!tree) return JS_EXCEPTION;
    text = qel_util::json::to_string(*tree);
    // Without a hook the text is queued as it is and the tokens that `token` reads do not change.
    if (st.app.theme_hook) {
      auto provided = st.app.theme_hook(text);
      if (!provided) {
        web::throw_type_error(ctx, "setTheme: " + provided.error());
        return JS_EXCEPTION;
      }
      // Warnings count as errors here: they are joined with "; " into one TypeError, and nothing
      // is queued or installed. `setup` does not look at them and installs the tokens.
      if (!provided->warnings.empty()) {
        std::string joined;
        for (const std::string& problem : provided->warnings) {
          if (!joined.empty()) joined += "; ";
          joined += problem;
        }
        web::throw_type_error(ctx, "setTheme: " + joined);
        return JS_EXCEPTION;
      }
      theme = provided->tokens;
    }
  } else {
    return JS_ThrowTypeError(ctx, "%s", kSetThemeExpected);
  }
  // Queued before the install, so when the queue refuses it the script's tokens stay on the old
  // theme as well.
  if (!queue_root_prop(ctx, op::PropKind::UiTheme, std::make_shared<const std::string>(text))) return JS_EXCEPTION;
  install_theme(ctx, std::move(theme));
  return signals::finish_call(ctx, st, JS_UNDEFINED);
}

JSValue set_snap_to_window_margin(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst given = arg(argc, argv, 0);
  double points = 0;
  // The type is checked before the conversion, so "8" is refused instead of being read as 8. NaN,
  // infinities and negative numbers are refused as well; 0 is allowed.
  if (argc < 1 || !JS_IsNumber(given) || JS_ToFloat64(ctx, &points, given) < 0 || !std::isfinite(points) ||
      points < 0) {
    return JS_ThrowTypeError(ctx, "%s", kSnapExpected);
  }
  // Rounded to float precision and widened again: 0.1 is queued as about 0.1000000015.
  if (!queue_root_prop(ctx, op::PropKind::SnapToWindowMargin, static_cast<double>(static_cast<float>(points)))) {
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

JSValue app_info(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  const state::AppInfo& declared = st.app.declared_app_info;
  const std::optional<state::AppIdentity>& identity = st.app.app_identity;
  // Chosen field by field: an identity that has just a version still leaves the declared id and
  // name in place.
  auto pick = [&](const std::optional<std::string> state::AppIdentity::*field, const std::optional<std::string>& own) {
    return identity && ((*identity).*field) ? (*identity).*field : own;
  };
  // The host's build comes before the declared one, and null stands for neither. `development` has
  // no counterpart here and is read from the declaration.
  JSValue build = JS_NULL;
  if (identity && identity->build) {
    build = globals::integer_or_float(ctx, static_cast<double>(*identity->build));
  } else if (declared.build) {
    build = globals::integer_or_float(ctx, *declared.build);
  }
  const std::pair<const char*, JSValue> properties[] = {
      {"id", new_text(ctx, pick(&state::AppIdentity::id, declared.id))},
      {"name", new_text(ctx, pick(&state::AppIdentity::name, declared.name))},
      {"version", new_text(ctx, pick(&state::AppIdentity::version, declared.version))},
      {"build", build},
      {"development", JS_NewBool(ctx, declared.development)},
  };
  return globals::plain_object(ctx, properties);
}

// Takes its arguments by position: tailwind theme, UI theme, colour scheme, status bar, app info.
// The text arguments are skipped when they are no strings. An exception on the way ends the call,
// but what was stored or queued before it stays.
JSValue setup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst tailwind = arg(argc, argv, 0);
  JSValueConst ui_theme = arg(argc, argv, 1);
  JSValueConst scheme = arg(argc, argv, 2);
  JSValueConst status_bar = arg(argc, argv, 3);
  JSValueConst info = arg(argc, argv, 4);
  if (JS_IsString(info)) {
    dom::JsResult<std::string> text = web::value_to_string(ctx, info);
    if (!text) return JS_EXCEPTION;
    if (auto read = read_app_info(*text)) {
      st.app.declared_app_info = std::move(*read);
    } else {
      // Unreadable app info is logged and the earlier declaration kept; the rest of the setup goes
      // on.
      QEL_WARN(kLogTarget, "appInfo: {}, ignored", read.error());
    }
  }
  handles::Value root(ctx, dom::root_node(ctx));
  if (JS_IsString(tailwind)) {
    if (!dom::set_prop(ctx, root.get(), "tailwindTheme", tailwind, JS_UNDEFINED)) return JS_EXCEPTION;
  }
  if (JS_IsString(ui_theme)) {
    if (!dom::set_prop(ctx, root.get(), "uiTheme", ui_theme, JS_UNDEFINED)) return JS_EXCEPTION;
    dom::JsResult<std::string> text = web::value_to_string(ctx, ui_theme);
    if (!text) return JS_EXCEPTION;
    // Kept so that `set_theme` with null can come back to it, even when the hook gives no tokens
    // for it now.
    st.app.base_theme_text = *text;
    if (auto provided = provide(st, *text)) install_theme(ctx, provided->tokens);
  }
  if (JS_IsString(status_bar)) {
    dom::JsResult<std::string> text = web::value_to_string(ctx, status_bar);
    if (!text) return JS_EXCEPTION;
    // Text that is not JSON sends no command, whereas JSON of another type sends the starting
    // style.
    if (auto style = read_status_bar(*text)) {
      if (!dom::push_op(ctx, op::OpRecord{op::ViewCommand{op::ViewCommandKind::SetStatusBar,
                                                          qel_core::records::kRootNode, *style}})) {
        return JS_EXCEPTION;
      }
    }
  }
  // Converted whatever its type: a missing scheme becomes "undefined", matches no name and falls
  // through to the normal end.
  dom::JsResult<std::string> scheme_text = web::value_to_string(ctx, scheme);
  if (!scheme_text) {
    JS_FreeValue(ctx, JS_GetException(ctx));
  } else if (*scheme_text == "system" || *scheme_text == "light" || *scheme_text == "dark") {
    // The native function is called directly, so the argument is made and released here. Its
    // result is returned as it is, which is why this step comes last.
    JSValue name = JS_NewStringLen(ctx, scheme_text->data(), scheme_text->size());
    JSValue result = device::set_color_scheme(ctx, JS_UNDEFINED, 1, &name);
    JS_FreeValue(ctx, name);
    return result;
  }
  return signals::finish_call(ctx, st, JS_UNDEFINED);
}

JSValue target(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  dom::JsResult<std::string> text = web::value_to_string(ctx, arg(argc, argv, 0));
  if (!text) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  // "2.1.0-rc1" stores {2, 1, 0}. Text that does not parse leaves the earlier target in place and
  // is logged, not thrown.
  if (auto version = parse_release_version(*text)) {
    st.app.target_version = *version;
  } else {
    QEL_WARN(kLogTarget, "target: {} is no release, ignored", *text);
  }
  return JS_UNDEFINED;
}

namespace {

// The file URL of a local directory ("/app" is "file:///app/", "C:\app"
// "file:///C:/app/"); none for a relative path or one that does not parse.
std::optional<qel_core::url::Url> directory_url(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // A drive needs a letter, a colon and a slash; "C:app" is relative to the drive's current
  // directory and gives none.
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '/';
  if (!drive && !path.starts_with('/')) return std::nullopt;
  if (!path.ends_with('/')) path += '/';
  // A path that starts with "/" brings the third slash itself; a drive path needs it added.
  auto parsed = qel_core::url::parse((drive ? "file:///" : "file://") + path);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

JSValue meta_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  dom::JsResult<std::string> text = web::value_to_string(ctx, arg(argc, argv, 0));
  if (!text) return JS_EXCEPTION;
  std::optional<qel_core::url::Url> base;
  if (st.app.app_directory) base = directory_url(*st.app.app_directory);
  if (!base && st.url) {
    if (auto parsed = qel_core::url::parse(*st.url)) base = std::move(*parsed);
  }
  if (!base) base = qel_core::url::parse("asset:/").value();
  std::string out;
  if (auto resolved = qel_core::url::parse(*text, &*base)) {
    out = std::string(resolved->href());
  } else {
    // Text that cannot be resolved still gives a string, put after the prefix unchanged, and no
    // exception.
    out = "asset:/" + *text;
  }
  return JS_NewStringLen(ctx, out.data(), out.size());
}

JSValue ref(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  dom::JsResult<bool> assigned = dom::assign_ref(ctx, arg(argc, argv, 0), arg(argc, argv, 1));
  if (!assigned) return JS_EXCEPTION;
  if (*assigned) return JS_TRUE;
  JSValueConst name = arg(argc, argv, 2);
  // When nothing was assigned, the third argument decides: without a name the caller gets false
  // and can act on it, with a name the script gets a TypeError that mentions it.
  if (!JS_IsString(name)) return JS_FALSE;
  dom::JsResult<std::string> text = web::value_to_string(ctx, name);
  if (!text) return JS_EXCEPTION;
  web::throw_type_error(ctx, fmt::format(kRefUnassignable, *text, *text));
  return JS_EXCEPTION;
}

}  // namespace qel_js::ui::app_setup

namespace qel_js::host {

void install_theme_hook(JsHost& host, qel_core::tokens::ThemeProviderHook hook) {
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    // Stored before the test for emptiness, so an empty hook removes the old one. Themes already
    // installed stay.
    st->app.theme_hook = std::move(hook);
    if (!st->app.theme_hook) return;
    // Called with no text, the hook gives the default tokens. If it fails or has none, the current
    // theme is kept.
    if (auto defaults = st->app.theme_hook(std::nullopt); defaults && defaults->tokens) {
      app_setup::install_theme(ctx, defaults->tokens);
    }
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    // No script called this, so an exception left by the theme change is reported to the host; the
    // result is still released here.
    report_pending_exception(host, ctx, result);
    JS_FreeValue(ctx, result);
  });
}

void deliver_theme(JsHost& host, std::shared_ptr<const qel_core::tokens::Tokens> tokens) {
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    // Null tokens are passed on too and uncover the application's theme.
    app_setup::install_platform_theme(ctx, std::move(tokens));
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    report_pending_exception(host, ctx, result);
    JS_FreeValue(ctx, result);
  });
}

void install_app_identity(JsHost& host, std::optional<state::AppIdentity> identity,
                          std::optional<std::string> app_directory) {
  enter_lock_only(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    // The two values differ when absent: no identity keeps the earlier one, while no directory
    // clears it, and `meta_url` then falls back to its next base.
    if (identity) st->app.app_identity = std::move(identity);
    st->app.app_directory = std::move(app_directory);
  });
}

}  // namespace qel_js::host
