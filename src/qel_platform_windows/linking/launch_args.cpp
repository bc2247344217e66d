/*
 * Turns command-line arguments into launch URLs and sends such URLs to the engine. The argument
 * list is first narrowed by the launch-item marker, then each remaining argument is tried as a
 * declared scheme and, failing that, as an existing file with a declared extension. The same
 * per-argument test serves a start's own arguments and those handed over by another start, which
 * is why the base directory is a parameter.
 */
#include "qel_platform_windows/linking/launch_args.h"

#include <algorithm>

#include <system_error>

#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_core/url/code_points.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::linking {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (qel_core::url::ascii_lower(a[i]) != qel_core::url::ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text before the first ":" when it has a scheme's form.
std::optional<std::string_view> scheme_candidate(std::string_view argument) {
  const size_t colon = argument.find(':');
  // A colon at index 0 leaves no scheme; this check also makes `candidate[0]` below valid.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view candidate = argument.substr(0, colon);
  if (!is_ascii_letter(candidate[0])) return std::nullopt;
  for (char c : candidate) {
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return candidate;
}

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // The last dot of ".." is at index 1, so without this line it would yield an empty extension
  // instead of none.
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // `a.b.Note` has its last dot at 3 and gives `Note`; `.jpg` has it at 0 and gives none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::optional<std::string> launch_url_of(std::string_view argument, const std::optional<std::filesystem::path>& base,
                                         std::span<const std::string> schemes,
                                         std::span<const qel_engine::manifest::FileType> file_types) {
  // An undeclared scheme does not end the search: `other:1.txt` goes on to the file test, since a
  // file name may hold a colon.
  if (const std::optional<std::string_view> candidate = scheme_candidate(argument)) {
    for (const std::string& scheme : schemes) {
      if (equal_ignoring_ascii_case(*candidate, scheme)) return std::string(argument);
    }
  }
  if (file_types.empty() || argument.starts_with('-') || argument.empty()) return std::nullopt;
  std::filesystem::path path(argument);
  std::error_code error;
  if (!path.is_absolute()) {
    // Only `absolute` can set the error here; joining to a base does not touch the file system.
    path = base ? *base / path : std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
  }
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const std::optional<std::string> extension = extension_of(path);
  if (!extension) return std::nullopt;
  for (const qel_engine::manifest::FileType& type : file_types) {
    for (const std::string& declared : type.extensions) {
      if (equal_ignoring_ascii_case(*extension, declared)) return file_drop::file_url_of_path(path.string());
    }
  }
  return std::nullopt;
}

std::span<const std::string> option_arguments(std::span<const std::string> arguments) {
  if (arguments.size() < 2) return {};
  // The result is a view into the caller's arguments and must not outlive them.
  const std::span<const std::string> after_program = arguments.subspan(1);
  // Without a marker `find` gives the end, so all arguments are kept. `app --flag --qel-open
  // myapp:a` gives just `--flag`.
  const auto marker = std::ranges::find(after_program, kLaunchItemMarker);
  return after_program.first(static_cast<std::size_t>(marker - after_program.begin()));
}

std::vector<std::string> launch_items(std::span<const std::string> arguments, std::span<const std::string> schemes,
                                      std::span<const qel_engine::manifest::FileType> file_types) {
  std::vector<std::string> items;
  if (arguments.size() < 2) return items;
  std::error_code error;
  std::optional<std::filesystem::path> base = std::filesystem::current_path(error);
  // A failed read leaves an empty path, which would pass for a real base; none makes relative
  // names go through `absolute` instead.
  if (error) base.reset();
  std::span<const std::string> candidates = arguments.subspan(1);
  if (const auto marker = std::ranges::find(candidates, kLaunchItemMarker); marker != candidates.end()) {
    // For `--flag --qel-open myapp:a x` the marker is at 1, so `at` is 2 and one argument,
    // `myapp:a`, remains. With the marker last, `at` equals the size and the count becomes 0,
    // which is still a valid empty span.
    const auto at = static_cast<std::size_t>(marker - candidates.begin()) + 1;
    candidates = candidates.subspan(at, std::min<std::size_t>(1, candidates.size() - at));
  }
  for (const std::string& argument : candidates) {
    if (std::optional<std::string> item = launch_url_of(argument, base, schemes, file_types)) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

void deliver_launch_url(surface::Surface& surface, std::string url) {
  surface::send_engine_event(surface, qel_core::records::kRootNode, qel_core::records::EventKind::UrlScheme,
                             qel_core::records::FieldList{{{"url", std::move(url)}}});
}

}  // namespace qel_platform_windows::linking
