#include "qel_platform_windows/image/decode.h"

#include <algorithm>
#include <string_view>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "os/utf.h"
#include "qel_core/paint/svg.h"
#include "qel_core/paint/svg_layers.h"
#include "qel_platform_windows/image/animation.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {
namespace {

std::atomic<uint64_t> g_next_frame_id{0};

uint32_t clamp_to_u32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

DecodedImage still(std::shared_ptr<ImageFrame> frame, NaturalSize natural) {
  const uint64_t bytes = frame->pixels.size();
  return {std::move(frame), nullptr, natural, bytes};
}

// GIF and WebP as animations: none when the bytes are neither, or the frame
// source has no animation to offer (the still decoders take them).
std::optional<DecodedImage> from_animation(std::span<const uint8_t> bytes, uint32_t decode_size) {
  os::codec::DecodeScope budget;
  auto starts = [&](std::string_view magic, size_t at) {
    return bytes.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin() + at);
  };
  std::optional<AnimationKind> kind;
  if (starts("GIF8", 0)) kind = AnimationKind::gif;
  else if (starts("RIFF", 0) && starts("WEBP", 8)) kind = AnimationKind::webp;
  if (!kind) return std::nullopt;
  AnimationOutcome outcome = decode_animation(bytes, *kind, decode_size, true);
  if (const auto* failure = std::get_if<std::string>(&outcome)) {
    QEL_DEBUG(kLogTarget, "image: not decoded as an animation: {}", *failure);
    return std::nullopt;
  }
  if (const auto* single = std::get_if<SingleFrame>(&outcome)) {
    return still(single->frame, {NaturalSize::Kind::pixels, single->width, single->height});
  }
  auto* animated = std::get_if<Animated>(&outcome);
  if (!animated) return std::nullopt;
  uint64_t bytes_held = 0;
  if (const auto* list = std::get_if<std::vector<std::shared_ptr<ImageFrame>>>(&animated->animation->frames)) {
    for (const auto& f : *list) bytes_held += f->pixels.size();
    if (list->empty()) bytes_held = animated->first_frame->pixels.size();
  } else {
    const auto& stream = std::get<std::shared_ptr<FrameStream>>(animated->animation->frames);
    bytes_held = 4 * animated->first_frame->pixels.size() + stream->cost + stream->source->size();
  }
  return DecodedImage{animated->first_frame, animated->animation,
                      {NaturalSize::Kind::pixels, animated->width, animated->height}, bytes_held};
}

// Preloaded pixels; none when the provider yields nothing (the bytes are
// decoded instead).
std::optional<std::expected<DecodedImage, std::string>> from_preloaded(const PreloadedPixels& preloaded) {
  std::optional<std::vector<uint8_t>> bytes = preloaded.provider ? preloaded.provider() : std::nullopt;
  if (!bytes) return std::nullopt;
  const uint32_t w = preloaded.width, h = preloaded.height;
  if (bytes->empty() && w != 0 && h != 0) return std::unexpected(std::string(kWrongRgbaSize));
  const uint64_t need = uint64_t{w} * h;
  if (need > std::numeric_limits<uint64_t>::max() / 4 || need * 4 > bytes->size()) {
    return std::unexpected(std::string(kWrongRgbaSize));
  }
  auto frame = frame_from_rgba(std::move(*bytes), w, h);
  return still(std::move(frame), {NaturalSize::Kind::pixels, w, h});
}

