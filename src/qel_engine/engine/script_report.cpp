/*
 * Drops a report while the off switch is set; otherwise rewrites its script positions through the
 * source maps and logs the result. Errors and uncaught exceptions go on as a record to the
 * display, while an unhandled rejection ends at its log line.
 */
#include "qel_engine/engine/script_report.h"

#include <string>

#include "qel_util/log.h"

namespace qel_engine::engine {

std::string symbolicate(const ScriptReporter& reporter, std::string_view text) {
  return symbolicate::symbolicate(reporter.source_maps, text);
}

namespace {

bool switched_off(const ScriptReporter& reporter) {
  // A reporter whose switch pointer is null counts as not switched off.
  return reporter.off_switch && reporter.off_switch->load(std::memory_order_acquire);
}

void show(const ScriptReporter& reporter, ErrorDisplay* display, error::ScriptErrorKind kind, const std::string& text,
          bool call_hook) {
  error::ScriptError record = error::from_script_message(kind, text);
  record.origin = reporter.origin;
  // The hook pointer and the function it holds may each be empty, so both are tested before the
  // call. The hook does not depend on a display: a fatal kind reaches it even when `display` is
  // null.
  if (call_hook && reporter.fatal_hook && *reporter.fatal_hook && error::is_fatal(kind)) (*reporter.fatal_hook)(record);
  if (display != nullptr) display->show_error(record);
}

}  // namespace

void report_error(const ScriptReporter& reporter, ErrorDisplay* display, error::ScriptErrorKind kind,
                  std::string_view label, std::string_view text) {
  if (switched_off(reporter)) return;
  const std::string symbolicated = symbolicate(reporter, text);
  QEL_ERROR(kJsLogTarget, "{}: {}", label, symbolicated);
  show(reporter, display, kind, symbolicated, true);
}

void report_uncaught_error(const ScriptReporter& reporter, ErrorDisplay* display, std::string_view text) {
  if (switched_off(reporter)) return;
  const std::string symbolicated = symbolicate(reporter, text);
  QEL_ERROR(kJsLogTarget, kUncaughtLine, symbolicated);
  show(reporter, display, error::ScriptErrorKind::Uncaught, symbolicated, false);
}

void report_unhandled_rejection(const ScriptReporter& reporter, std::string_view text) {
  if (switched_off(reporter)) return;
  QEL_ERROR(kJsLogTarget, kRejectionLine, symbolicate(reporter, text));
}

}  // namespace qel_engine::engine
