/*
 * Swaps a data URL for its decoded bytes, and finds an image's size from the record or from its
 * bytes.
 */
#include "qel_core/image/prepare.h"

#include "qel_core/image/clipboard.h"
#include "qel_core/url/data_url.h"

namespace qel_core::image {

SharedSource prepare_source(SharedSource source) {
  // A source that already has bytes is returned as it is, so preparing twice changes nothing.
  if (!source || source->bytes || !url::is_data_url(source->url)) return source;
  std::optional<url::DataUrl> data = url::process_data_url(source->url);
  if (!data) return source;
  // The record is shared and const, so the change goes into a copy and other holders still see the
  // URL.
  auto prepared = std::make_shared<element::ops::ImageSource>(*source);
  prepared->url.clear();
  prepared->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(data->body));
  return prepared;
}

std::optional<std::pair<float, float>> natural_size(const element::ops::ImageSource& source) {
  if (source.size) return std::pair{source.size->width, source.size->height};
  if (!source.bytes) return std::nullopt;
  auto sniffed = element::clipboard::sniff_image(*source.bytes);
  if (!sniffed) return std::nullopt;
  return std::pair{static_cast<float>(sniffed->width), static_cast<float>(sniffed->height)};
}

}  // namespace qel_core::image
