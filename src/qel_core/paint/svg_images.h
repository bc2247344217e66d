// The images an SVG document may draw: only `data:` URLs of JPEG, PNG,
// GIF and WebP. A file path, a network URL, a nested SVG document or any
// other media type yields no image, so documents never read files, reach
// the network or embed documents of their own.
//
// The renderer resolves `image` references itself; a document whose images
// refer to anything else is handed to it written out again from its parsed
// tree with those references left out, so that the renderer never sees
// them. The written text has the tree's elements, attributes and text
// (entities already expanded, comments and the DOCTYPE dropped).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/url/data_url.h"

namespace os::codec {
struct XmlTree;
}

namespace qel_core::paint {

// Whether an `image` element's href names an image the document may draw:
// a `data:` URL whose media type (before any parameter, any case) is
// image/jpeg, image/jpg, image/png, image/gif or image/webp.
bool is_drawable_image_href(std::string_view href);
// The `data:` URL an href holds (blanks before it passed over), read; none
// for any other href, or one that does not read.
std::optional<url::DataUrl> data_href(std::string_view href);
// The media type of a read `data:` URL, before any parameter, trimmed, in
// lower case.
std::string media_type_of(const url::DataUrl& data);
// Whether a media type, as `media_type_of` gives it, is one of an image
// the document may draw.
bool is_drawable_image_type(std::string_view type);
inline constexpr std::string_view kSvgImageType = "image/svg+xml";
// The media type of a `data:` URL (`media_type_of`); none for any other
// href.
std::optional<std::string> data_media_type(std::string_view href);
// Whether the href is a `data:` URL of an SVG document (image/svg+xml):
// a nested document, which is never drawn and makes the layer estimate
// refuse the document that holds it.
bool is_nested_svg_href(std::string_view href);

// The document written out again without the href (plain or xlink) of
// every SVG `image` element that refers to anything else; none when every
// image may be drawn as it stands.
std::optional<std::string> without_foreign_images(const os::codec::XmlTree& tree);
// Whether an SVG `image` element of the tree refers to a nested SVG
// document (`is_nested_svg_href`).
bool holds_svg_image(const os::codec::XmlTree& tree);

}  // namespace qel_core::paint
