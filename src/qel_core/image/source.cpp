/*
 * Derives a key and a pixel density from a source by visiting the variant with one lambda for each
 * kind. Densities of URIs, paths and asset names all go through the same file name parser, which
 * falls back to 1 wherever the pattern does not match.
 */
#include "qel_core/image/source.h"

#include <fmt/format.h>

#include <typeinfo>

#include "qel_core/css/values.h"
#include "qel_util/utf.h"

namespace qel_core::image {

namespace {

constexpr std::string_view kFileKeyPrefix = "file://";

// Joins the lambdas into one overload set for std::visit; a kind without a matching lambda does
// not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string source_key(const ImageSource& source) {
  return std::visit(
      Overloaded{
          [](const UriSource& s) { return s.uri; },
          [](const FileSource& s) { return std::string(kFileKeyPrefix) + s.path; },
          [](const DataUriSource& s) { return s.uri; },
          [](const SharedTextSource& s) { return s.text ? *s.text : std::string(); },
          [](const ProvidedSource& s) {
            const void* address = s.provider.get();
            // The null check comes first because typeid here reads the object's dynamic type.
            std::string_view type = s.provider ? typeid(*s.provider).name() : "null";
            return fmt::format("{}#{}@{}", s.name, type, address);
          },
      },
      source);
}

float source_scale(const ImageSource& source) {
  return std::visit(Overloaded{
                        [](const UriSource& s) { return scale_from_name(s.uri); },
                        [](const FileSource& s) { return scale_from_name(qel_util::utf::utf8_lossy(s.path)); },
                        [](const DataUriSource&) { return 1.0f; },
                        [](const SharedTextSource&) { return 1.0f; },
                        [](const ProvidedSource& s) { return scale_from_name(s.name); },
                    },
                    source);
}

float scale_from_name(std::string_view name) {
  // Only web addresses are cut, since "?" and "#" may belong to a file name elsewhere.
  if (css::starts_with(name, "http://") || css::starts_with(name, "https://")) {
    name = name.substr(0, name.find_first_of("?#"));
  }
  size_t slash = name.find_last_of("/\\");
  std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string_view stem = component.substr(0, component.rfind('.'));
  size_t at = stem.rfind('@');
  // The stem needs "@", at least one character and "x": "icon@x" has 6 characters with "@" at 4,
  // and 6 < 7 gives 1.
  if (at == std::string_view::npos || stem.size() < at + 3 || stem.back() != 'x') return 1.0f;
  std::optional<float> density = css::parse_finite(stem.substr(at + 1, stem.size() - at - 2));
  if (!density || !(*density > 0.0f)) return 1.0f;
  return *density;
}

}  // namespace qel_core::image
