// WarningSink: where the prop protocol's decoders report what they ignored.
//
// A context's sink logs each distinct text once, at warning level under
// "qel_js::protocol", naming the element it was first seen on, and
// remembers at most 1,024 texts; after that new texts are dropped unlogged. A decoder that reports later makes a collecting sink,
// which keeps every text (duplicates included) and logs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qel_js::protocol {

inline constexpr size_t kMaxRememberedWarnings = 1024;

// The element whose props are being decoded: its kind's name ("View") and
// its node id. A logged warning names it, so the developer can find the
// element; none (an empty kind) while no element's props are decoded.
struct WarningSubject {
  std::string_view kind;
  uint32_t id = 0;
};

struct WarningSink {
  std::optional<std::vector<std::string>> collected;
  std::unordered_set<std::string> seen;
  WarningSubject subject;

  static WarningSink collecting() { return WarningSink{std::vector<std::string>{}, {}, {}}; }
};

// The logged line of a warning about `subject`: the text, then the
// element's kind and id (qel_core::tree::kOnElement) when there is one.
std::string subject_line(std::string_view text, const WarningSubject& subject);

// Reports one warning text; true when it was logged. A text is logged once,
// naming the first element it was seen on (the sink's subject then).
bool warn_once(WarningSink& sink, std::string text);

// Names `subject` in the warnings of its scope, and restores the subject
// before it when it ends (a prop's decoding may decode a nested element's).
class ScopedWarningSubject {
 public:
  ScopedWarningSubject(WarningSink& sink, WarningSubject subject)
      : sink_(sink), before_(std::exchange(sink.subject, subject)) {}
  ~ScopedWarningSubject() { sink_.subject = before_; }
  ScopedWarningSubject(const ScopedWarningSubject&) = delete;
  ScopedWarningSubject& operator=(const ScopedWarningSubject&) = delete;

 private:
  WarningSink& sink_;
  WarningSubject before_;
};

}  // namespace qel_js::protocol
