// libFuzzer target: root template validation, script path expansion and
// root stripping over any text. The input is split at its first newline
// into a template (or path) and a root. Whatever the text:
// - a template that validates resolves under present, absolute anchors to
//   a path that lies beneath its anchor (or a message);
// - an expansion that succeeds from a "${" path begins with an anchor;
// - a stripped rest appended to the root strips back to the same rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qel_core/access/fs_roots.h"

namespace {

const qel_core::access::RuntimeDirectories& directories() {
  static const qel_core::access::RuntimeDirectories dirs{
      .plugin = std::string("/opt/app"), .home = std::string("/home/u"), .cache = std::string("/var/cache/app")};
  return dirs;
}

constexpr std::string_view kDataDir = "/data/app";

bool under_an_anchor(std::string_view path) {
  for (std::string_view anchor : {kDataDir, std::string_view("/opt/app"), std::string_view("/home/u"),
                                  std::string_view("/var/cache/app")}) {
    if (qel_core::access::strip_root(path, anchor)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace access = qel_core::access;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string_view first = text.substr(0, newline);
  const std::string_view second = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  if (access::check_root_template(first)) {
    auto resolved = access::resolve_root_template(directories(), first, kDataDir);
    // An absolute template is its own answer; every other one stays under
    // its anchor.
    if (resolved && !first.starts_with('/') && !under_an_anchor(*resolved)) std::abort();
  }

  auto expanded = access::expand_placeholders(directories(), first, kDataDir);
  if (expanded && first.starts_with("${") && first.size() > 1 && !under_an_anchor(*expanded)) std::abort();

  if (auto rest = access::strip_root(first, second)) {
    if (!rest->empty()) {
      std::string again(second);
      again += '/';
      again += *rest;
      auto back = access::strip_root(again, second);
      if (!back || *back != *rest) std::abort();
    }
  }
  return 0;
}
