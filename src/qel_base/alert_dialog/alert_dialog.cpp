/*
 * Turns a script's options object into an alert request and the user's answer back into a JSON
 * object. show() decodes everything up front and returns a ShowCall that owns the result; its
 * first poll checks the options and sends the request, and later polls wait for the reply. Errors
 * travel as strings, and each decoding level puts its own field or index in front on the way out.
 * Button order ties the two halves together, since the answer names a button by its index in
 * `actions`.
 */
#include "qel_base/alert_dialog/alert_dialog.h"

#include <algorithm>
#include <utility>

#include "qel_core/services/dialog.h"
#include "qel_core/system/service_error.h"

namespace qel_base::alert_dialog {

namespace d = qel_core::decode;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
using d::DecodeResult;
using d::Input;
using d::ValueKind;

namespace {

// Undefined and null count alike, so a script can pass null to mean "not given" for the fields
// that are tested with this.
bool absent(Input in) {
  const ValueKind kind = in.host.kind(in.value);
  return kind == ValueKind::Undefined || kind == ValueKind::Null;
}

bool is_object(Input in) { return in.host.kind(in.value) == ValueKind::Object; }

// A required text: "`{name}` is missing" when not given.
DecodeResult<std::string> required_string(Input object, std::string_view name) {
  // Two layers come back: the outer one fails on a bad value, the inner one is empty when the
  // field is not given. Only presence is tested here, so an empty text is accepted.
  DecodeResult<std::optional<std::string>> text = d::field_string(object, name);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected("`" + std::string(name) + "` is missing");
  return std::move(**text);
}

DecodeResult<DialogButtonStyle> decode_role(Input object) {
  // The position in this list is cast straight to DialogButtonStyle, so the order must match that
  // enum's values: "destructive" is at 2 and becomes the style numbered 2.
  static constexpr std::string_view kRoles[] = {"default", "cancel", "destructive"};
  DecodeResult<Input> source = d::field_source(object, "role");
  if (!source) return std::unexpected(std::move(source.error()));
  // The reads below go through `owned`, so it has to stay in scope until the field is decoded.
  d::OwnedValue owned(object.host, source->value);
  if (absent(owned.input())) return DialogButtonStyle::Default;
  DecodeResult<size_t> at = d::enumeration(owned.input(), kRoles);
  if (!at) return std::unexpected(d::field_prefix("role", at.error()));
  return static_cast<DialogButtonStyle>(*at);
}

DecodeResult<AlertAction> decode_action(Input in) {
  if (!is_object(in)) return std::unexpected(d::expected_error("an object", in));
  AlertAction action;
  // The fields are read as label, role, id, and the first failure ends the work. An empty object
  // is therefore reported as a missing `label`, though its `id` is missing too.
  DecodeResult<std::string> label = required_string(in, "label");
  if (!label) return std::unexpected(std::move(label.error()));
  action.label = std::move(*label);
  DecodeResult<DialogButtonStyle> role = decode_role(in);
  if (!role) return std::unexpected(std::move(role.error()));
  action.role = *role;
  DecodeResult<std::string> id = required_string(in, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  action.id = std::move(*id);
  return action;
}

// The actions' details, without the `actions` prefix.
DecodeResult<std::vector<AlertAction>> decode_action_list(Input in) {
  if (in.host.kind(in.value) != ValueKind::Array) return std::unexpected(d::expected_error("an array", in));
  auto length = in.host.array_length(in.value);
  if (!length) return std::unexpected(std::move(length.error()));
  // An array that gives no length is taken as empty. It passes here and is refused later by
  // check_options.
  const uint64_t count = length->value_or(0);
  std::vector<AlertAction> actions;
  // The length comes from the script, so it only guides the reservation up to the cap. For a
  // length of 5000, room for 1024 is reserved and the vector grows as elements are really decoded.
  actions.reserve(static_cast<size_t>(std::min<uint64_t>(count, kReservedActions)));
  for (uint64_t i = 0; i < count; ++i) {
    auto element = in.host.element(in.value, static_cast<uint32_t>(i));
    if (!element) return std::unexpected(std::move(element.error()));
    d::OwnedValue owned(in.host, *element);
    DecodeResult<AlertAction> action = decode_action(owned.input());
    // Adds the position to the detail: a third action without an `id` is reported under index 2,
    // and decode_actions then puts the field's name in front.
    if (!action) return std::unexpected(d::index_prefix(static_cast<size_t>(i), action.error()));
    actions.push_back(std::move(*action));
  }
  return actions;
}

DecodeResult<std::vector<AlertAction>> decode_actions(Input object) {
  DecodeResult<Input> source = d::field_source(object, "actions");
  if (!source) return std::unexpected(std::move(source.error()));
  d::OwnedValue owned(object.host, source->value);
  // Unlike `role` and `presentation`, this field has no default. An empty array is not an error at
  // this point.
  if (absent(owned.input())) return std::unexpected(std::string("`actions` is missing"));
  DecodeResult<std::vector<AlertAction>> actions = decode_action_list(owned.input());
  if (!actions) return std::unexpected(d::field_prefix("actions", actions.error()));
  return actions;
}

DecodeResult<AlertPresentation> decode_presentation(Input object) {
  // Same rule as for the roles: index 0 is Alert and index 1 is ActionSheet, matching the values
  // of AlertPresentation.
  static constexpr std::string_view kPresentations[] = {"alert", "actionSheet"};
  DecodeResult<Input> source = d::field_source(object, "presentation");
  if (!source) return std::unexpected(std::move(source.error()));
  d::OwnedValue owned(object.host, source->value);
  if (absent(owned.input())) return AlertPresentation::Alert;
  DecodeResult<size_t> at = d::enumeration(owned.input(), kPresentations);
  if (!at) return std::unexpected(d::field_prefix("presentation", at.error()));
  return static_cast<AlertPresentation>(*at);
}

DecodeResult<AlertInputOptions> decode_input_object(Input in) {
  if (!is_object(in)) return std::unexpected(d::expected_error("an object", in));
  AlertInputOptions input;
  DecodeResult<std::optional<std::string>> text = d::field_string(in, "defaultValue");
  if (!text) return std::unexpected(std::move(text.error()));
  // A missing default text becomes the empty string, while a missing placeholder stays unset and
  // goes into the request that way. An empty object is valid and gives an input with both flags
  // false.
  input.default_value = text->value_or(std::string());
  DecodeResult<std::optional<std::string>> placeholder = d::field_string(in, "placeholder");
  if (!placeholder) return std::unexpected(std::move(placeholder.error()));
  input.placeholder = std::move(*placeholder);
  DecodeResult<std::optional<bool>> select = d::field_bool(in, "selectTextOnFocus");
  if (!select) return std::unexpected(std::move(select.error()));
  input.select_text_on_focus = select->value_or(false);
  DecodeResult<std::optional<bool>> required = d::field_bool(in, "required");
  if (!required) return std::unexpected(std::move(required.error()));
  input.required = required->value_or(false);
  return input;
}

// There are three outcomes: an error, a success holding nothing, and a success holding options.
// Callers must test the outer result before they look at the inner one.
DecodeResult<std::optional<AlertInputOptions>> decode_input(Input object) {
  DecodeResult<Input> source = d::field_source(object, "input");
  if (!source) return std::unexpected(std::move(source.error()));
  d::OwnedValue owned(object.host, source->value);
  // A success with no input, which is how a dialog without a text field is expressed. An empty
  // object does not end here and still asks for a field.
  if (absent(owned.input())) return std::optional<AlertInputOptions>();
  DecodeResult<AlertInputOptions> input = decode_input_object(owned.input());
  if (!input) return std::unexpected(d::field_prefix("input", input.error()));
  return std::optional<AlertInputOptions>(std::move(*input));
}

// Asks once, then waits for the answer.
class ShowCall final : public qel_core::components::library::ModuleFuture {
 public:
  explicit ShowCall(AlertDialogOptions options) : options_(std::move(options)) {}

  ex::Poll poll(const ex::Waker& waker) override {
    // Runs on the first poll only. The flag is set before anything else, so a later poll goes
    // straight to waiting and does not open a second dialog.
    if (!started_) {
      started_ = true;
      // A refusal here ends the future with a failed result. It reaches the caller through
      // take_result() and not as an error from show().
      if (std::optional<std::string_view> refused = check_options(options_)) {
        result_ = std::unexpected(std::string(*refused));
        return ex::Poll::Ready;
      }
      reply_ = qel_core::services::dialog::show_alert(make_request(options_));
    }
    // The waker is handed over with the reply so that the task can be polled again when the answer
    // comes. Until then there is nothing to read and the call stays pending.
    std::optional<rec::DialogOutcome> answer = ex::await_reply(reply_, waker);
    if (!answer) return ex::Poll::Pending;
    // options_ is kept after the request has gone out because the answer's index has to be looked
    // up in the same actions, in the same order.
    result_ = serialize_result(result_of(options_.actions, *answer));
    return ex::Poll::Ready;
  }
  // Moves the result out, so it is meant to be taken once, after poll has returned Ready. Before
  // that it holds only a default JsonValue.
  std::expected<qel_util::JsonValue, std::string> take_result() override { return std::move(result_); }

 private:
  AlertDialogOptions options_;
  bool started_ = false;
  ex::DialogReply reply_;
  std::expected<qel_util::JsonValue, std::string> result_ = qel_util::JsonValue();
};

}  // namespace

DecodeResult<AlertDialogOptions> decode_options(Input in) {
  if (!is_object(in)) return std::unexpected(d::expected_error("an object", in));
  AlertDialogOptions options;
  // Fields are decoded in a fixed order and the first failure is returned, so a bad `title` hides
  // a missing `actions`. Each nested decoder has already named its field, and its error is passed
  // on unchanged.
  DecodeResult<std::optional<std::string>> title = d::field_string(in, "title");
  if (!title) return std::unexpected(std::move(title.error()));
  options.title = std::move(*title);
  DecodeResult<std::optional<std::string>> description = d::field_string(in, "description");
  if (!description) return std::unexpected(std::move(description.error()));
  options.description = std::move(*description);
  DecodeResult<std::vector<AlertAction>> actions = decode_actions(in);
  if (!actions) return std::unexpected(std::move(actions.error()));
  options.actions = std::move(*actions);
  DecodeResult<AlertPresentation> presentation = decode_presentation(in);
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  options.presentation = *presentation;
  DecodeResult<std::optional<bool>> escape = d::field_bool(in, "closeOnEscape");
  if (!escape) return std::unexpected(std::move(escape.error()));
  // Left unset when not given, since the default depends on the presentation. make_request settles
  // it.
  options.close_on_escape = *escape;
  DecodeResult<std::optional<bool>> backdrop = d::field_bool(in, "closeOnBackdropPress");
  if (!backdrop) return std::unexpected(std::move(backdrop.error()));
  options.close_on_backdrop_press = *backdrop;
  DecodeResult<std::optional<AlertInputOptions>> input = decode_input(in);
  if (!input) return std::unexpected(std::move(input.error()));
  options.input = std::move(*input);
  return options;
}

std::optional<std::string_view> check_options(const AlertDialogOptions& options) {
  // Tested first, so an action sheet with an input and no actions is reported as having no
  // actions. Both messages are constants, so the returned view outlives the options.
  if (options.actions.empty()) return kEmptyActions;
  if (options.presentation == AlertPresentation::ActionSheet && options.input) return kInputNeedsAlert;
  return std::nullopt;
}

rec::AlertDialogRequest make_request(const AlertDialogOptions& options) {
  const bool sheet = options.presentation == AlertPresentation::ActionSheet;
  rec::AlertDialogRequest request;
  request.id = 0;
  request.title = options.title;
  request.message = options.description;
  // Only the label and the role go to the service. The `id` stays behind and is found again by
  // position, so no button may be skipped or reordered here.
  for (const AlertAction& action : options.actions) request.buttons.push_back({action.label, action.role});
  // Two flags become one, and either is enough. On a sheet with `closeOnEscape` false and the
  // other flag not given, this is false or true, so the sheet stays cancelable; both must be false
  // to prevent that. On an alert, one true flag makes it cancelable.
  request.cancelable = options.close_on_escape.value_or(sheet) || options.close_on_backdrop_press.value_or(sheet);
  request.sheet = sheet;
  if (options.input) {
    request.input = rec::DialogInput{options.input->default_value, options.input->placeholder,
                                     options.input->select_text_on_focus, options.input->required};
  }
  return request;
}

AlertDialogResult result_of(const std::vector<AlertAction>& actions, const rec::DialogOutcome& answer) {
  AlertDialogResult result;
  // With two actions, index 1 gives the second `id`, while -1 and 2 leave the action unset. The
  // sign is tested first so that the cast sees no negative number.
  if (answer.index >= 0 && static_cast<size_t>(answer.index) < actions.size())
    result.action = actions[static_cast<size_t>(answer.index)].id;
  // Copied whatever the index was, so an answer that names no action can still carry a text.
  result.value = answer.value;
  return result;
}

qel_util::JsonValue serialize_result(const AlertDialogResult& result) {
  auto text = [](const std::optional<std::string>& t) { return t ? qel_util::JsonValue(*t) : qel_util::JsonValue(); };
  qel_util::json::JsonObject object;
  // Both keys are set even when there is nothing to tell, so a script reads null and does not find
  // the key missing.
  object["action"] = text(result.action);
  object["value"] = text(result.value);
  return qel_util::JsonValue(std::move(object));
}

std::expected<std::unique_ptr<qel_core::components::library::ModuleFuture>, std::string> show(
    std::span<const Input> arguments) {
  // front() on an empty span is undefined behavior, so a call without arguments gets its own
  // error, worded as if undefined had been passed. Arguments after the first are not looked at.
  DecodeResult<AlertDialogOptions> options =
      arguments.empty() ? std::unexpected(std::string("expected an object, got undefined")) : decode_options(arguments.front());
  if (!options) return std::unexpected(qel_core::system::invalid_arg_error(kShowCall, kOptionsArgument, options.error()).message);
  // The future takes only the decoded options and keeps no Input, so polling it later does not
  // read the script's arguments again.
  return std::make_unique<ShowCall>(std::move(*options));
}

}  // namespace qel_base::alert_dialog
