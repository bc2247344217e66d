/*
 * Answers script calls for translated text from a catalogue held in the context state, and keeps
 * the core in step by queueing task records for it. Readers such as `t` first call the accessor of
 * a revision signal, so a running computation reruns once a writer raises the revision. Writers of
 * the catalogue check their input, queue the core's request, swap the catalogue, raise the
 * revision, write the signal and end in `signals::finish_call`. `set_locale` goes another way: it
 * replaces the environment record and writes the locale signal before it queues its request.
 */
#include "qel_js/ui/i18n.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/env/locale.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/task.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/i18n/translations.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/task_record.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/signals.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/format/bundle.h"
#include "qel_js/web/format/intl.h"
#include "qel_js/web/format/locale_registry.h"
#include "qel_js/web/format/zone_record.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_js::inline ui::i18n {
namespace {

namespace ambient = qel_core::ambient;
using qel_core::i18n::Translations;
using qel_core::i18n::TranslationsRef;

constexpr std::string_view kDefaultLocale = "en-US";
// Equals the number of slots `set_locale` fills; a count taken from a record is clamped to it
// before it is used as an index.
constexpr size_t kMaxLanguages = 8;

// The result is borrowed from the caller's arguments and must not be freed.
JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// A tag as text: one that is not UTF-8 reads as "en-US".
std::string tag_text(std::string_view tag) {
  return qel_util::utf::is_valid_utf8(tag) ? std::string(tag) : std::string(kDefaultLocale);
}

// The context's environment, or the defaults of one never set: the locale
// "en-US" and "en-US" alone as the preferred language.
ambient::AmbientEnvironment environment_or_defaults(JSContext* ctx) {
  // Returns a copy, so a caller such as `set_locale` can edit it without touching the shared
  // record.
  if (auto env = environment::environment_record(ctx)) return *env;
  ambient::AmbientEnvironment env;
  env.locale = ambient::ShortText<15>::of(kDefaultLocale);
  env.locale_settings.languages[0] = env.locale;
  env.locale_settings.language_count = 1;
  return env;
}

std::vector<std::string> preferred_languages(const ambient::AmbientEnvironment& env) {
  std::vector<std::string> out;
  const size_t count = std::min<size_t>(env.locale_settings.language_count, kMaxLanguages);
  for (size_t i = 0; i < count; ++i) out.push_back(tag_text(env.locale_settings.languages[i].view()));
  return out;
}

// A tracked read of a signal or accessor (so the running computation
// depends on it); false with the exception pending.
bool read_tracked(JSContext* ctx, JSValueConst readable) {
  // Only the call matters: the accessor registers the dependency as it runs, and the value is
  // dropped.
  handles::Value value(ctx, JS_Call(ctx, readable, JS_UNDEFINED, 0, nullptr));
  return !value.is_exception();
}

// The reference is copied out, so the borrow ends with that statement and a later writer can
// borrow mutably. An unset catalogue gives a set built from an empty table, so callers dereference
// the result without a check.
TranslationsRef current_translations(state::JsContextState& st) {
  TranslationsRef set = *st.translations.borrow();
  return set ? set : qel_core::i18n::build_translations(qel_core::i18n::TranslationTable{});
}

// Queues task record `kind` with `request` for the core, in command order.
bool queue_core_request(JSContext* ctx, qel_core::records::TaskKind kind, qel_core::records::AppearanceRequest request) {
  // The request moves into the closure and from there into the record, which is why the lambda is
  // mutable and is wrapped in `run_once`: a second run would find it moved from.
  auto work = [kind, request = std::move(request)]() mutable {
    qel_core::executor::TaskRecord record;
    record.kind = kind;
    record.payload = std::move(request);
    (void)qel_core::executor::spawn_local(std::move(record));
  };
  return native_functions::queue_spawn(ctx, native_functions::run_once(std::move(work)), 0);
}

// An object that is neither an array nor a function.
bool plain_object(JSContext* ctx, JSValueConst value) {
  // A boxed string such as `new String('B')` passes these tests too.
  return JS_IsObject(value) && !JS_IsArray(value) && !JS_IsFunction(ctx, value);
}

}  // namespace

