/*
 * Builds the `Clipboard` service object, whose functions turn script arguments into work for the
 * core and the core's answers back into script values. A function first checks its arguments, then
 * hands `results::adapt` a piece of work and a converter such as `status_value` or `image_value`.
 * Writes of text and reads are `Asked` work, made of a check, a record that carries a reply, and a
 * step that turns the answer into a result. Writing an image has no reply and uses `WriteImage`
 * instead. Work of either form starts with the grant check in `refusal`.
 */
#include "qel_js/services/clipboard.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_js/services/asked.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::clipboard {
namespace {

namespace task = qel_core::executor;
namespace op = qel_core::messages;
using asked::Asked;
using qel_core::records::ClipboardReadAnswer;
using results::Converted;
using service_calls::ScriptValueHost;
using Kind = task::TaskRecord::Kind;
using value_host::ValueKind;

constexpr std::uint64_t kMebibyte = 1'048'576;

// An empty result means the call may go on. The work calls this when it runs, not when the script
// makes the call, so a bad argument is reported before a missing grant.
std::optional<ServiceError> refusal(const qel_core::access::SharedGrants& grants) {
  if (qel_core::access::clipboard_granted(*grants)) return std::nullopt;
  return qel_core::system::access_denied_error(kNotGranted, kGrant);
}

// The code is read in its own statement before `command` is moved into the boxed value; reading it
// afterwards would look at a moved-from command.
task::ElementCommand boxed(op::ViewCommand command) {
  const std::uint8_t tag = command.written_code();
  return task::ElementCommand{tag, qel_core::reactive::make_value<op::ViewCommand>(std::move(command))};
}

// `second` carries the HTML of an item; plain text and image writes pass none. For an image,
// `text` holds the source string.
op::ViewCommand root_command(op::ViewCommandKind kind, std::string text, std::optional<std::string> second) {
  return op::ViewCommand{kind, qel_core::records::kRootNode, op::TextCommand{std::move(text), std::move(second), 0, {}}};
}

// A write: the command goes to node 1 with a reply for its status.
Asked<std::uint8_t, std::uint8_t> write_work(qel_core::access::SharedGrants grants, op::ViewCommand command) {
  using Work = Asked<std::uint8_t, std::uint8_t>;
  // An outcome from the first function settles the work without a request, while `nullopt` lets
  // the record be made. Here only a refusal settles early.
  return Work(
      [grants]() -> std::optional<Work::Outcome> {
        if (auto refused = refusal(grants)) return std::unexpected(std::move(*refused));
        return std::nullopt;
      },
      [command = std::move(command)](task::ReplyRef<std::uint8_t> reply) {
        // `command` is const inside this lambda, so `boxed` receives a copy and the captured one
        // stays whole.
        return asked::record_of(Kind::ElementCommandWithStatus, task::StatusCommandTask{boxed(command), std::move(reply)});
      },
      [](std::uint8_t status) -> Work::Outcome { return status; });
}

// A read of one kind, its answer made a result by `read`.
template <class Result>
Asked<ClipboardReadAnswer, Result> read_work(qel_core::access::SharedGrants grants, std::uint8_t read_kind,
                                              std::function<std::expected<Result, ServiceError>(ClipboardReadAnswer)> read,
                                              std::optional<std::function<std::optional<ServiceError>()>> images = {}) {
  using Work = Asked<ClipboardReadAnswer, Result>;
  return Work(
      [grants, images = std::move(images)]() -> std::optional<typename Work::Outcome> {
        if (auto refused = refusal(grants)) return std::unexpected(std::move(*refused));
        // Both tests are needed: the optional may be empty, and a `std::function` without a target
        // throws when called. The grant was checked just before, so a call without it never learns
        // whether the platform holds images.
        if (images && *images) {
          if (auto refused = (*images)()) return std::unexpected(std::move(*refused));
        }
        return std::nullopt;
      },
      [read_kind](task::ReplyRef<ClipboardReadAnswer> reply) {
        return asked::record_of(Kind::ReadClipboard, task::ClipboardReadTask{read_kind, std::move(reply)});
      },
      std::move(read));
}

// Converters run once the work has its result. A value the host fails to make becomes an error of
// the call, here with the host's own message.
Converted status_value(ScriptValueHost& host, std::uint8_t status) {
  auto text = host.make_string(write_status_text(status));
  if (!text) return std::unexpected(ServiceError{text.error()});
  return std::move(*text);
}

Converted string_value(ScriptValueHost& host, std::string text) {
  auto value = host.make_string(text);
  if (!value) return std::unexpected(ServiceError{value.error()});
  return std::move(*value);
}

// No image is a success and becomes null. Otherwise the script gets an object with `url` and a
// nested `size` of `width` and `height`.
Converted image_value(ScriptValueHost& host, std::optional<ClipboardImage> image) {
  if (!image) return host.make_null();
  auto object = host.make_object();
  auto size = host.make_object();
  auto url = host.make_string(image->url);
  // All three values are tested together before any of them is dereferenced below, so they share
  // one message.
  if (!object || !size || !url) return std::unexpected(ServiceError{"Clipboard.readImage: the answer could not be made"});
  // The first pair spells out its type so that the braced list has one element type; the signed
  // width and the unsigned height both become double through it.
  for (auto [name, number] : {std::pair<const char*, double>{"width", image->width}, {"height", image->height}}) {
    if (auto set = host.set_property(size->get(), name, host.make_number(number)); !set) {
      return std::unexpected(ServiceError{set.error()});
    }
  }
  // `size` is already filled when it is moved into the object. Setting `url` before `size` also
  // fixes the key order, which the tests compare as text.
  if (auto set = host.set_property(object->get(), "url", std::move(*url)); !set) return std::unexpected(ServiceError{set.error()});
  if (auto set = host.set_property(object->get(), "size", std::move(*size)); !set) {
    return std::unexpected(ServiceError{set.error()});
  }
  return std::move(*object);
}

// The order of the paths is kept, and no paths give an empty array rather than null. One string
// that can't be made fails the whole answer, so the script never sees a partial list.
Converted paths_value(ScriptValueHost& host, std::vector<std::string> paths) {
  std::vector<handles::Value> items;
  items.reserve(paths.size());
  for (const std::string& path : paths) {
    auto text = host.make_string(path);
    if (!text) return std::unexpected(ServiceError{text.error()});
    items.push_back(std::move(*text));
  }
  auto array = host.make_array(std::move(items));
  if (!array) return std::unexpected(ServiceError{array.error()});
  return std::move(*array);
}

// A string argument, else the TypeError naming it.
std::expected<std::string, binding_error::BindingError> string_argument(ScriptValueHost& host, std::string_view call,
                                                                        std::string_view parameter) {
  handles::Value value = host.argument(0);
  // Nothing is converted to a string: the number 5 is refused, not written as "5".
  if (host.kind(value.get()) != ValueKind::String) {
    return std::unexpected(
        service_calls::invalid_argument(call, parameter, service_calls::expected(host, "a string", value.get())));
  }
  return host.as_string(value.get()).value_or("");
}

// The item of `write`: its own keys first, then `text`, then `html`.
std::expected<std::pair<std::string, std::optional<std::string>>, binding_error::BindingError> item_argument(
    ScriptValueHost& host) {
  constexpr std::string_view kCall = "Clipboard.write";
  auto fail = [&](std::string detail) { return std::unexpected(service_calls::invalid_argument(kCall, "item", detail)); };
  handles::Value item = host.argument(0);
  if (host.kind(item.get()) != ValueKind::Object) return fail(service_calls::expected(host, "an object", item.get()));
  auto keys = host.own_keys(item.get());
  if (!keys) return fail(keys.error());
  // This runs before any field is read, so a misspelt key is named itself: `{txt: 'a'}` reports
  // the unknown field `txt`, not a missing `text`.
  for (const std::string& key : *keys)
    if (key != "text" && key != "html") return fail(fmt::format("unknown field `{}`", key));
  auto text = host.property(item.get(), "text");
  if (!text) return fail(text.error());
  // A `text` of null lands here and is called missing; a value of another type, such as 2, gets
  // the type message below.
  if (service_calls::absent(host, text->get())) return fail("`text` is missing");
  if (host.kind(text->get()) != ValueKind::String) {
    return fail("`text`: " + service_calls::expected(host, "a string", text->get()));
  }
  auto html = host.property(item.get(), "html");
  if (!html) return fail(html.error());
  // Stays empty when `html` is absent, and the command then carries the text alone. Absence is no
  // error for this field, unlike for `text`.
  std::optional<std::string> markup;
  if (!service_calls::absent(host, html->get())) {
    if (host.kind(html->get()) != ValueKind::String) {
      return fail("`html`: " + service_calls::expected(host, "a string", html->get()));
    }
    markup = host.as_string(html->get());
  }
  return std::pair{host.as_string(text->get()).value_or(""), std::move(markup)};
}

// `writeImage`: the command goes to node 1 and nothing is awaited.
class WriteImage {
 public:
  WriteImage(qel_core::access::SharedGrants grants, ClipboardPlatform platform, std::string source)
      : grants_(std::move(grants)), platform_(std::move(platform)), source_(std::move(source)) {}
  // Every path returns an outcome, so the work is done at its first poll and the waker goes
  // unused. The success path moves `source_` out, so a second poll would have no source left to
  // send.
  std::optional<std::expected<void, ServiceError>> poll(const task::Waker&) {
    if (auto refused = refusal(grants_)) return std::unexpected(std::move(*refused));
    if (!platform_.holds_images) return std::unexpected(text_only_error("writeImage", platform_.name));
    task::TaskRecord record = asked::record_of(
        Kind::ElementCommand, boxed(root_command(op::ViewCommandKind::SetClipboardImage, std::move(source_), std::nullopt)),
        qel_core::records::kRootNode);
    // Success means only that the command was queued; what the platform does with the image is not
    // reported. A failure to queue becomes an error with the panic's message.
    qel_core::reactive::Done queued = task::spawn_local(std::move(record));
    if (!queued) return std::unexpected(ServiceError{qel_core::reactive::panic_message(queued.error())});
    return std::expected<void, ServiceError>{};
  }

