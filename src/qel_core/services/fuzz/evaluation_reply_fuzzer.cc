// libFuzzer target: a web view's answer text, as any bytes. Whatever comes,
// nothing crashes; an answer over the limit is refused with the quota code
// whatever it holds; every error carries one of the four codes a page may
// name, or the reader's own two; a value read back is no deeper than its
// limit and reads again, written out as an ok envelope, as the same value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/services/web_evaluation.h"
#include "qel_util/json.h"
#include "testing/fuzz/finding.h"

namespace {

namespace services = qel_core::services;
constexpr std::string_view kName = "evaluation_reply_fuzzer";

std::size_t depth_below(const qel_util::JsonValue& value) {
  std::size_t deepest = 0;
  if (const auto* items = value.as_array()) {
    for (const auto& item : *items) deepest = std::max(deepest, 1 + depth_below(item));
  } else if (const auto* members = value.as_object()) {
    for (const auto& [key, member] : *members) deepest = std::max(deepest, 1 + depth_below(member));
  }
  return deepest;
}

bool known(std::string_view code) {
  return code == services::kTimedOutCode || code == services::kQuotaExceededCode ||
         code == services::kWebViewScriptCode || code == services::kWebViewAbortedErrorCode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qel_core::executor::WebEvaluationOutcome outcome = services::decode_reply(text);
  if (size > services::kMaxEvaluationAnswerBytes) {
    if (outcome || outcome.error().message != services::kEvaluationResultTooLarge) {
      qel_testing::fuzz::finding(kName, "an answer over the limit was read");
    }
    return 0;
  }
  if (!outcome) {
    const auto& fields = outcome.error().fields;
    if (fields.empty() || fields.front().first != "code" || !known(fields.front().second)) {
      qel_testing::fuzz::finding(kName, "an error without a known code");
    }
    return 0;
  }
  if (depth_below(*outcome) > services::kMaxEvaluationValueDepth) {
    qel_testing::fuzz::finding(kName, "a value deeper than its limit");
  }
  const std::string again = R"({"status":"ok","value":)" + qel_util::json::to_string(*outcome) + "}";
  if (again.size() <= services::kMaxEvaluationAnswerBytes) {
    const qel_core::executor::WebEvaluationOutcome reread = services::decode_reply(again);
    if (!reread || *reread != *outcome) qel_testing::fuzz::finding(kName, "a value reads back otherwise");
  }
  return 0;
}
