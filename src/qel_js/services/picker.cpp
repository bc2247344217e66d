/*
 * Lets scripts pick images and files through the core's picker and turns the picks into script
 * objects. A call first reads its options into a request, then checks the grant, and only then
 * starts the pick. Wrong types and unknown fields are TypeErrors that name the call and the field;
 * values of the right type outside their range are RangeErrors. `Pick` waits for the core's
 * answer, and a value builder makes the array the promise resolves with. A failure at any stage
 * gives an error and never a partial array.
 */
#include "qel_js/services/picker.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/executor/picker.h"
#include "qel_core/executor/requests.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"
#include "qel_js/web/blob.h"

namespace qel_js::services::picker {
namespace {

namespace task = qel_core::executor;
using binding_error::BindingError;
using results::Converted;
using service_calls::ScriptValueHost;
using task::ServiceError;
using value_host::ValueKind;

// For values of the right type that break a range. The message goes out as written, without the
// call and `options` prefix that Options::fail adds.
BindingError range_error(std::string message) { return {binding_error::ErrorClass::RangeError, std::move(message), {}}; }

// The reading of one call's options object: each failure is the TypeError
// "{call}: `options`: {detail}".
class Options {
 public:
  // Keeps a reference to the host and the bare `call` pointer, so both must outlive this object;
  // the callers pass string literals. The handle to the options object is moved in and held here.
  Options(ScriptValueHost& host, const char* call, handles::Value object)
      : host_(host), call_(call), object_(std::move(object)) {}

  BindingError fail(std::string_view detail) const { return service_calls::invalid_argument(call_, "options", detail); }

  // Stops at the first name not in the list. The request readers call this before any field, so a
  // misspelt option is refused instead of being ignored.
  std::optional<BindingError> known_keys(std::initializer_list<std::string_view> names) {
    auto keys = host_.own_keys(object_.get());
    if (!keys) return fail(keys.error());
    for (const std::string& key : *keys)
      if (std::find(names.begin(), names.end(), key) == names.end()) return fail(fmt::format("unknown field `{}`", key));
    return std::nullopt;
  }

  // The field's value, none when it is absent.
  std::expected<std::optional<handles::Value>, BindingError> field(std::string_view name) {
    // A property read can run a script getter and throw, so it may fail. Callers read a field once
    // and then work on the returned handle.
    auto value = host_.property(object_.get(), name);
    if (!value) return std::unexpected(fail(value.error()));
    if (service_calls::absent(host_, value->get())) return std::optional<handles::Value>{};
    return std::optional<handles::Value>{std::move(*value)};
  }

  // Gives the detail for fail(). With `multiple: 1` the whole message reads "Picker.pickImages:
  // `options`: `multiple`: expected a boolean, got 1".
  std::string wrong(std::string_view name, std::string_view what, JSValueConst value) const {
    return fmt::format("`{}`: {}", name, service_calls::expected(host_, what, value));
  }

