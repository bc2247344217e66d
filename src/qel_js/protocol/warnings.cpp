/*
 * Sends a warning text either to a collecting sink's list or, on first sight, to the log.
 */
#include "qel_js/protocol/warnings.h"

#include <fmt/format.h>

#include "qel_core/tree/element_tree.h"
#include "qel_util/log.h"

namespace qel_js::protocol {

bool warn_once(WarningSink& sink, std::string text) {
  if (sink.collected) {
    sink.collected->push_back(std::move(text));
    return false;
  }
  if (sink.seen.size() >= kMaxRememberedWarnings) return false;
  auto [it, inserted] = sink.seen.insert(std::move(text));
  // The set holds the bare text without its subject, so the same text on another element is not
  // logged again.
  if (inserted) QEL_WARN("qel_js::protocol", "{}", subject_line(*it, sink.subject));
  return inserted;
}

std::string subject_line(std::string_view text, const WarningSubject& subject) {
  if (subject.kind.empty()) return std::string(text);
  return fmt::format(fmt::runtime(qel_core::tree::kOnElement), text, subject.kind, subject.id);
}

}  // namespace qel_js::protocol
