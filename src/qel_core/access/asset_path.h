// The one check of asset paths: every reader of "asset:/" addresses (the
// request host and the asset folder source, image source resolution, the
// join onto asset roots) resolves them here and writes no check of its own.
//
// A relative asset path is a "/"-separated list of non-empty segments, none
// "." or "..", without NUL, backslash or ":" (so it can name neither a
// parent, nor an absolute path, nor a drive). Joined onto a root it answers
// the canonical path of the file only when that path lies under the
// canonical root and names a regular file, so a symbolic link that leads
// out of the assets folder is refused too.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel_core::access {

inline constexpr std::string_view kAssetPrefix = "asset:/";

enum class AssetPathError : uint8_t {
  NotAnAssetAddress,   // does not begin with "asset:/"
  EmptySegment,        // "asset:///x", "a//b", a trailing "/"
  DotSegment,          // "." or ".."
  ForbiddenCharacter,  // NUL, "\" or ":"
  OutsideRoot,         // the canonical path leaves the root
  Missing,             // no such file, or the root does not exist
  NotAFile,            // a directory or another kind of file
};

std::string_view error_text(AssetPathError error);

// The checked relative path of an asset address: "asset:/img/a.png" gives
// "img/a.png".
std::expected<std::string_view, AssetPathError> relative_path(std::string_view address);

// The lexical check of a relative asset path.
std::expected<void, AssetPathError> check_relative_path(std::string_view relative);

// The check of a relative asset path that is read as part of a URL, where
// percent escapes decode: an escaped "/", "\\", NUL or ":" is refused as
// written (ForbiddenCharacter), and the decoded text passes the lexical
// check, so "%2e%2e" is a ".." segment.
std::expected<void, AssetPathError> check_url_relative_path(std::string_view relative);

// The canonical path of the regular file that the relative path names under
// the root.
std::expected<std::string, AssetPathError> resolve_under_root(std::string_view root, std::string_view relative);

// A file found under an asset root: its canonical path and the root's
// canonical form, beneath which it is to be opened.
struct AssetFile {
  std::string path;
  std::string root;
  friend bool operator==(const AssetFile&, const AssetFile&) = default;
};

// The relative path joined onto the asset roots: the first root under which
// it resolves; none with no root or when it resolves under none.
std::optional<AssetFile> find_asset_file(std::span<const std::string> roots, std::string_view relative);

}  // namespace qel_core::access
