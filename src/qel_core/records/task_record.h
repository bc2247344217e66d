// TaskKind: the kind byte of a TaskRecord, one request that engine-thread
// code queues on the executor for the core.
//
// Engine-thread code that needs the core (the platform side of the engine:
// windows, web views, sound, the network stack, pickers, host calls) does not
// call it directly: it queues a TaskRecord on the engine thread's executor,
// and the core's request runner carries the records out in order. A request
// with an answer carries a reply slot that the asking code awaits.
//
// The producers define the kinds and the request runner owns their meaning;
// this table is the one place where their numbers are given, so that no two
// producers pick the same number. Kind 255 is never queued: it marks the
// absence of a record. The record's payloads come with their producers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qel_core::i18n {
struct Translations;
}
namespace qel_core::tokens {
struct Tokens;
}

namespace qel_core::records {

enum class TaskKind : std::uint8_t {
  ElementCommand = 0,            // a view command with its target node (1 = the application); no answer
  PopupFocus = 1,                // a closed popup's focus move for the next frame update
  RaiseNode = 2,                 // put an overlay on top of the others (id: the overlay)
  ShowDialog = 3,                // a dialog description; reply: the dialog's outcome
  CloseDialog = 4,               // close the dialog that answers into the carried reply
  AnswerScriptCall = 5,          // an answer for the script under a request id (a later answer)
  ImageSize = 6,                 // the size of an image at a URL, answered through a size slot
  Fetch = 7,                     // an HTTP request; reply: the response or a failure
  ReadClipboard = 8,             // read kinds 0, 1 all, 2 has text, 3, 4 image, 5 has image, 6 files
  DeferredCallback = 9,          // a closure for the watch step, with the owner it was queued under
  RegisterFontBytes = 10,        // downloaded font bytes; reply: success or a failure text
  PickImages = 11,
  PickFiles = 12,
  HostCall = 13,                 // function name and JSON argument; reply slot
  HostPost = 14,                 // function name and JSON argument; no answer
  PruneHostCalls = 15,           // forget the host calls whose asker gave up
  OpenUrl = 16,
  OpenAppSettings = 17,          // reply: the settings outcome (answered, refused, waiting) and its detail
  AppSettingsAvailable = 18,
  ElementCommandWithStatus = 19, // a view command with a reply slot for a write status
  PickScreenColor = 20,          // reply: whether a colour was picked, and the colour
  Notification = 22,             // a notification request (permission, show, close, badge, next activation)
  LoginItem = 23,                // action 0 disable, 1 enable, 2 query
  OverlayMargin = 24,            // the default margin overlays keep from the window's edges
  NativeMenu = 25,               // a native menu item was chosen (id: the item's id); onMenu on node 1
  NextLink = 26,                 // the next link for one listener (its task id)
  NextSchemeLink = 27,           // the next link of one scheme
  NextOpenFiles = 28,
  NextSecondInstance = 29,
  NextPageChange = 30,
  CurrentAddress = 31,
  SetAppUrl = 32,                // URL and push flag
  Sound = 33,                    // a sound player request; byte reply
  WebViewTakesInput = 34,        // byte reply
  WebViewEvaluatesScripts = 35,  // byte reply
  WebViewExists = 36,            // byte reply
  RememberFocus = 37,           // record which element has focus now, keyed by the node (id)
  FileRequest = 38,              // a file dialog, reveal, open or trash; reply: the chosen paths or an error
  AnimationCommand = 39,         // an animated-value command (a driver start among them)
  AnimationCommandWithReply = 40,
  AnimationReadBack = 41,        // an animated value's current value, answered in a float slot
  ListRange = 42,                // report a list's visible range (also run as a timer task)
  HoverOpen = 43,                // a hover overlay's open delay ran out (a timer task; id: the overlay)
  EndSharedTransition = 44,      // a shared-element transition's end timer (id: the element)
  FrameWait = 45,                // a task cell woken at the next frame
  // The application's appearance and language (payload: AppearanceRequest).
  ColorScheme = 46,              // the colour scheme the application chose
  Theme = 47,                    // the application's own theme tokens
  ReplaceTranslations = 48,      // the application's whole translation set
  MergeTranslations = 49,        // translations laid over the current set
  SystemLanguages = 50,          // the system's preferred languages
  LanguageOverride = 51,         // the language put first from the script's next turn on
  ScrollbarTheme = 52,           // the app-wide scroll-bar hook and theme
  MeasureFrame = 53,             // node questions answered after layout: frame,
  MeasureListPosition = 54,      // list position,
  CanvasRenderTimeout = 57,      // an offscreen render's time-out (id: the render's request id)
  WebEvaluation = 55,            // a script to evaluate in a web view; reply: the result or an error
  WebEvaluationTimeout = 56,     // an evaluation's time ran out (id: its request id)
  MeasureTransition = 58,        // transition length,
  MeasureText = 59,              // subtree text,
  QueryPress = 60,               // a press at a point,
  QueryPointer = 61,             // the cursor under the pointer
};

// Marks the absence of a record; never queued.
inline constexpr std::uint8_t kNoTask = 255;

inline constexpr std::uint8_t to_byte(TaskKind kind) { return static_cast<std::uint8_t>(kind); }

// The payloads of kinds 46 to 51, one form per kind.
struct ColorSchemeRequest {
  // 0 follows the system's scheme, 1 light, 2 dark.
  std::uint8_t scheme = 0;
};
struct ThemeRequest {
  std::shared_ptr<const tokens::Tokens> tokens;
};
// Kind 48 replaces the set with these translations, kind 49 lays them over
// it.
struct TranslationsRequest {
  std::shared_ptr<const i18n::Translations> translations;
};
// In the system's order of preference; more than 8 are cut to 8.
struct SystemLanguagesRequest {
  std::vector<std::string> languages;
};
// `put_first` false: no override. The tag is kept to 15 bytes.
struct LanguageOverrideRequest {
  bool put_first = false;
  std::string tag;
};
struct AppearanceRequest {
  std::variant<ColorSchemeRequest, ThemeRequest, TranslationsRequest, SystemLanguagesRequest, LanguageOverrideRequest>
      request;
};

}  // namespace qel_core::records
