/*
 * Turns asset addresses and relative paths into canonical paths of files under a root. The text is
 * checked first, without touching the disk; then the root is canonicalized, the path joined on and
 * canonicalized in turn, and the two results compared by whole components. The URL variant looks
 * for escapes before it shares the same lexical check. Nothing is cached, so each resolution looks
 * at the file system afresh.
 */
#include "qel_core/access/asset_path.h"

#include <filesystem>
#include <system_error>

#include "os/files/files.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_util/relative_path.h"

namespace qel_core::access {

namespace {

// Whether `path` is `root` or lies below it, comparing whole components of
// two canonical paths.
bool lies_under(std::string_view path, std::string_view root) {
  // "/" already ends in the separator, so the test at the end would look one character too far:
  // for "/a" it would find 'a' where it expects '/'.
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
  // Keeps siblings out: with the root "/app/assets", the path "/app/assets2/x" shares the prefix
  // but has '2' at index 11, not '/'.
  return path.size() == root.size() || path[root.size()] == '/';
}

// Whether `text` holds the escape `needle` ("%2f"), either case of its hex
// digits.
bool holds_escape(std::string_view text, std::string_view needle) {
  // Folds the text alone, so needle must already be in lower case.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Adding on the left keeps the unsigned sizes from wrapping when the text is shorter than the
  // needle: for "a" the test is 3 <= 1 and the loop does not run.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < needle.size() && same; ++j) same = lower(text[i + j]) == needle[j];
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string_view error_text(AssetPathError error) {
  switch (error) {
    case AssetPathError::NotAnAssetAddress: return "not an asset address";
    case AssetPathError::EmptySegment: return "an empty path segment";
    case AssetPathError::DotSegment: return "a \".\" or \"..\" path segment";
    case AssetPathError::ForbiddenCharacter: return "a NUL, \"\\\" or \":\" in the path";
    case AssetPathError::OutsideRoot: return "a path outside the assets";
    case AssetPathError::Missing: return "no such asset";
    case AssetPathError::NotAFile: return "not a file";
  }
  return "not an asset address";
}

std::expected<void, AssetPathError> check_relative_path(std::string_view relative) {
  using qel_util::relative_path::Fault;
  const std::optional<Fault> fault = qel_util::relative_path::check(relative);
  if (!fault) return {};
  switch (*fault) {
    case Fault::EmptySegment: return std::unexpected(AssetPathError::EmptySegment);
    case Fault::DotSegment: return std::unexpected(AssetPathError::DotSegment);
    case Fault::ForbiddenCharacter: return std::unexpected(AssetPathError::ForbiddenCharacter);
  }
  // A fault outside the three cases is still refused.
  return std::unexpected(AssetPathError::ForbiddenCharacter);
}

std::expected<void, AssetPathError> check_url_relative_path(std::string_view relative) {
  // Looked for before decoding, because afterwards an escaped "/" cannot be told from a written
  // one: "a%2fb" would pass as two segments.
  for (std::string_view escape : {"%2f", "%5c", "%00", "%3a"}) {
    if (holds_escape(relative, escape)) return std::unexpected(AssetPathError::ForbiddenCharacter);
  }
  return check_relative_path(url::percent_decode(relative));
}

std::expected<std::string_view, AssetPathError> relative_path(std::string_view address) {
  if (address.size() < kAssetPrefix.size() || address.substr(0, kAssetPrefix.size()) != kAssetPrefix) {
    return std::unexpected(AssetPathError::NotAnAssetAddress);
  }
  std::string_view relative = address.substr(kAssetPrefix.size());
  if (auto ok = check_relative_path(relative); !ok) return std::unexpected(ok.error());
  // The view points into address, so the caller must keep that text alive while using it.
  return relative;
}

std::expected<std::string, AssetPathError> resolve_under_root(std::string_view root, std::string_view relative) {
  if (auto ok = check_relative_path(relative); !ok) return std::unexpected(ok.error());
  std::expected<std::string, os::files::IoError> canonical_root = os::files::canonicalize(root);
  if (!canonical_root) return std::unexpected(AssetPathError::Missing);
  std::string joined = *canonical_root;
  if (joined.back() != '/') joined += '/';
  joined += relative;
  std::expected<std::string, os::files::IoError> canonical = os::files::canonicalize(joined);
  if (!canonical) return std::unexpected(AssetPathError::Missing);
  // Links are resolved by now, so this judges where the file really lies. The root itself is
  // refused too, for instance when a link leads back to it.
  if (!lies_under(*canonical, *canonical_root) || *canonical == *canonical_root) {
    return std::unexpected(AssetPathError::OutsideRoot);
  }
  std::error_code ec;
  // The error_code form does not throw for a failed query; it gives false, which also ends as
  // NotAFile.
  if (!std::filesystem::is_regular_file(*canonical, ec)) return std::unexpected(AssetPathError::NotAFile);
  return std::move(*canonical);
}

std::optional<AssetFile> find_asset_file(std::span<const std::string> roots, std::string_view relative) {
  for (const std::string& root : roots) {
    std::expected<std::string, AssetPathError> path = resolve_under_root(root, relative);
    // Any failure moves the search on to the next root, so the caller gets none without learning
    // why.
    if (!path) continue;
    // resolve_under_root does not hand out the canonical root, so it is worked out again; if that
    // fails now, the root is passed over.
    std::expected<std::string, os::files::IoError> canonical_root = os::files::canonicalize(root);
    if (!canonical_root) continue;
    return AssetFile{std::move(*path), std::move(*canonical_root)};
  }
  return std::nullopt;
}

}  // namespace qel_core::access
