// libFuzzer target: the refusal texts of media sources and the light URL
// split they rest on, over any text. The input is split at its first
// newline into a source and a page (no newline: no page). Whatever the
// text:
// - the permission is "fs" or "network", and "fs" goes with the relative
//   path, asset or local file hint only;
// - the hint is one of the fixed hints or names a host to add, in lower
//   case and without a trailing dot;
// - a split gives a lower-case scheme and a lower-case host without a
//   trailing dot (empty when the host was dots only).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/denied_message.h"
#include "qel_core/url/source_split.h"

namespace {

bool has_upper_ascii(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

void check_split(std::string_view text) {
  const qel_core::url::SourceSplit split = qel_core::url::split_source_scheme(text);
  if (const auto* s = std::get_if<qel_core::url::Split>(&split)) {
    if (s->scheme.empty() || has_upper_ascii(s->scheme)) std::abort();
    if ((!s->host.empty() && s->host.back() == '.') || has_upper_ascii(s->host)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace access = qel_core::access;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string_view source = text.substr(0, newline);
  std::optional<std::string_view> page;
  if (newline != std::string_view::npos) page = text.substr(newline + 1);
  check_split(source);
  if (page) check_split(*page);

  const std::string_view permission = access::media_source_permission(source, page);
  const std::string hint = access::media_source_hint(source, page);
  const std::string local_file = "a local file is read under capabilities.fs.read in qel.json: add a root that holds it";
  const bool file_hint = hint == access::kRelativePathHint || hint == access::kAssetHint || hint == local_file;
  if (permission == "fs") {
    if (!file_hint) std::abort();
  } else if (permission != "network") {
    std::abort();
  }
  constexpr std::string_view kAdd = "add `";
  constexpr std::string_view kEnd = "` to capabilities.network in qel.json";
  if (hint.starts_with(kAdd)) {
    if (!hint.ends_with(kEnd) || hint.size() <= kAdd.size() + kEnd.size()) std::abort();
    const std::string_view host = std::string_view(hint).substr(kAdd.size(), hint.size() - kAdd.size() - kEnd.size());
    if (host.empty() || host.back() == '.' || has_upper_ascii(host)) std::abort();
  } else if (!file_hint && hint != access::kNoHostHint && hint != access::kNoSchemeHint &&
             hint != access::kOtherSchemeHint && hint != access::kSocketSchemeHint &&
             !hint.starts_with("a MediaStore item")) {
    std::abort();
  }
  return 0;
}
