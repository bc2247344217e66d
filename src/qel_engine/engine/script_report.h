// The script error report: the one road by which a script failure reaches
// the log (target "js") and the user (the error display).
//
// `report_error` is the engine's own report (a label and an error kind:
// "bundle failed", "stopped", ...); `report_uncaught_error` is the handler
// the engine installs on the script host for every failure inside an entry.
// Both build a ScriptError and show it; only `report_error` calls the fatal
// hook, and only for the kinds that end the application's run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/error.h"
#include "qel_engine/symbolicate/symbolicate.h"

namespace qel_engine::engine {

inline constexpr std::string_view kJsLogTarget = "js";
inline constexpr std::string_view kBundleFailed = "bundle failed";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr const char* kUncaughtLine = "uncaught exception: {}";
inline constexpr const char* kRejectionLine = "unhandled rejection: {}";

// Where a script failure is shown to the user.
class ErrorDisplay {
 public:
  virtual ~ErrorDisplay() = default;
  virtual void show_error(const error::ScriptError& error) = 0;
};

using FatalHook = std::shared_ptr<std::function<void(const error::ScriptError&)>>;

struct ScriptReporter {
  FatalHook fatal_hook;
  std::shared_ptr<const error::ScriptErrorOrigin> origin;
  // The off switch: while set, reports are dropped unlogged. The engine
  // sets it when the script runtime begins to shut down; other threads may
  // hold it, so the flag is atomic.
  std::shared_ptr<std::atomic<bool>> off_switch = std::make_shared<std::atomic<bool>>(false);
  // The source maps of the application's scripts, in the order they were
  // added; entries of one name accumulate for the VM's life (hot updates
  // file one per update that has a map). A map is read and decoded when a
  // report first names its script, so reporting changes the entries:
  // engine thread only.
  mutable std::vector<symbolicate::ScriptMapEntry> source_maps;
};

// The text with every script position the source maps resolve rewritten to
// its source position (qel_engine/symbolicate).
std::string symbolicate(const ScriptReporter& reporter, std::string_view text);

void report_error(const ScriptReporter& reporter, ErrorDisplay* display, error::ScriptErrorKind kind,
                  std::string_view label, std::string_view text);
// An exception no script code caught: logged as "uncaught exception: {}" and
// shown as a kind 1 error, whose message is the text up to its stack lines
// (the whole text when it has none).
void report_uncaught_error(const ScriptReporter& reporter, ErrorDisplay* display, std::string_view text);
// A rejection no script code handled: only logged, as "unhandled rejection:
// {}"; nothing is shown.
void report_unhandled_rejection(const ScriptReporter& reporter, std::string_view text);

}  // namespace qel_engine::engine
