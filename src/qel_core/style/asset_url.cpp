/*
 * Classifies the text that names an image by its prefix and turns it into a source to load, or
 * into nothing. Asset addresses pass the path check first and then go to the provider, the asset
 * folders or the base URL, whichever the context holds. Web and data addresses pass through as
 * they are, and local files are either opened by path or tied to the deepest root that holds them.
 * A companion function walks the same asset folders to tell why an address failed.
 */
#include "qel_core/style/asset_url.h"

#include "qel_core/access/asset_path.h"
#include "qel_core/css/values.h"
#include "qel_core/image/loader.h"

namespace qel_core::style {

std::optional<image::ImageSource> resolve_asset_url(const AssetBase& context, std::string_view text) {
  if (css::starts_with(text, access::kAssetPrefix)) {
    std::expected<std::string_view, access::AssetPathError> relative = access::relative_path(text);
    if (!relative) return std::nullopt;
    // Without a base the provider gets the whole address, prefix included, not the relative path.
    if (std::holds_alternative<std::monostate>(context.base)) {
      if (!context.provider) return std::nullopt;
      return image::ProvidedSource{context.provider, std::string(text)};
    }
    if (const auto* roots = std::get_if<AssetBase::Roots>(&context.base)) {
      std::string sha256;
      if (roots->digests) {
        const auto digest = roots->digests->find(std::string(*relative));
        // With digests present, a path they do not list is refused before any folder is searched,
        // even if such a file exists.
        if (digest == roots->digests->end()) return std::nullopt;
        sha256 = digest->second.sha256;
      }
      std::optional<access::AssetFile> found = access::find_asset_file(roots->folders, *relative);
      if (!found) return std::nullopt;
      return image::FileSource{std::move(found->path), std::move(found->root), std::move(sha256)};
    }
    // Joined onto a URL, the path's escapes decode: "%2e%2e" would climb
    // out of the base.
    if (!access::check_url_relative_path(*relative)) return std::nullopt;
    const std::string& base = std::get<AssetBase::BaseUrl>(context.base).url;
    std::string uri = base;
    if (uri.empty() || uri.back() != '/') uri += '/';
    uri += *relative;
    return image::UriSource{std::move(uri)};
  }
  if (css::starts_with(text, "http://") || css::starts_with(text, "https://")) {
    return image::UriSource{std::string(text)};
  }
  if (css::starts_with(text, "data:")) return image::DataUriSource{std::string(text)};
  std::optional<std::string> path;
  if (css::starts_with(text, "file:")) {
    path = image::file_url_to_path(text);
    if (!path) return std::nullopt;
  } else if (!text.empty() && text.front() == '/') {
    path = std::string(text);  // an absolute path of this system
  } else {
    return std::nullopt;
  }
  if (!context.files_confined) return image::FileSource{std::move(*path)};
  return confined_file(context.file_roots, std::move(*path));
}

std::optional<image::ImageSource> confined_file(std::span<const std::string> roots, std::string path) {
  const std::string* deepest = nullptr;
  size_t deepest_length = 0;
  for (const std::string& root : roots) {
    if (!image::path_beneath(path, root)) continue;
    // Depth is compared on the normalised root, not on the text as it was given. The strict
    // comparison below keeps the earlier of two equally long roots.
    const size_t length = image::normalize_path(root).size();
    if (!deepest || length > deepest_length) {
      deepest = &root;
      deepest_length = length;
    }
  }
  if (!deepest) return std::nullopt;
  // The root goes out as the caller wrote it, not normalised.
  return image::FileSource{std::move(path), *deepest};
}

std::optional<std::string_view> unresolved_asset_reason(const AssetBase& context, std::string_view text) {
  const auto* roots = std::get_if<AssetBase::Roots>(&context.base);
  if (roots == nullptr || !css::starts_with(text, access::kAssetPrefix)) return std::nullopt;
  std::expected<std::string_view, access::AssetPathError> relative = access::relative_path(text);
  if (!relative) return access::error_text(relative.error());
  std::optional<access::AssetPathError> first;
  for (const std::string& root : roots->folders) {
    std::expected<std::string, access::AssetPathError> path = access::resolve_under_root(root, *relative);
    if (path) return std::nullopt;
    // The first folder's fault is kept while later folders are still tried, since one of them may
    // hold the file. With no folders at all the answer is Missing.
    if (!first) first = path.error();
  }
  return access::error_text(first.value_or(access::AssetPathError::Missing));
}

}  // namespace qel_core::style
