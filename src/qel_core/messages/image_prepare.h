// Image sources as the prop router stores them: a `data:` text is decoded
// into its bytes when the prop is set, not when the image is drawn, and its
// URL becomes the short key URL of those bytes (url/data_key.h), so equal
// content shares one cache entry and the long text is dropped; the natural
// size of a source is known at once when the script gave one or when its
// bytes carry an image header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/messages/density_variants.h"

namespace qel_core::messages {

using SharedSource = std::shared_ptr<const messages::ImageSource>;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A malformed `data:` URI (no ",", bad base64) becomes this, without bytes.
inline constexpr std::string_view kEmptyDataUrl = "data:,";

// A source whose URL begins with "data:" and that has no bytes yet comes
// back keyed: the decoded bytes attached, the URL their key URL; a `data:`
// URI that does not decode comes back as "data:," without bytes. Any other
// source is the same record.
SharedSource prepare_source(SharedSource source);

// The source with `bytes` attached and the key URL of `media_type` and the
// bytes as its URL; its other fields are kept.
SharedSource keyed_source(const messages::ImageSource& source, std::string_view media_type, SharedBytes bytes);

// The explicit size; else, for bytes whose header reads, the pixel size;
// else none.
std::optional<std::pair<float, float>> natural_size(const messages::ImageSource& source);

}  // namespace qel_core::messages