std::expected<DecodedImage, std::string> from_svg(std::span<const uint8_t> bytes, uint32_t decode_size) {
  using qel_core::paint::SvgError;
  os::codec::DecodeScope budget;
  auto doc = qel_core::paint::load_svg(bytes);
  if (!doc) return std::unexpected(doc.error().message());
  const float W = doc->width, H = doc->height;
  if (!(W > 0) || !(H > 0)) return std::unexpected(SvgError{SvgError::Kind::no_area}.message());
  // The raster: the decode size (0 taken as 1) on the longer side, at most
  // 8192, and at most 4096 x 4096 pixels in all.
  const double side = std::clamp(static_cast<double>(static_cast<float>(std::max<uint32_t>(decode_size, 1))), 1.0, 8192.0);
  const double longer = std::isnan(W) ? H : std::isnan(H) ? W : std::max(W, H);
  const double s = side / longer;
  auto fit = [](double v) { return clamp_to_u32(std::clamp(v, 1.0, 8192.0)); };
  uint32_t width = fit(std::round(W * s)), height = fit(std::round(H * s));
  if (uint64_t{width} * height >= kMaxSvgPixels + 1) {
    const double k = s * std::min(1.0, std::sqrt(static_cast<double>(kMaxSvgPixels) / (double{W} * H * s * s)));
    width = fit(std::floor(W * k));
    height = fit(std::floor(H * k));
  }
  // The layers drawing it at this size would hold at once, over the node
  // budget or the pixel allowance refused.
  namespace estimate = qel_core::paint::svg_estimate;
  const estimate::Transform layer_transform = estimate::Transform::scale(static_cast<float>(width) / W,
                                                                         static_cast<float>(height) / H);
  if (auto layers = estimate::check_layers(*doc, layer_transform, width, height);
      !layers) {
    return std::unexpected(layers.error().message());
  }
  if (width == 0 || height == 0) return std::unexpected(SvgError{SvgError::Kind::no_pixels}.message());
  const os::draw::Matrix3x2 transform =
      os::draw::Matrix3x2::scale(static_cast<float>(width) / W, static_cast<float>(height) / H);
  // Text needs the system fonts; a document without text never loads them.
  if (doc->has_text) qel_core::paint::prepare_svg_fonts();
  auto raster = os::codec::render_svg(doc->text, transform, width, height);
  if (!raster) {
    // A raster refused before drawing (the decode's memory budget) says
    // so; a failure inside the renderer is the renderer's.
    if (raster.error().kind == os::codec::SvgRenderError::Kind::refused) return std::unexpected(raster.error().text);
    return std::unexpected(SvgError{SvgError::Kind::renderer_panicked}.message());
  }
  // Rows without padding: the renderer's stride may be wider.
  if (auto refused = budget.charge(uint64_t{width} * height * 4)) return std::unexpected(std::move(*refused));
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy_n(raster->pixels.data() + static_cast<size_t>(y) * raster->stride, static_cast<size_t>(width) * 4,
                pixels.data() + static_cast<size_t>(y) * width * 4);
  }
  NaturalSize natural{NaturalSize::Kind::vector};
  natural.vector_width = W;
  natural.vector_height = H;
  return still(new_frame(std::move(pixels), width, height), natural);
}

std::string trimmed_message(const os::Error& error) {
  std::string text = os::utf8_lossy(error.description);
  if (text.empty()) text = os::system_message(error.hr);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The system codec: frame 0 converted to premultiplied BGRA, scaled to the
// fitted size (Fant), copied into the frame's own buffer.
std::expected<DecodedImage, std::string> from_system_codec(std::span<const uint8_t> bytes, uint32_t decode_size) {
  // Everything this attempt holds at once counts against one budget: the
  // straight frame, its premultiplied copy, the scaled one and the copy
  // kept.
  os::codec::DecodeScope budget;
  auto decoder = os::codec::create_decoder(bytes);
  if (!decoder) return std::unexpected(trimmed_message(decoder.error()));
  auto frame = (*decoder)->frame(0);
  if (!frame) return std::unexpected(trimmed_message(frame.error()));
  os::Ref<os::codec::BitmapSource> straight = *frame;
  // An opaque still (a JPEG, a WebP without alpha) shown smaller than it
  // is decodes reduced and is shrunk before its premultiplied copy is
  // made: the order changes no pixel, and neither the whole image nor its
  // copy is ever held.
  std::optional<os::draw::SizeU> natural;
  std::optional<os::draw::SizeU> declared;
  if (os::codec::decodes_reduced(bytes)) declared = os::codec::probe_size(bytes);
  if (declared && declared->width > 0 && declared->height > 0) {
    const auto [tw, th] = fit_decode_size(declared->width, declared->height, decode_size);
    if (tw != declared->width || th != declared->height) {
      auto scaled = os::codec::scale(*straight, tw, th, os::codec::ScaleMode::fant);
      if (!scaled) return std::unexpected(trimmed_message(scaled.error()));
      straight = *scaled;
      natural = declared;
    }
  }
  auto converted = os::codec::convert(*straight, os::codec::PixelFormat::bgra_premultiplied);
  if (!converted) return std::unexpected(trimmed_message(converted.error()));
  os::Ref<os::codec::BitmapSource> source = *converted;
  const os::draw::SizeU size = source->size();
  if (size.width == 0 || size.height == 0) {
    // A source that did not decode reports why when its pixels are read.
    std::vector<uint8_t> none;
    if (auto copied = source->copy_pixels(nullptr, 0, none); !copied) return std::unexpected(trimmed_message(copied.error()));
    return std::unexpected(std::string("empty image"));
  }
  const auto [tw, th] = fit_decode_size(size.width, size.height, decode_size);
  if (tw != size.width || th != size.height) {
    auto scaled = os::codec::scale(*source, tw, th, os::codec::ScaleMode::fant);
    if (!scaled) return std::unexpected(trimmed_message(scaled.error()));
    source = *scaled;
  }
  if (auto refused = budget.charge(uint64_t{tw} * th * 4)) return std::unexpected(std::move(*refused));
  std::vector<uint8_t> pixels(static_cast<size_t>(tw) * th * 4);
  if (auto copied = source->copy_pixels(nullptr, tw * 4, pixels); !copied) {
    return std::unexpected(trimmed_message(copied.error()));
  }
  const os::draw::SizeU shown = natural.value_or(size);
  return still(new_frame(std::move(pixels), tw, th), {NaturalSize::Kind::pixels, shown.width, shown.height});
}

// The general raster decoder, after a system-codec failure.
std::expected<DecodedImage, std::string> from_raster(std::span<const uint8_t> bytes, uint32_t decode_size,
                                                     const std::string& system_failure) {
  os::codec::DecodeScope budget;
  auto frame = os::codec::decode_raster(bytes);
  if (!frame) return std::unexpected(fmt::format("{}; {}", system_failure, frame.error()));
  const uint32_t w = frame->width, h = frame->height;
  const auto [tw, th] = fit_decode_size(w, h, decode_size);
  // The scaled copy (when the size changes) and the copy kept.
  const uint64_t copies = (tw != w || th != h ? 2 : 1) * uint64_t{tw} * th * 4;
  if (auto refused = budget.charge(copies)) return std::unexpected(fmt::format("{}; {}", system_failure, *refused));
  os::codec::Frame fitted = tw != w || th != h ? os::codec::downscale_area_average(*frame, tw, th) : std::move(*frame);
  std::vector<uint8_t> rgba(static_cast<size_t>(fitted.width) * fitted.height * 4);
  for (uint32_t y = 0; y < fitted.height; ++y) {
    std::copy_n(fitted.pixels.data() + static_cast<size_t>(y) * fitted.stride, static_cast<size_t>(fitted.width) * 4,
                rgba.data() + static_cast<size_t>(y) * fitted.width * 4);
  }
  return still(frame_from_rgba(std::move(rgba), fitted.width, fitted.height), {NaturalSize::Kind::pixels, w, h});
}

}  // namespace