 private:
  qel_core::access::SharedGrants grants_;
  ClipboardPlatform platform_;
  std::string source_;
};

}  // namespace

// Every code other than 0 and 1 reads as "requested", so 2 and an unknown 7 give the same word and
// no code is an error.
std::string_view write_status_text(std::uint8_t status) {
  switch (status) {
    case 0: return "written";
    case 1: return "failed";
    default: return "requested";
  }
}

// A missing text is taken as a refused paste. An empty string is still a text and is returned as
// it is, so the test is on presence, not on length.
std::expected<std::string, ServiceError> read_text_outcome(const ClipboardReadAnswer& answer) {
  if (!answer.text) return std::unexpected(qel_core::system::access_denied_error(kPasteRefused, kGrant));
  return *answer.text;
}

std::expected<std::optional<ClipboardImage>, ServiceError> read_image_outcome(const ClipboardReadAnswer& answer) {
  // Size is judged first, so an answer that names both a size and a URL is still an error.
  if (answer.too_large) {
    const std::uint64_t bytes = *answer.too_large;
    // Rounds up to whole mebibytes: 50,331,649 bytes are 48 with 1 left over, so 49, while
    // 104,857,600 divide evenly and stay 100. Working from the remainder avoids adding to `bytes`
    // before the division, which could overflow for huge values.
    const std::uint64_t mebibytes = bytes / kMebibyte + (bytes % kMebibyte != 0 ? 1 : 0);
    // `fmt::runtime` turns off the compile-time check of the format, so the arguments must match
    // the placeholders of `kTooLarge` by hand: bytes first, then mebibytes. A placeholder without
    // an argument throws when the message is made.
    ServiceError error{fmt::format(fmt::runtime(kTooLarge), bytes, mebibytes)};
    qel_core::system::set_error_prop(error, "code", std::string("ERR_QEL_QUOTA_EXCEEDED"));
    return std::unexpected(std::move(error));
  }
  // No URL means that the clipboard has no image: an empty optional inside a successful result,
  // which `image_value` turns into null.
  if (!answer.image_url) return std::optional<ClipboardImage>{};
  return std::optional<ClipboardImage>{ClipboardImage{*answer.image_url, answer.width, answer.height}};
}

