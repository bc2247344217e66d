/*
 * Turns inline `data:` sources into decoded bytes under a short key URL, and works out a picture's
 * size. prepare_source decodes the text and passes the result to keyed_source, which attaches the
 * bytes and rewrites the URL. Sources are shared, so changes are made on a copy and the caller's
 * record stays as it was.
 */
#include "qel_core/messages/image_prepare.h"

#include "qel_core/paint/svg.h"
#include "qel_core/url/data_key.h"
#include "qel_core/url/data_url.h"

namespace qel_core::messages {

SharedSource keyed_source(const messages::ImageSource& source, std::string_view media_type, SharedBytes bytes) {
  auto keyed = std::make_shared<messages::ImageSource>(source);
  // Null bytes get the same key as empty content, but `bytes` stays null in the result. The key
  // must be computed before the move below empties the pointer.
  keyed->url = bytes ? url::data_key_url(media_type, *bytes) : url::data_key_url(media_type, {});
  keyed->bytes = std::move(bytes);
  return keyed;
}

SharedSource prepare_source(SharedSource source) {
  // Key URLs begin with "data:" as well, so the check for bytes keeps an already prepared source
  // from being decoded again. The prefix match is case-sensitive.
  if (!source || source->bytes || !source->url.starts_with("data:")) return source;
  std::optional<url::DataUrl> data = url::process_data_url(source->url);
  if (!data) {
    auto emptied = std::make_shared<messages::ImageSource>(*source);
    emptied->url = std::string(kEmptyDataUrl);
    return emptied;
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(data->body));
  return keyed_source(*source, data->media_type, std::move(bytes));
}

std::optional<std::pair<float, float>> natural_size(const messages::ImageSource& source) {
  if (source.size) return std::pair{source.size->width, source.size->height};
  if (!source.bytes) return std::nullopt;
  // An SVG document's size in CSS pixels, or a raster's pixels.
  const paint::ImageDimensions d = paint::decode_svg_or_raster(*source.bytes);
  switch (d.kind) {
    case paint::ImageDimensions::Kind::svg: return std::pair{d.svg_width, d.svg_height};
    case paint::ImageDimensions::Kind::raster:
      return std::pair{static_cast<float>(d.raster_width), static_cast<float>(d.raster_height)};
    case paint::ImageDimensions::Kind::none: break;
  }
  return std::nullopt;
}

}  // namespace qel_core::messages