std::pair<uint32_t, uint32_t> fit_decode_size(uint32_t width, uint32_t height, uint32_t decode_size) {
  const uint32_t limit = decode_size == 0 ? kMaxRasterSide : std::min(decode_size, kMaxRasterSide);
  const uint32_t longer = std::max(width, height);
  if (longer <= limit) return {width, height};
  const double s = static_cast<double>(limit) / longer;
  auto side = [&](uint32_t v) { return std::max<uint32_t>(1, clamp_to_u32(std::round(v * s))); };
  return {side(width), side(height)};
}

void premultiply_rgba(std::span<uint8_t> pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint8_t* p = pixels.data() + i;
    const uint32_t a = p[3];
    const uint8_t r = p[0];
    p[0] = static_cast<uint8_t>((p[2] * a + 127) / 255);
    p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
    p[2] = static_cast<uint8_t>((r * a + 127) / 255);
  }
}

std::shared_ptr<ImageFrame> new_frame(std::vector<uint8_t> bgra, uint32_t width, uint32_t height) {
  auto frame = std::make_shared<ImageFrame>();
  frame->pixels = std::move(bgra);
  frame->width = width;
  frame->height = height;
  frame->id = g_next_frame_id.fetch_add(1, std::memory_order_relaxed);
  return frame;
}

std::shared_ptr<ImageFrame> frame_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  premultiply_rgba(rgba);
  return new_frame(std::move(rgba), width, height);
}

std::expected<DecodedImage, std::string> decode_image(const DecodeInput& input) {
  if (input.preloaded) {
    if (auto done = from_preloaded(*input.preloaded)) return std::move(*done);
  }
  if (qel_core::paint::is_svg(input.bytes)) return from_svg(input.bytes, input.decode_size);
  if (!input.still_only) {
    if (std::optional<DecodedImage> animated = from_animation(input.bytes, input.decode_size)) return std::move(*animated);
  }
  auto decoded = from_system_codec(input.bytes, input.decode_size);
  if (decoded) return decoded;
  return from_raster(input.bytes, input.decode_size, decoded.error());
}

}  // namespace qel_platform_windows::image
