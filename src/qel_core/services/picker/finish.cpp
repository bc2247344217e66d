/*
 * Turns raw picked entries into finished records. The kind of request chooses a file or an image
 * path, and both cut the list first, so entries beyond the limit are neither sniffed nor logged.
 * On the file path the size cap comes before typing, so a file that loses its bytes there can be
 * typed only by its name. On the image path the type comes before the name, because the new
 * extension depends on it. A type or a positive pixel size that is already set is kept, and bytes
 * outrank names when a type must be found.
 */
#include "qel_core/services/picker/finish.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "qel_core/image/clipboard.h"
#include "qel_core/net/mime.h"
#include "qel_util/log.h"

namespace qel_core::services::picker {
namespace {

using executor::PickedEntry;

// The extension an image's name must carry for its (lower-cased) type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kImageExtensions{{
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/jpeg", "jpg"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"image/heif", "heif"},
    {"image/avif", "avif"},
    {"image/tiff", "tiff"},
}};

// Lowers ASCII letters in a copy, so "IMAGE/PNG" still finds "png". The returned view points into
// the constant table and outlives that copy.
std::optional<std::string_view> extension_for_image_type(std::string_view type) {
  std::string lowered(type);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  for (const auto& [known, extension] : kImageExtensions) {
    if (known == lowered) return extension;
  }
  return std::nullopt;
}

// Missing and empty contents both give an empty span. The span borrows from the record, so it must
// not be used after the contents are reset.
std::span<const std::uint8_t> bytes_of(const PickedEntry& record) {
  return record.contents ? std::span<const std::uint8_t>(*record.contents) : std::span<const std::uint8_t>();
}

void cut_to_limit(std::vector<PickedEntry>& list, std::uint32_t limit) {
  const std::size_t keep = std::max<std::uint32_t>(limit, 1);
  // The check matters because resize would pad a shorter list with blank entries.
  if (list.size() > keep) list.resize(keep);
}

// HEIF-family containers: an "ftyp" box first, whose major and compatible
// brands say the coding. AV1 brands make an AVIF, any other HEIF brand a
// HEIC.
std::optional<std::string_view> sniff_heif(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes hold the box size, "ftyp", the major brand and the minor version, so the fixed
  // reads below stay inside the buffer.
  if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return std::nullopt;
  const std::uint32_t box = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  // The box size comes from the file, so it is held between 16 and the bytes at hand: a box of 24
  // in a 20-byte buffer ends at 20, and the brands at 8 and 16 are read.
  const std::size_t end = std::min<std::size_t>(box < 16 ? 16 : box, bytes.size());
  constexpr std::array<std::string_view, 2> kAv1{"avif", "avis"};
  constexpr std::array<std::string_view, 8> kHeif{"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
  bool heif = false;
  // The major brand at 8, then the minor version, then compatible brands.
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + at), 4);
    // An AV1 brand decides at once, while a HEIF brand is only noted, since a later one may be
    // AV1: "mif1" followed by "avif" is an AVIF.
    if (std::find(kAv1.begin(), kAv1.end(), brand) != kAv1.end()) return "image/avif";
    if (std::find(kHeif.begin(), kHeif.end(), brand) != kHeif.end()) heif = true;
  }
  if (heif) return "image/heic";
  return std::nullopt;
}

}  // namespace

std::uint64_t effective_limit(std::optional<std::uint64_t> max_size) {
  return max_size && *max_size < kSizeCeiling ? *max_size : kSizeCeiling;
}

std::string_view last_piece(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::optional<std::string_view> sniff_type(std::span<const std::uint8_t> bytes) {
  if (std::optional<std::string_view> type = image::sniff_image_type(bytes)) return type;
  return sniff_heif(bytes);
}

std::vector<PickedEntry> finish_results(const Request& request, std::vector<PickedEntry> list) {
  if (const auto* files = std::get_if<executor::FilePickerOptions>(&request)) {
    return finish_files(files->limit, files->max_size, std::move(list));
  }
  return finish_images(std::get<executor::ImagePickerOptions>(request).limit, std::move(list));
}

std::vector<PickedEntry> finish_files(std::uint32_t limit, std::optional<std::uint64_t> max_size,
                                      std::vector<PickedEntry> list) {
  cut_to_limit(list, limit);
  const std::uint64_t cap = effective_limit(max_size);
  for (PickedEntry& record : list) {
    // An entry that arrives marked keeps its reported size; counting its absent bytes would turn
    // that into 0.
    if (!record.over_limit) {
      record.size = bytes_of(record).size();
      if (record.size > cap) {
        // Logged before the name is shortened below, so the warning shows the name as it was
        // picked.
        QEL_WARN(kLogTarget, fmt::runtime(kNotRead), record.name, cap);
        record.over_limit = true;
        record.contents.reset();
      }
    }
    const std::string_view base = last_piece(record.name);
    // The view points into record.name, so a new string is built from it before the assignment
    // replaces that name.
    record.name = base.empty() ? std::string(kFileName) : std::string(base);
    if (record.mime.empty()) {
      std::optional<std::string_view> type = sniff_type(bytes_of(record));
      if (!type) type = mime::image_type_for_name(record.name);
      if (!type) type = mime::for_picked_name(record.name);
      record.mime = std::string(type.value_or(mime::kOctetStream));
    }
  }
  return list;
}

std::vector<PickedEntry> finish_images(std::uint32_t limit, std::vector<PickedEntry> list) {
  cut_to_limit(list, limit);
  for (PickedEntry& record : list) finish_image(record);
  return list;
}

void finish_image(PickedEntry& record) {
  const std::span<const std::uint8_t> bytes = bytes_of(record);
  if (record.mime.empty()) {
    std::optional<std::string_view> type = sniff_type(bytes);
    if (!type) type = mime::image_type_for_name(record.name);
    record.mime = std::string(type.value_or(mime::kOctetStream));
  }
  // One missing side replaces both, so width and height come from the same source; bytes that
  // cannot be probed give 0 by 0.
  if (record.width < 1 || record.height < 1) {
    const std::optional<image::SniffedImage> probed = image::sniff_image(bytes);
    record.width = probed ? static_cast<std::int32_t>(probed->width) : 0;
    record.height = probed ? probed->height : 0;
  }
  const std::string base(last_piece(record.name));
  const std::optional<std::string_view> extension = extension_for_image_type(record.mime);
  if (!extension) {
    record.name = base.empty() ? std::string(kFileName) : base;
    return;
  }
  // A name that already fits the type keeps its spelling: "photo.JPEG" is not rewritten to
  // "photo.jpg".
  if (mime::image_type_for_name(base) == std::optional<std::string_view>(record.mime)) {
    record.name = base;
    return;
  }
  // The stem drops an extension that is an image one, or any of at most
  // four characters; a longer unknown "extension" is part of the name.
  std::string_view stem = base;
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos) {
    const std::string_view after = std::string_view(base).substr(dot + 1);
    // With image/jpeg, "archive.tar.gz" loses "gz" and becomes "archive.tar.jpg", while
    // "my.photograph" keeps its ten-letter ending and becomes "my.photograph.jpg".
    if (mime::image_type_for_name(base) || after.size() <= 4) stem = std::string_view(base).substr(0, dot);
  }
  record.name = std::string(stem.empty() ? kImageStem : stem) + "." + std::string(*extension);
}

}  // namespace qel_core::services::picker
