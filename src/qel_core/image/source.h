// Image sources as the image loader, the image cache and the platform's
// image views know them: a URI, a local file, a data URI, a shared text, or
// an asset served by a provider of packaged assets; the key by which a
// source is cached and named in messages; and the pixel density that an
// "@2x" file name carries. Pure functions, called on the engine thread and
// the UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qel_core::image {

// A shared object that serves packaged assets by their "asset:/" address.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
};

struct UriSource {  // kind 0: a web address, or an asset joined onto a base URL
  std::string uri;
  friend bool operator==(const UriSource&, const UriSource&) = default;
};
struct FileSource {  // kind 1
  std::string path;
  // The folder the path was found beneath (an asset folder, canonical):
  // the file is then opened beneath it, so that a link put in place after
  // the check cannot lead the open out of it. Empty: opened by its path.
  std::string root;
  // The SHA-256 (64 lower-case hex digits) its bytes must have: an asset of
  // a signed package, refused when the file changed since. Empty: any.
  std::string sha256;
  friend bool operator==(const FileSource&, const FileSource&) = default;
};
struct DataUriSource {  // kind 2
  std::string uri;
  friend bool operator==(const DataUriSource&, const DataUriSource&) = default;
};
struct SharedTextSource {  // kind 3
  std::shared_ptr<const std::string> text;
  friend bool operator==(const SharedTextSource&, const SharedTextSource&) = default;
};
struct ProvidedSource {  // kind 4: the provider and the asset address
  std::shared_ptr<const AssetProvider> provider;
  std::string name;
  friend bool operator==(const ProvidedSource&, const ProvidedSource&) = default;
};

using ImageSource = std::variant<UriSource, FileSource, DataUriSource, SharedTextSource, ProvidedSource>;

// The text a source is known by: the URI; "file://" and the path as written;
// the shared text; the name, "#" and the provider's identity, so one name
// served by two providers has two keys.
std::string source_key(const ImageSource& source);

// The density from the URI, the path or the asset name; 1 for data URIs and
// shared texts.
float source_scale(const ImageSource& source);

// The density of a file name written "name@2x.png": the number between the
// last "@" of the stem and its closing "x", when it is finite and above 0;
// otherwise 1. Queries and fragments of web addresses do not count.
float scale_from_name(std::string_view name);

}  // namespace qel_core::image