  // The result has three states: an error, no value when the field is absent, or the boolean. An
  // explicit false therefore stays distinct from an absent field.
  std::expected<std::optional<bool>, BindingError> boolean(std::string_view name) {
    auto value = field(name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::optional<bool>{};
    if (host_.kind((*value)->get()) != ValueKind::Boolean) return std::unexpected(fail(wrong(name, "a boolean", (*value)->get())));
    return host_.as_bool((*value)->get());
  }

  // Checks the type only. Ranges, and NaN where it gets this far, are left to the caller.
  std::expected<std::optional<double>, BindingError> number(std::string_view name) {
    auto value = field(name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::optional<double>{};
    if (host_.kind((*value)->get()) != ValueKind::Number) return std::unexpected(fail(wrong(name, "a number", (*value)->get())));
    return host_.as_number((*value)->get());
  }

  // A whole number from `least` to `most`, named `fits` in the refusal.
  std::expected<std::optional<double>, BindingError> whole(std::string_view name, double least, double most,
                                                           std::string_view fits) {
    auto value = field(name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::optional<double>{};
    JSValueConst v = (*value)->get();
    if (host_.kind(v) != ValueKind::Number) return std::unexpected(fail(wrong(name, "a number", v)));
    // A number that cannot be read becomes NaN, which fails both comparisons below and so is
    // refused like any other misfit.
    const double n = host_.as_number(v).value_or(NAN);
    // The negated form catches NaN, and the bounds shut out infinities, which would pass the floor
    // test. 2.5 is within bounds but floor gives 2, so it is refused.
    if (!(n >= least && n <= most) || std::floor(n) != n) {
      return std::unexpected(fail(wrong(name, fmt::format("an integer that fits {}", fits), v)));
    }
    return std::optional<double>{n};
  }

  ScriptValueHost& host() { return host_; }
  JSValueConst object() const { return object_.get(); }

 private:
  ScriptValueHost& host_;
  const char* call_;
  handles::Value object_;
};

// The options argument as an object, none when it is absent.
std::expected<std::optional<Options>, BindingError> options_of(ScriptValueHost& host, const char* call) {
  // Options are the first argument. Absent options are no error: the request then keeps its
  // defaults. An array has a kind of its own and is refused like any other non-object.
  handles::Value value = host.argument(0);
  if (service_calls::absent(host, value.get())) return std::optional<Options>{};
  if (host.kind(value.get()) != ValueKind::Object) {
    return std::unexpected(
        service_calls::invalid_argument(call, "options", service_calls::expected(host, "an object", value.get())));
  }
  return std::optional<Options>{Options(host, call, std::move(value))};
}

// Without `multiple` the answer is 1 whatever `limit` says. With it, an absent `limit` gives
// kMostItems and a larger one is lowered to that. The minimum is taken before the cast, so the
// cast value always fits. A `limit` of 0 must be refused before this is called, as image_request
// and file_request do.
std::uint32_t asked_limit(std::optional<bool> multiple, std::optional<double> limit) {
  if (!multiple.value_or(false)) return 1;
  return limit ? static_cast<std::uint32_t>(std::min<double>(*limit, kMostItems)) : kMostItems;
}

// One filter of `filters`: an object of `name` and `extensions`.
std::expected<task::FileFilter, std::string> filter_at(Options& options, JSValueConst item, std::size_t index) {
  // Errors are plain text here; filters_of wraps them with the call and `options`. The first fault
  // ends the reading, so a half-read filter is never returned.
  ScriptValueHost& host = options.host();
  // Indexes count from 0: a fault in the second filter starts with "`filters`: [1]: ".
  const std::string at = fmt::format("`filters`: [{}]: ", index);
  if (host.kind(item) != ValueKind::Object) return std::unexpected(at + service_calls::expected(host, "an object", item));
  auto keys = host.own_keys(item);
  if (!keys) return std::unexpected(keys.error());
  for (const std::string& key : *keys)
    if (key != "name" && key != "extensions") return std::unexpected(at + fmt::format("unknown field `{}`", key));
  task::FileFilter filter;
  auto name = host.property(item, "name");
  if (!name) return std::unexpected(name.error());
  if (service_calls::absent(host, name->get())) return std::unexpected(at + "`name` is missing");
  if (host.kind(name->get()) != ValueKind::String) {
    return std::unexpected(at + "`name`: " + service_calls::expected(host, "a string", name->get()));
  }
  filter.name = host.as_string(name->get()).value_or("");
  auto extensions = host.property(item, "extensions");
  if (!extensions) return std::unexpected(extensions.error());
  if (service_calls::absent(host, extensions->get())) return std::unexpected(at + "`extensions` is missing");
  if (host.kind(extensions->get()) != ValueKind::Array) {
    return std::unexpected(at + "`extensions`: " + service_calls::expected(host, "an array", extensions->get()));
  }
  auto length = host.array_length(extensions->get());
  if (!length) return std::unexpected(length.error());
  // The length is read once, so an element getter that makes the array grow does not prolong the
  // loop. Script array indexes fit 32 bits, so the cast loses nothing.
  for (std::uint64_t j = 0; j < length->value_or(0); ++j) {
    auto extension = host.element(extensions->get(), static_cast<std::uint32_t>(j));
    if (!extension) return std::unexpected(extension.error());
    if (host.kind(extension->get()) != ValueKind::String) {
      return std::unexpected(at + fmt::format("`extensions`: [{}]: ", j) +
                             service_calls::expected(host, "a string", extension->get()));
    }
    // The text is kept as written; file_request normalises it once all the options have been read.
    filter.extensions.push_back(host.as_string(extension->get()).value_or(""));
  }
  return filter;
}

// An absent `filters` and an empty array both give an empty list, which is no error. One bad
// filter refuses the whole call.
std::expected<std::vector<task::FileFilter>, BindingError> filters_of(Options& options) {
  auto value = options.field("filters");
  if (!value) return std::unexpected(std::move(value.error()));
  std::vector<task::FileFilter> filters;
  if (!*value) return filters;
  ScriptValueHost& host = options.host();
  JSValueConst list = (*value)->get();
  if (host.kind(list) != ValueKind::Array) return std::unexpected(options.fail(options.wrong("filters", "an array", list)));
  auto length = host.array_length(list);
  if (!length) return std::unexpected(options.fail(length.error()));
  for (std::uint64_t i = 0; i < length->value_or(0); ++i) {
    auto item = host.element(list, static_cast<std::uint32_t>(i));
    if (!item) return std::unexpected(options.fail(item.error()));
    auto filter = filter_at(options, item->get(), i);
    if (!filter) return std::unexpected(options.fail(filter.error()));
    filters.push_back(std::move(*filter));
  }
  return filters;
}

// Returns nothing when picking is allowed, so callers treat a value as the error to hand back. The
// grants are looked up on each call and not kept.
std::optional<BindingError> refusal(ScriptValueHost& host) {
  if (qel_core::access::picker_granted(*service_calls::grants_of(host))) return std::nullopt;
  return results::to_binding_error(qel_core::system::access_denied_error(kNotGranted, kGrant));
}

// The pick as a service's work: the picked entries, or the failure's text.
class Pick {
 public:
  explicit Pick(task::PickFuture pending) : pending_(std::move(pending)) {}
  // The outer optional says whether the pick is over, the expected inside it how it ended. An
  // empty result means still waiting, with `waker` passed on to the pending pick.
  std::optional<std::expected<std::vector<task::PickedEntry>, ServiceError>> poll(const task::Waker& waker) {
    std::optional<task::PickResult> answer = pending_.poll(waker);
    if (!answer) return std::nullopt;
    // Only the message of a failed pick is carried over; the other fields of the error keep their
    // defaults.
    if (!*answer) return std::unexpected(ServiceError{std::move(answer->error().message)});
    return std::move(**answer);
  }

 private:
  task::PickFuture pending_;
};

std::expected<handles::Value, ServiceError> file_of(ScriptValueHost& host, const task::PickedEntry& entry) {
  // An entry without contents still gives a File, one with no bytes. Entries over the size limit
  // do not come here: both value builders give null for those.
  web::blob::SharedByteSource bytes =
      entry.contents ? web::blob::from_shared(entry.contents) : web::blob::from_bytes({});
  auto file = host.make_file({bytes, nullptr}, entry.mime, entry.name, entry.modified);
  if (!file) return std::unexpected(ServiceError{file.error()});
  return std::move(*file);
}

// One named value of a new object.
struct Member {
  // Holds a bare pointer, so the name must outlive the member; the callers pass literals.
  const char* name;
  handles::Value value;
};

// Sets the named values on a new object, in order.
template <class... Members>
Converted object_of(ScriptValueHost& host, Members&&... members) {
  auto object = host.make_object();
  if (!object) return std::unexpected(ServiceError{object.error()});
  std::optional<ServiceError> failed;
  auto set = [&](Member&& member) {
    // A fold expression cannot be left early, so after the first failure the remaining members are
    // skipped here and that first error is the one returned.
    if (failed) return;
    if (auto done = host.set_property(object->get(), member.name, std::move(member.value)); !done) {
      failed = ServiceError{done.error()};
    }
  };
  (set(std::forward<Members>(members)), ...);
  if (failed) return std::unexpected(std::move(*failed));
  return std::move(*object);
}

Converted images_value(ScriptValueHost& host, std::vector<task::PickedEntry> entries) {
  std::vector<handles::Value> items;
  for (const task::PickedEntry& entry : entries) {
    // An image over the size cap was not read: it has no File to give.
    handles::Value file = host.make_null();
    if (!entry.over_limit) {
      auto made = file_of(host, entry);
      if (!made) return std::unexpected(std::move(made.error()));
      file = std::move(*made);
    }
    // The dimensions are given even when `file` is null, so a script can still tell how large an
    // image that was not read is.
    Converted size = object_of(host, Member{"width", host.make_number(entry.width)},
                               Member{"height", host.make_number(entry.height)});
    if (!size) return size;
    Converted item = object_of(host, Member{"file", std::move(file)}, Member{"size", std::move(*size)});
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  // A pick without entries resolves with an empty array, not with null.
  auto array = host.make_array(std::move(items));
  if (!array) return std::unexpected(ServiceError{array.error()});
  return std::move(*array);
}

Converted files_value(ScriptValueHost& host, std::vector<task::PickedEntry> entries) {
  std::vector<handles::Value> items;
  for (const task::PickedEntry& entry : entries) {
    handles::Value file = host.make_null();
    if (!entry.over_limit) {
      auto made = file_of(host, entry);
      if (!made) return std::unexpected(std::move(made.error()));
      file = std::move(*made);
    }
    auto name = host.make_string(entry.name);
    auto type = host.make_string(entry.mime);
    // The status goes with `file`: "tooLarge" comes with a null file, "read" with a File. Name,
    // type and size are filled in either way.
    auto status = host.make_string(entry.over_limit ? "tooLarge" : "read");
    if (!name || !type || !status) return std::unexpected(ServiceError{"Picker.pickFiles: the answer could not be made"});
    Converted item = object_of(host, Member{"file", std::move(file)}, Member{"name", std::move(*name)},
                               Member{"type", std::move(*type)},
                               Member{"size", host.make_number(static_cast<double>(entry.size))},
                               Member{"status", std::move(*status)});
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  auto array = host.make_array(std::move(items));
  if (!array) return std::unexpected(ServiceError{array.error()});
  return std::move(*array);
}

}  // namespace

// Brings the ways of writing an extension to one form: " *.PNG " becomes "png" and "..tar.gz"
// becomes "tar.gz". Entries with nothing left, such as "*" or a blank, are dropped, so the result
// can be empty even when the input is not.
std::vector<std::string> normal_extensions(const std::vector<std::string>& extensions) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::vector<std::string> out;
  for (const std::string& written : extensions) {
    std::string_view text = written;
    const std::size_t first = text.find_first_not_of(kSpace);
    // Text of spaces alone has no first position, and substr would throw on npos, so it becomes
    // empty instead. For " png " the positions are 1 and 3, which gives 3 - 1 + 1 = 3 characters.
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    while (text.starts_with('*')) text.remove_prefix(1);
    while (text.starts_with('.')) text.remove_prefix(1);
    std::string lower(text);
    // Lowers only A to Z and ignores the locale, so the bytes of non-ASCII UTF-8 characters pass
    // through unchanged.
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // Compared after normalising, so "JPG" and ".jpg" count as one; the first place in the list is
    // kept.
    if (!lower.empty() && std::ranges::find(out, lower) == out.end()) out.push_back(std::move(lower));
  }
  return out;
}

// Types are checked for all fields before any range, so `{limit: 0, quality: "x"}` reports the
// TypeError for `quality` and not the RangeError for `limit`. Without options the request keeps
// its defaults.
std::expected<task::ImagePickerOptions, BindingError> image_request(ScriptValueHost& host) {
  auto given = options_of(host, "Picker.pickImages");
  if (!given) return std::unexpected(std::move(given.error()));
  task::ImagePickerOptions request;
  if (!*given) return request;
  Options& options = **given;
  if (auto unknown = options.known_keys({"limit", "format", "quality", "multiple", "maxDimension"})) {
    return std::unexpected(std::move(*unknown));
  }
  auto multiple = options.boolean("multiple");
  if (!multiple) return std::unexpected(std::move(multiple.error()));
  // The lower bound is 0 and not 1 on purpose of the error class: 0 passes here and gets its
  // RangeError below, while -1 is a TypeError.
  auto limit = options.whole("limit", 0, 4'294'967'295.0, "u32");
  if (!limit) return std::unexpected(std::move(limit.error()));
  // Negative numbers that fit pass here and meet the RangeError below; 3,000,000,000 does not fit
  // and is a TypeError at once.
  auto max_dimension = options.whole("maxDimension", -2'147'483'648.0, 2'147'483'647.0, "i32");
  if (!max_dimension) return std::unexpected(std::move(max_dimension.error()));
  auto quality = options.number("quality");
  if (!quality) return std::unexpected(std::move(quality.error()));
  auto format = options.field("format");
  if (!format) return std::unexpected(std::move(format.error()));
  if (*format) {
    // A value that is not a string becomes none, which equals neither word, so the one test below
    // refuses wrong types and unknown words alike.
    const std::optional<std::string> text =
        host.kind((*format)->get()) == ValueKind::String ? host.as_string((*format)->get()) : std::nullopt;
    if (text != "compatible" && text != "current") {
      return std::unexpected(options.fail(options.wrong("format", "one of \"compatible\" | \"current\"", (*format)->get())));
    }
    request.current_format = text == "current";
  }
  if (*limit && **limit == 0) return std::unexpected(range_error("`limit` must be at least 1"));
  if (*max_dimension && **max_dimension < 1) return std::unexpected(range_error("`maxDimension` must be at least 1"));
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (*quality && !(**quality >= 0 && **quality <= 1)) return std::unexpected(range_error("`quality` must be from 0 to 1"));
  request.multiple = multiple->value_or(false);
  // `limit` is checked even when `multiple` is off, and then has no effect: `{limit: 5}` asks for
  // one image.
  request.limit = asked_limit(*multiple, *limit);
  // The checks above leave 1 to 2,147,483,647, so the cast cannot overflow.
  if (*max_dimension) request.max_dimension = static_cast<std::int32_t>(**max_dimension);
  if (*quality) request.quality = static_cast<float>(**quality);
  return request;
}

std::expected<task::FilePickerOptions, BindingError> file_request(ScriptValueHost& host) {
  auto given = options_of(host, "Picker.pickFiles");
  if (!given) return std::unexpected(std::move(given.error()));
  task::FilePickerOptions request;
  if (!*given) return request;
  Options& options = **given;
  if (auto unknown = options.known_keys({"limit", "filters", "maxSize", "multiple"})) return std::unexpected(std::move(*unknown));
  auto multiple = options.boolean("multiple");
  if (!multiple) return std::unexpected(std::move(multiple.error()));
  auto limit = options.whole("limit", 0, 4'294'967'295.0, "u32");
  if (!limit) return std::unexpected(std::move(limit.error()));
  auto filters = filters_of(options);
  if (!filters) return std::unexpected(std::move(filters.error()));
  // Unlike `limit`, this need not be whole: fractions and Infinity are accepted and brought into
  // range below.
  auto max_size = options.number("maxSize");
  if (!max_size) return std::unexpected(std::move(max_size.error()));
  if (*limit && **limit == 0) return std::unexpected(range_error("`limit` must be at least 1"));
  if (*max_size && !(**max_size >= 0)) return std::unexpected(range_error("`maxSize` must be a number of bytes, at least 0"));
  if (*max_size) {
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such sizes,
    // Infinity included, become UINT64_MAX. Smaller ones are rounded down: 10.7 becomes 10.
    constexpr double kTwo64 = 18'446'744'073'709'551'616.0;
    request.max_size = **max_size >= kTwo64 ? UINT64_MAX : static_cast<std::uint64_t>(std::floor(**max_size));
  }
  request.multiple = multiple->value_or(false);
  request.limit = asked_limit(*multiple, *limit);
  for (task::FileFilter& filter : *filters) {
    filter.extensions = normal_extensions(filter.extensions);
    // Tested after normalising, so `["*", " "]` is refused just like an empty list. An empty
    // `filters` array never gets here and is allowed.
    if (filter.extensions.empty()) return std::unexpected(range_error("a filter's `extensions` must name at least one extension"));
  }
  request.filters = std::move(*filters);
  return request;
}

library::ServiceObject picker_service() {
  using library::CallStyle;
  using native_functions::AsyncResult;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::picker::Picker";
  service.object.name = "Picker";
  service.object.functions = {
      library::deferred("pickImages", CallStyle::ServicePromise, {{"options", true}},
                        [](ScriptValueHost& host) -> AsyncResult {
                          // The options are read before the grant is checked, so a call with bad
                          // options gets its argument error even when picking is not granted.
                          auto request = image_request(host);
                          if (!request) return std::unexpected(std::move(request.error()));
                          if (auto refused = refusal(host)) return std::unexpected(std::move(*refused));
                          // Pick supplies the entries and images_value turns them into script
                          // values. The pick starts only here, so a refused call never reaches the
                          // picker.
                          return results::adapt(Pick(task::pick_images(std::move(*request))), images_value);
                        }),
      library::deferred("pickFiles", CallStyle::ServicePromise, {{"options", true}},
                        [](ScriptValueHost& host) -> AsyncResult {
                          auto request = file_request(host);
                          if (!request) return std::unexpected(std::move(request.error()));
                          if (auto refused = refusal(host)) return std::unexpected(std::move(*refused));
                          // Same order as for images; files_value also reports name, type and
                          // status for each file.
                          return results::adapt(Pick(task::pick_files(std::move(*request))), files_value);
                        }),
  };
  return service;
}

}  // namespace qel_js::services::picker