// Works in one pass from left to right, where `at` is the first byte not yet copied. Inserted text
// is not scanned again, so an argument whose own text holds "%{n}" appears as it is.
std::string interpolate(std::string_view text, std::span<const std::pair<std::string, std::string>> arguments) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find("%{", at);
    if (open == std::string_view::npos) break;
    // The first "}" ends the name: in "%{a%{name}" the name is "a%{name", which is looked up as a
    // whole.
    const size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    out.append(text.substr(at, open - at));
    // With duplicate names the first pair wins.
    const auto found = std::find_if(arguments.begin(), arguments.end(), [&](const auto& a) { return a.first == name; });
    if (found != arguments.end()) {
      out += found->second;
    } else {
      // The length takes in both braces: for "%{who}" at 0, `close` is 5 and six bytes are copied.
      out.append(text.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  // Copies the tail, including an unclosed "%{". `at` is at most the text's size, where `substr`
  // gives an empty view and does not throw.
  out.append(text.substr(at));
  return out;
}

// Reads the key and options, subscribes, chooses a locale and looks the text up, in that order.
// Getters and `toString` of the script run before the catalogue is fetched, so texts they add are
// already seen by this call. A key that cannot be converted throws, while a bad option is skipped.
JSValue t(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  dom::JsResult<std::string> key = web::value_to_string(ctx, arg(argc, argv, 0));
  if (!key) return JS_EXCEPTION;
  // The options: `locale` chooses the locale, the others fill placeholders.
  // What cannot be read is left out.
  std::optional<std::string> locale;
  std::vector<std::pair<std::string, std::string>> arguments;
  JSValueConst options = arg(argc, argv, 1);
  if (JS_IsObject(options)) {
    handles::PropertyList props{ctx};
    // Own enumerable string keys only: inherited and symbol properties fill no placeholder.
    if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, options, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
      // The exception is taken and freed so that it does not stay pending after a call that
      // succeeds; the zero length then skips the loop.
      JS_FreeValue(ctx, JS_GetException(ctx));
      props.len = 0;
    }
    for (uint32_t i = 0; i < props.len; ++i) {
      handles::AtomText name(ctx, props.tab[i].atom);
      // A name that cannot be read becomes an exception value, so one branch below handles a bad
      // name, a throwing getter and a failed conversion alike.
      handles::Value value(ctx, name.ok() ? JS_GetProperty(ctx, options, props.tab[i].atom) : JS_EXCEPTION);
      dom::JsResult<std::string> text =
          value.is_exception() ? dom::JsResult<std::string>(std::unexpected(dom::Pending{}))
                               : web::value_to_string(ctx, value.get());
      if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        continue;
      }
      // The locale is used as given, without normalizing, and does not join the arguments, so a
      // "%{locale}" in a text stays unfilled.
      if (name.view() == "locale") locale = std::move(*text);
      else arguments.emplace_back(name.str(), std::move(*text));
    }
  }
  // Read even when the key turns out to be missing, so that the computation reruns once the text
  // arrives.
  if (!read_tracked(ctx, st->zero_signal_object.get())) return JS_EXCEPTION;
  const TranslationsRef set = current_translations(*st);
  if (!locale) {
    // Tracked only when the environment decides: a call with its own locale does not depend on the
    // device's language.
    if (!read_tracked(ctx, st->environment_accessors[environment::kLocaleSlot].get()) ||
        !read_tracked(ctx, st->environment_accessors[environment::kLocaleSettingsSlot].get())) {
      return JS_EXCEPTION;
    }
    const ambient::AmbientEnvironment env = environment_or_defaults(ctx);
    std::vector<std::string> locales;
    for (const auto& [tag, labels] : set->locales) locales.push_back(tag);
    // For translations of "en" and "zh-Hant" and the languages "zh-Hant-TW", "fr" this gives
    // "zh-Hant-TW", the preferred tag itself and not the shorter one that covers it.
    locale = qel_core::i18n::first_covered(locales, preferred_languages(env))
                 .value_or(tag_text(env.locale.view()));
  }
  std::string out;
  if (std::optional<std::string_view> found = qel_core::i18n::lookup_with_fallback(*set, *locale, *key)) {
    // Skipping `interpolate` changes nothing, since without arguments each placeholder would stay
    // as written.
    out = arguments.empty() ? std::string(*found) : interpolate(*found, arguments);
  } else {
    // Names the locale that was asked for, not the last one the fallback tried.
    out = *locale + "." + *key;
  }
  return JS_NewStringLen(ctx, out.data(), out.size());
}