ServiceError text_only_error(std::string_view member, std::string_view platform) {
  ServiceError error{fmt::format(fmt::runtime(kTextOnly), member, platform)};
  qel_core::system::set_error_prop(error, "code", std::string("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
  return error;
}

// The functions that need `platform` hold their own copies, so they stay valid after this call
// returns. Two services with different platforms can exist side by side.
library::ServiceObject clipboard_service(ClipboardPlatform platform) {
  using library::CallStyle;
  using native_functions::AsyncResult;
  constexpr CallStyle kPromise = CallStyle::Promise;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::clipboard::Clipboard";
  service.object.name = "Clipboard";
  // Only builds the check; the platform is looked at when the work calls it, after the grant.
  // `member` is the name that the refusal will show.
  auto images_check = [platform](std::string member) {
    return std::function<std::optional<ServiceError>()>([platform, member]() -> std::optional<ServiceError> {
      if (platform.holds_images) return std::nullopt;
      return text_only_error(member, platform.name);
    });
  };
  service.object.functions = {
      library::deferred("writeText", kPromise, {{"text"}},
                        [](ScriptValueHost& host) -> AsyncResult {
                          auto text = string_argument(host, "Clipboard.writeText", "text");
                          // Returning here means that no work is built, so a bad argument can't
                          // reach the core.
                          if (!text) return std::unexpected(std::move(text.error()));
                          return results::adapt(
                              write_work(service_calls::grants_of(host),
                                         root_command(op::ViewCommandKind::SetClipboard, std::move(*text), std::nullopt)),
                              status_value);
                        }),
      library::deferred("write", kPromise, {{"item"}},
                        [](ScriptValueHost& host) -> AsyncResult {
                          auto item = item_argument(host);
                          if (!item) return std::unexpected(std::move(item.error()));
                          return results::adapt(write_work(service_calls::grants_of(host),
                                                           root_command(op::ViewCommandKind::SetClipboardItem,
                                                                        std::move(item->first), std::move(item->second))),
                                                status_value);
                        }),
      library::deferred("readText", kPromise, {},
                        [](ScriptValueHost& host) -> AsyncResult {
                          return results::adapt(read_work<std::string>(service_calls::grants_of(host), kReadText,
                                                                       [](ClipboardReadAnswer answer) {
                                                                         return read_text_outcome(answer);
                                                                       }),
                                                string_value);
                        }),
      library::deferred("hasText", kPromise, {},
                        [](ScriptValueHost& host) -> AsyncResult {
                          return results::adapt(
                              read_work<bool>(service_calls::grants_of(host), kHasText,
                                              [](ClipboardReadAnswer answer) -> std::expected<bool, ServiceError> {
                                                // Either sign is enough: the flag, or a text that
                                                // came along with the answer, even an empty one.
                                                return answer.has_text || answer.text.has_value();
                                              }),
                              results::bool_value);
                        }),
      library::deferred("writeImage", kPromise, {{"src"}},
                        [platform](ScriptValueHost& host) -> AsyncResult {
                          auto source = string_argument(host, "Clipboard.writeImage", "src");
                          if (!source) return std::unexpected(std::move(source.error()));
                          return results::adapt(WriteImage(service_calls::grants_of(host), platform, std::move(*source)),
                                                results::nothing_value);
                        }),
      library::deferred("readImage", kPromise, {},
                        [images_check](ScriptValueHost& host) -> AsyncResult {
                          return results::adapt(read_work<std::optional<ClipboardImage>>(
                                                    service_calls::grants_of(host), kReadImage,
                                                    [](ClipboardReadAnswer answer) { return read_image_outcome(answer); },
                                                    images_check("readImage")),
                                                image_value);
                        }),
      library::deferred(
          "hasImage", kPromise, {},
          [platform](ScriptValueHost& host) -> AsyncResult {
            using Work = Asked<ClipboardReadAnswer, bool>;
            qel_core::access::SharedGrants grants = service_calls::grants_of(host);
            return results::adapt(
                Work(
                    [grants, platform]() -> std::optional<Work::Outcome> {
                      if (auto refused = refusal(grants)) return std::unexpected(std::move(*refused));
                      // A clipboard without images answers false as a success. The `images` check
                      // of `read_work` can only refuse, so this member builds its `Asked` work
                      // itself. The grant still comes first: without it the answer is the refusal,
                      // not false.
                      if (!platform.holds_images) return false;
                      return std::nullopt;
                    },
                    [](task::ReplyRef<ClipboardReadAnswer> reply) {
                      return asked::record_of(Kind::ReadClipboard, task::ClipboardReadTask{kHasImage, std::move(reply)});
                    },
                    [](ClipboardReadAnswer answer) -> Work::Outcome {
                      // One of the three signs is enough, so an answer that brings the image or
                      // its URL without the flag also counts.
                      return answer.flag || answer.image_url.has_value() || answer.image.has_value();
                    }),
                results::bool_value);
          }),
      library::deferred("readFiles", kPromise, {},
                        [](ScriptValueHost& host) -> AsyncResult {
                          return results::adapt(
                              read_work<std::vector<std::string>>(
                                  service_calls::grants_of(host), kReadFiles,
                                  [](ClipboardReadAnswer answer) -> std::expected<std::vector<std::string>, ServiceError> {
                                    // The answer arrives by value, so its list can be moved out
                                    // instead of copied.
                                    return std::move(answer.files);
                                  }),
                              paths_value);
                        }),
  };
  return service;
}

}  // namespace qel_js::services::clipboard
