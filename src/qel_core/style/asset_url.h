// Image source resolution: the text that names an image (or a sound) of an
// image prop, a tray or notification icon, classified and turned into an
// `ImageSource` a loader can fetch. "asset:/" addresses resolve against the
// running application's assets: a development server's base URL, asset
// folders, or the running package's provider, so the same code names its
// media the same way in every mode. Every asset address passes the one
// asset-path check first. Pure; also called on the UI thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/access/signed_files.h"
#include "qel_core/image/source.h"

namespace qel_core::style {

// Asset paths ("img/a.png") to the SHA-256 (64 lower-case hex digits) that
// a signed package names for them.
using AssetDigests = access::SignedDigests;

struct AssetBase {
  struct BaseUrl {
    std::string url;
  };
  struct Roots {
    std::vector<std::string> folders;  // tried in order
    // A running package's assets: only its files resolve, each read
    // checked against its signed digest. None: any file of the folders.
    std::shared_ptr<const AssetDigests> digests;
  };
  std::variant<std::monostate, BaseUrl, Roots> base;
  // Serves assets when there is no base.
  std::shared_ptr<const image::AssetProvider> provider;
  // The folders that local files ("file:" URLs and absolute paths) are
  // read beneath (the canonical read roots of the grants, the narrower
  // ones when the package names any): a file is opened beneath the deepest
  // that holds it, and one that none holds does not resolve. Empty with
  // `files_confined` unset: files are opened by their path.
  std::vector<std::string> file_roots;
  bool files_confined = false;
};

// None for an asset address without base or provider, one that fails the
// asset-path check or names no file under the roots, a "file:" text that is
// not a file URL, a local file outside the file roots (when confined), and
// any relative path or other text.
std::optional<image::ImageSource> resolve_asset_url(const AssetBase& context, std::string_view text);

// A local file opened beneath the deepest of `roots` that holds it
// (lexically); none when no root holds it.
std::optional<image::ImageSource> confined_file(std::span<const std::string> roots, std::string path);

// Why an asset address under asset folders does not resolve: the path
// check's fault, else what the first folder found (no such asset, not a
// file, outside the assets). None for a text that resolves and for any
// other text or base: those are unsupported sources, not missing assets.
std::optional<std::string_view> unresolved_asset_reason(const AssetBase& context, std::string_view text);

}  // namespace qel_core::style