// With undefined or null the script's environment stays as it is, and only the core is told that
// the choice is taken back.
JSValue set_locale(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValueConst given = arg(argc, argv, 0);
  std::optional<std::string> tag;
  if (!JS_IsUndefined(given) && !JS_IsNull(given)) {
    dom::JsResult<std::string> text = web::value_to_string(ctx, given);
    // An exception from `toString` is dropped here, and the call ends in the same RangeError as a
    // tag that cannot be read.
    if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
    tag = os::env::normalize_locale_tag(text ? *text : std::string());
    if (!tag) return JS_ThrowRangeError(ctx, "%s", kLocaleExpected);
  }
  if (tag) {
    ambient::AmbientEnvironment env = environment_or_defaults(ctx);
    // Naming the current locale again writes no signal, so nothing reruns; the core's request is
    // still queued below.
    if (env.locale.view() != *tag) {
      const auto first = ambient::ShortText<15>::of(*tag);
      std::array<ambient::ShortText<15>, 8> languages{};
      uint8_t count = 0;
      languages[count++] = first;
      const size_t previous = std::min<size_t>(env.locale_settings.language_count, kMaxLanguages);
      // The old languages follow in their order, without the new tag and cut at eight. With eight
      // already there, a new "zh-CN" pushes out the last, while a tag from the list just moves to
      // the front.
      for (size_t i = 0; i < previous && count < languages.size(); ++i) {
        if (env.locale_settings.languages[i] != first) languages[count++] = env.locale_settings.languages[i];
      }
      env.locale = first;
      env.locale_settings.languages = languages;
      env.locale_settings.language_count = count;
      // A new record replaces the old one, so whoever holds the earlier pointer keeps an unchanged
      // view. It must be in place before the signal is written, because a rerun of `t` takes the
      // locale from the record, not from the signal's value.
      st->environment.borrow_mut()->record = std::make_shared<const ambient::AmbientEnvironment>(env);
      handles::Value text(ctx, JS_NewStringLen(ctx, tag->data(), tag->size()));
      qel_core::reactive::RuntimeScope scope(*st->reactive);
      signals::write_signal(ctx, *st, st->environment_slots[environment::kLocaleSlot], text.get());
    }
  }
  // The flag tells "no choice" apart from a tag.
  qel_core::records::LanguageOverrideRequest request{tag.has_value(), tag.value_or("")};
  if (!queue_core_request(ctx, qel_core::records::TaskKind::LanguageOverride, {std::move(request)})) {
    // The failure also goes through `finish_call`, since the locale signal may have been written
    // above.
    return signals::finish_call(ctx, *st, JS_EXCEPTION);
  }
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

JSValue available_locales(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  if (!read_tracked(ctx, st->zero_signal_object.get())) return JS_EXCEPTION;
  const TranslationsRef set = current_translations(*st);
  handles::Value list(ctx, JS_NewArray(ctx));
  if (list.is_exception()) return JS_EXCEPTION;
  uint32_t i = 0;
  for (const auto& [tag, labels] : set->locales) {
    // QuickJS takes over the string whether or not the store succeeds, so only the array needs a
    // guard.
    if (JS_SetPropertyUint32(ctx, list.get(), i++, JS_NewStringLen(ctx, tag.data(), tag.size())) < 0) {
      return JS_EXCEPTION;
    }
  }
  return list.release();
}

// Collects the script's texts in a local table first, so a wrong shape or a throwing getter leaves
// the catalogue and the revision as they were.
JSValue add_translations(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValueConst given = arg(argc, argv, 0);
  if (!plain_object(ctx, given)) return JS_ThrowTypeError(ctx, "%s", kTranslationsExpected);
  // Reading the entries runs the script's getters, and what they throw goes to the caller
  // unchanged.
  auto locales = web::own_enumerable_entries(ctx, given);
  if (!locales) return JS_EXCEPTION;
  // Read whole before anything changes.
  qel_core::i18n::TranslationTable table;
  for (const auto& [locale, texts] : *locales) {
    if (!plain_object(ctx, texts.get())) return JS_ThrowTypeError(ctx, "%s", kLocaleTranslationsExpected);
    auto entries = web::own_enumerable_entries(ctx, texts.get());
    if (!entries) return JS_EXCEPTION;
    // Makes the locale's entry even when it has no texts, so `{ fr: {} }` is not an empty table
    // and still raises the revision.
    Translations::Labels& labels = table[locale];
    for (const auto& [key, text] : *entries) {
      // Nothing is converted here: 5 and `new String('B')` are both refused.
      if (!JS_IsString(text.get())) return JS_ThrowTypeError(ctx, "%s", kStringValuesExpected);
      dom::JsResult<std::string> value = web::value_to_string(ctx, text.get());
      if (!value) return JS_EXCEPTION;
      labels.insert_or_assign(key, std::move(*value));
    }
  }
  // An empty object queues nothing and reruns nothing.
  if (table.empty()) return JS_UNDEFINED;
  // The script's catalogue changes only once the core's request is
  // queued: both sides take the texts, or neither does.
  TranslationsRef merged;
  {
    // This borrow has to end with the block, before the mutable borrow below.
    auto held = st->translations.borrow();
    TranslationsRef current = *held ? *held : qel_core::i18n::build_translations(qel_core::i18n::TranslationTable{});
    merged = qel_core::i18n::merge_translations(current, table);
  }
  // The core gets only the added texts to merge, while the script keeps the merged set. The table
  // is moved away here, so the merge has to come first.
  qel_core::records::TranslationsRequest request{qel_core::i18n::build_translations(std::move(table))};
  if (!queue_core_request(ctx, qel_core::records::TaskKind::MergeTranslations, {std::move(request)})) {
    return JS_EXCEPTION;
  }
  *st->translations.borrow_mut() = std::move(merged);
  // The catalogue is stored before the signal is written, so computations that rerun look their
  // texts up in the new set.
  ++st->translations_revision;
  handles::Value revision(ctx, JS_NewFloat64(ctx, static_cast<double>(st->translations_revision)));
  {
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    signals::write_signal(ctx, *st, st->zero_signal, revision.get());
  }
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

// Applies the languages, then the zones, then the translations. An argument that cannot be
// converted gives undefined without a log line.
JSValue install_bundle(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  dom::JsResult<std::string> text = web::value_to_string(ctx, arg(argc, argv, 0));
  if (!text) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  auto bundle = web::format::bundle::read_bundle(*text);
  if (!bundle) {
    QEL_WARN(kBundleLogTarget, "locales: {}", bundle.error().message);
    return JS_UNDEFINED;
  }
  // Languages in byte order of their tags as written, so "fr" comes after
  // "FR" and wins; English is always the built-in data.
  web::format::locale::LocaleRegistry& registry = web::format::intl::registry(ctx);
  for (auto& [key, data] : bundle->languages) {
    std::string tag = key;
    // Lowers ASCII letters only, independent of the process locale.
    for (char& c : tag) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (tag == "en") continue;
    // A refused language keeps the data held before under its tag, and the loop goes on.
    if (auto warning = registry.add_language(tag, std::move(data))) QEL_WARN(kLanguageLogTarget, "{}", *warning);
  }
  // Comes after the loop, so that later lookups do not use results cached from replaced data.
  registry.clear_cache();
  web::format::zone::ZoneList& zones = web::format::zone::zone_list(ctx);
  for (std::string_view record : bundle->zones) web::format::zone::add_record(zones, record);

  // A bundle without translations keeps the catalogue (and what
  // `addTranslations` added to it). The script's side changes only once
  // the core's request is queued: both take the catalogue, or neither.
  if (bundle->has_translations) {
    // Script and core share this one set: the request copies the reference, and the local one then
    // moves into the context state.
    TranslationsRef catalogue = qel_core::i18n::build_translations(std::move(bundle->translations));
    qel_core::records::TranslationsRequest request{catalogue};
    if (!queue_core_request(ctx, qel_core::records::TaskKind::ReplaceTranslations, {std::move(request)})) {
      return JS_EXCEPTION;
    }
    *st->translations.borrow_mut() = std::move(catalogue);
  } else {
    // The revision stays, so computations that call `t` do not rerun for languages or zones alone.
    return JS_UNDEFINED;
  }
  ++st->translations_revision;
  handles::Value revision(ctx, globals::integer_or_float(ctx, static_cast<double>(st->translations_revision)));
  {
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    signals::write_signal(ctx, *st, st->zero_signal, revision.get());
  }
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

}  // namespace qel_js::ui::i18n
