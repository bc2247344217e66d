#include "qel_js/protocol/warnings.h"

#include "qel_util/log.h"

namespace qel_js::protocol {

bool warn_once(WarningSink& sink, std::string text) {
  if (sink.collected) {
    sink.collected->push_back(std::move(text));
    return false;
  }
  if (sink.seen.size() >= kMaxRememberedWarnings) return false;
  auto [it, inserted] = sink.seen.insert(std::move(text));
  if (inserted) QEL_WARN("qel_js::protocol", "{}", *it);
  return inserted;
}

}  // namespace qel_js::protocol
