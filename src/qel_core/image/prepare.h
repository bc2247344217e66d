// Image sources as the prop router stores them: a `data:` text is decoded
// into its bytes when the prop is set, not when the image is drawn, and the
// natural size of a source is known at once when the script gave one or
// when its bytes carry an image header.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "qel_core/messages/density_variants.h"

namespace qel_core::image {

using SharedSource = std::shared_ptr<const element::ops::ImageSource>;

// A source whose URL is a `data:` URL that decodes comes back with the
// bytes in its place (the URL emptied); any other source is the same record.
SharedSource prepare_source(SharedSource source);

// The explicit size; else, for bytes whose header reads, the pixel size;
// else none.
std::optional<std::pair<float, float>> natural_size(const element::ops::ImageSource& source);

}  // namespace qel_core::image
