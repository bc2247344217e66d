/*
 * Turns a view command into readable text: the variant's name, then its payload, as in ScrollToEnd
 * { animated: true }. request_text makes a Writer and hands it to write_request, which looks up
 * the name by the command's code and then, by kind, picks the type to read from the command's
 * arguments. Some payloads lie directly in the argument variant, others in a shared box that
 * doesn't know its type, so code and payload have to agree. An absent payload leaves just the
 * name, and a code without a name prints as Unknown with its number.
 */
#include "qel_core/messages/request_text.h"

#include <array>
#include <memory>
#include <variant>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/text_form.h"
#include "qel_util/json.h"

namespace qel_core::messages {

namespace {

namespace tf = records::text_form;
using Kind = ViewCommandKind;

// The variants in code order from 10 (code 15, the layout animation's place,
// among them).
constexpr std::array<std::string_view, 68> kVariantNames = {
    "Focus",          "Blur",          "ClearSelection",        "SelectAll",         "ScrollTo",
    "LayoutAnimation", "ExitApp",      "SetAppUrl",             "PushAppUrl",        "Back",
    "Reload",         "GoBack",        "GoForward",             "StopLoading",       "InjectJavaScript",
    "Evaluate",       "CancelEvaluate", "PostMessage",          "SendInput",         "Load",
    "Seek",           "ScrollToIndex", "ZoomTo",                "Reveal",            "ScrollToEnd",
    "StatusBar",      "Tokens",        "TextLocale",            "SetStatusBar",      "Dialog",
    "CloseDialog",    "SetJsResponder", "ClearJsResponder",     "CancelPress",       "SetSelection",
    "InsertText",     "CommitComposition", "Announce",          "PerfMonitor",       "PerfMonitorMode",
    "ImageInfo",      "AccessibilityFocus", "Measure",          "MeasureScrollPosition", "SetClipboard",
    "SetClipboardItem", "ReadClipboard", "SetClipboardImage",   "ReadClipboardImage", "ReadClipboardFiles",
    "PickImages",     "PickFiles",     "OpenUrl",               "OpenAppSettings",   "PickScreenColor",
    "RenderCanvas",   "FileRequest",   "Audio",                 "Notification",      "Haptic",
    "Orientations",   "Desktop",       "HostCall",              "HostPost",          "Native",
    "OpenEditMenu",   "CloseEditMenu", "WebViewRequest",
};

// The desktop request variants by form.
constexpr std::array<std::string_view, 18> kDesktopForms = {
    "OpenWindow",        "SetAttributes",     "Request",          "Quit",           "Restart",
    "SetQuitMode",       "SetQuitOnRequest",  "SetQuitRequestOptions", "CancelQuitRequest", "SetMenu",
    "SetMenuBar",        "PerformMenuRole",   "SetMenuLabels",    "PopupMenu",      "ClosePopupMenu",
    "SetTray",           "RegisterGlobalShortcut", "UnregisterGlobalShortcut",
};

// Borrows the boxed payload as a T, or gives null when the arguments hold another alternative or
// the box is empty. The pointer is good only while something keeps the box alive, here the
// command.
template <class T>
const T* boxed(const records::ViewCommand& command) {
  const auto* box = std::get_if<records::ViewCommand::Boxed>(&command.args);
  if (box == nullptr || !*box) return nullptr;
  // The box has no type to check against, so T must be the type that was boxed for the command's
  // code. A wrong T would still compile and read the payload's bytes as other fields.
  return static_cast<const T*>(box->get());
}

// Codes 0 to 3 index the names; a larger code also prints as Nearest.
void write_alignment(tf::Writer& w, std::uint8_t code) {
  constexpr std::array<std::string_view, 4> kNames = {"Start", "Center", "End", "Nearest"};
  w.name(code < kNames.size() ? kNames[code] : std::string_view("Nearest"));
}

// Writes None, or Some around a LayoutTransition record. The curve appears as its code only, and a
// property other than 1 prints as Opacity.
void write_transition(tf::Writer& w, const std::optional<TransitionSpec>& spec) {
  if (!spec) {
    w.none();
    return;
  }
  w.some().record("LayoutTransition");
  w.field("curve").tuple("Curve").unsigned_integer(spec->curve.code).end();
  w.field("property").name(spec->property == 1 ? "ScaleXY" : "Opacity");
  w.field("duration_ms").number(spec->duration);
  w.field("delay_ms").number(spec->delay);
  // The first end closes the record, the second the Some around it.
  w.end().end();
}

// A byte that 2 (or 255 for the style) leaves as it is: none, else its
// value.
void write_kept_byte(tf::Writer& w, std::uint8_t value, std::uint8_t keep, bool as_bool) {
  // This test has to come first: with as_bool, a kept 2 would otherwise print as Some(true). With
  // keep 2, the bytes 0, 1 and 2 give Some(false), Some(true) and None.
  if (value == keep) {
    w.none();
  } else if (as_bool) {
    w.some().boolean(value != 0).end();
  } else {
    w.some().unsigned_integer(value).end();
  }
}

// The payload of a variant with one text: Name("text").
void text_variant(tf::Writer& w, std::string_view name, const std::string& text) {
  w.tuple(name).string(text).end();
}

// A case that writes closes what it opened and returns. Leaving the outer switch by break means
// that nothing has been written yet, so the bare name can still follow; a new case has to keep to
// this.
void write_request(tf::Writer& w, const records::ViewCommand& command) {
  const std::uint8_t code = command.code;
  const std::string_view name = request_variant_name(code);
  // An empty name marks a code outside the table: 99 prints as Unknown(99).
  if (name.empty()) {
    w.tuple("Unknown").unsigned_integer(code).end();
    return;
  }
  const std::optional<Kind> kind = view_command_of(code);
  // A named code without a kind is treated as ExitApp, which has no case below and so ends at the
  // bare name.
  switch (kind.value_or(Kind::ExitApp)) {
    case Kind::ScrollTo:
      // These arguments lie in the variant itself, not in a box, so get_if checks their type.
      if (const auto* to = std::get_if<records::ViewCommand::ScrollTo>(&command.args)) {
        w.record(name).field("x").value(tf::Pt{to->x}).field("y").value(tf::Pt{to->y});
        w.field("animated").boolean(to->animated != 0).end();
        return;
      }
      break;
    case Kind::ZoomTo:
      if (const auto* zoom = boxed<ScrollCommand>(command)) {
        // The scale travels in the command's x field. Without a center the text says None; a
        // center of 3 and 4 gives Some(Point { x: 3pt, y: 4pt }).
        w.record(name).field("scale").number(zoom->x).field("center");
        if (zoom->center) {
          w.some().record("Point").field("x").value(tf::Pt{(*zoom->center)[0]});
          w.field("y").value(tf::Pt{(*zoom->center)[1]}).end().end();
        } else {
          w.none();
        }
        w.field("animated").boolean(zoom->animated).end();
        return;
      }
      break;
    case Kind::ScrollToEnd:
      // The same payload type as for ZoomTo, but just its animated flag is printed.
      if (const auto* end = boxed<ScrollCommand>(command)) {
        w.record(name).field("animated").boolean(end->animated).end();
        return;
      }
      break;
    case Kind::ScrollToIndex:
      if (const auto* index = boxed<ScrollIndexCommand>(command)) {
        w.record(name).field("index").unsigned_integer(index->index).field("animated").boolean(index->animated);
        // An absent position or offset prints like a zero one, so the text can't tell them apart:
        // a position of 0.5 without an offset gives 50% and 0pt.
        w.field("view_position").value(tf::Percent{index->view_position.value_or(0)});
        w.field("view_offset").value(tf::Pt{index->view_offset.value_or(0)}).end();
        return;
      }
      break;
    case Kind::Reveal:
      if (const auto* reveal = boxed<RevealCommand>(command)) {
        w.tuple(name).record("RevealOptions").field("vertical");
        write_alignment(w, reveal->vertical);
        w.field("horizontal");
        write_alignment(w, reveal->horizontal);
        w.field("animated").boolean(reveal->animated).end().end();
        return;
      }
      break;
    case Kind::SetSelection:
      if (const auto* range = std::get_if<records::ViewCommand::Range>(&command.args)) {
        w.record(name).field("start").unsigned_integer(range->start).field("end").unsigned_integer(range->end).end();
        return;
      }
      break;
    case Kind::Load: {
      // A load comes either as a box with text and headers or as a plain url string. The variant
      // holds one alternative at a time, so at most one of the two pointers is set.
      const TextCommand* load = boxed<TextCommand>(command);
      const auto* url = std::get_if<std::string>(&command.args);
      if (load || url) {
        // Only the names of the headers: their values may hold secrets.
        w.tuple(name).record("WebLoad").field("url").string(load ? load->text : *url).field("headers").list();
        // A plain string brings no headers, so its list stays empty and prints as [].
        if (load) {
          for (const auto& [header, value] : load->headers) w.string(header);
        }
        // Closes the list, then the WebLoad record, then the tuple.
        w.end().end().end();
        return;
      }
      break;
    }
    case Kind::InjectJavaScript:
    case Kind::PostMessage:
    case Kind::InsertText:
    case Kind::SetClipboard:
    case Kind::Announce:
    case Kind::SetClipboardImage:
      // The text may come boxed or as a plain string; both forms print alike.
      if (const auto* text = boxed<TextCommand>(command)) {
        text_variant(w, name, text->text);
        return;
      }
      if (const auto* text = std::get_if<std::string>(&command.args)) {
        text_variant(w, name, *text);
        return;
      }
      break;
    case Kind::SetClipboardItem:
      if (const auto* item = boxed<TextCommand>(command)) {
        w.tuple(name).record("ClipboardItem").field("text").string(item->text).field("html");
        // A missing html prints None, while an empty one still prints as Some of an empty text.
        if (item->second) {
          w.some().string(*item->second).end();
        } else {
          w.none();
        }
        w.end().end();
        return;
      }
      break;
    case Kind::ImageInfo:
      if (const auto* info = boxed<TextCommand>(command)) {
        w.record(name).field("id").unsigned_integer(info->id).field("uri").string(info->text).end();
        return;
      }
      break;
    case Kind::ReadClipboard:
    case Kind::ReadClipboardImage:
    case Kind::ReadClipboardFiles:
      if (const auto* read = boxed<ClipboardReadCommand>(command)) {
        w.record(name).field("id").unsigned_integer(read->id);
        // The text for reading files has no such field, though its payload type is the same.
        if (kind != Kind::ReadClipboardFiles) w.field("has_only").boolean(read->has_only);
        w.end();
        return;
      }
      break;
    case Kind::SendInput:
      if (const auto* input = boxed<InputCommand>(command)) {
        // The tuple opens before the inner switch and closes after it, so a kind's case writes one
        // complete record in between.
        w.tuple(name);
        switch (input->kind) {
          case InputKind::Click:
            w.record("Click").field("x").value(tf::Pt{input->x}).field("y").value(tf::Pt{input->y}).end();
            break;
          case InputKind::Text: w.record("Text").field("text").string(input->text).end(); break;
          case InputKind::Key: {
            constexpr std::array<std::string_view, 4> kKeys = {"Enter", "Tab", "Escape", "Backspace"};
            const auto k = static_cast<std::size_t>(input->key);
            // A key value past the table prints as Enter.
            w.record("Key").field("key").name(k < kKeys.size() ? kKeys[k] : std::string_view("Enter")).end();
            break;
          }
        }
        w.end();
        return;
      }
      break;
    case Kind::Seek:
      if (const auto* seek = boxed<SeekCommand>(command)) {
        w.tuple(name).number(seek->position).end();
        return;
      }
      break;
    case Kind::Native:
      if (const auto* native = boxed<NativeCommand>(command)) {
        // The name is held by pointer; a null one prints as an empty text.
        w.record(name).field("name").string(native->name ? *native->name : std::string());
        // The arguments are JSON text already, so they go in raw: the number 2 prints as 2, where
        // a string write would put it in quotes.
        w.field("args").raw(qel_util::json::to_string(native->args)).end();
        return;
      }
      break;
    case Kind::HostCall:
    case Kind::HostPost:
      if (const auto* host = boxed<HostMessageCommand>(command)) {
        w.record(name);
        // A call prints an id and a post doesn't; a call without a number prints id 0.
        if (kind == Kind::HostCall) w.field("id").unsigned_integer(host->call.value_or(0));
        w.field("name").string(host->name).field("args").raw(qel_util::json::to_string(host->arguments)).end();
        return;
      }
      break;
    case Kind::OpenUrl:
      if (const auto* open = boxed<OpenUrlCommand>(command)) {
        w.record(name).field("id").unsigned_integer(open->request).field("url").string(open->url).end();
        return;
      }
      break;
    case Kind::Measure:
    case Kind::MeasureScrollPosition:
      // ViewOperand carries one number whose reading depends on the kind: a call number here, a
      // yes or no for SetJsResponder, a plain number for Orientations.
      if (const auto* operand = boxed<ViewOperand>(command)) {
        w.record(name).field("call").unsigned_integer(operand->value).end();
        return;
      }
      break;
    case Kind::SetJsResponder:
      if (const auto* operand = boxed<ViewOperand>(command)) {
        w.record(name).field("block").boolean(operand->value != 0).end();
        return;
      }
      break;
    case Kind::Orientations:
      if (const auto* operand = boxed<ViewOperand>(command)) {
        w.tuple(name).unsigned_integer(operand->value).end();
        return;
      }
      break;
    case Kind::SetStatusBar:
      if (const auto* bar = boxed<AppearanceCommand>(command)) {
        w.tuple(name).record("StatusBarSetting").field("hidden");
        // The first two bytes are flags that 2 leaves alone, the third a code that 255 leaves
        // alone. The bytes 1, 2, 255 thus give hidden Some(true), animated None and style None.
        write_kept_byte(w, bar->first, 2, true);
        w.field("animated");
        write_kept_byte(w, bar->second, 2, true);
        w.field("style");
        write_kept_byte(w, bar->third, 255, false);
        w.end().end();
        return;
      }
      break;
    case Kind::TextLocale:
      if (const auto* locale = boxed<TextLocaleCommand>(command)) {
        // Written raw so that the tag stands without quotes, as in TextLocale(Locale(en)).
        w.tuple(name).raw("Locale(" + locale->tag + ")").end();
        return;
      }
      break;
    case Kind::LayoutAnimation:
      if (const auto* animation = boxed<LayoutAnimationCommand>(command)) {
        w.tuple(name).record("LayoutAnimation").field("create");
        write_transition(w, animation->create);
        w.field("update");
        write_transition(w, animation->update);
        // The printed name differs from the member's, since delete is a C++ keyword and can't name
        // a member.
        w.field("delete");
        write_transition(w, animation->remove);
        w.end().end();
        return;
      }
      break;
    case Kind::Desktop:
      if (const auto* window = boxed<WindowCommand>(command)) {
        w.tuple(name);
        // Just the form's name is printed, nothing else the window command carries. A form past
        // the table gives Desktop(Unknown).
        w.name(window->form < kDesktopForms.size() ? kDesktopForms[window->form] : std::string_view("Unknown"));
        w.end();
        return;
      }
      break;
    // Kinds without a case of their own, such as Focus, print their name alone.
    default: break;
  }
  // A variant without fields, or one whose payload did not travel.
  w.name(name);
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view request_variant_name(std::uint8_t code) {
  // Checked before the table because the layout animation also answers to code 3, which lies below
  // the table's first code.
  if (is_layout_animation(code)) return "LayoutAnimation";
  // Codes 10 to 77 map to entries 0 to 67, so 77 gives WebViewRequest and 78 an empty name.
  if (code < 10 || code - 10u >= kVariantNames.size()) return {};
  return kVariantNames[code - 10u];
}

std::string request_text(const records::ViewCommand& command, bool pretty) {
  // The Writer belongs to this one call, so calls share no state through it.
  tf::Writer w(pretty);
  write_request(w, command);
  return w.take();
}

}  // namespace qel_core::messages
