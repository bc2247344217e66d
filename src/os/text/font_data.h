// Inside os/text: the shared data behind faces and fonts.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "os/draw/glyph_run.h"
#include "os/ref.h"
#include "os/text/text_values.h"
#include "os/text/types.h"

namespace os::text {
class FontFace;
}

namespace os::text::detail {

// One face of a font file, opened once; immutable afterwards, so every
// thread shapes with it (the shaping engine's own font functions keep no
// per-call state in the font).
struct FaceData {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scaled to design units
  FontMetrics metrics;
  bool color = false;
  bool fake = false;
  uint32_t index = 0;
  // What drawing opens: the file, or the bytes of a font from memory.
  os::draw::FontFileSource file;

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData();
};

// Opens face `index` of a font blob (the blob's count is taken over); none
// when the bytes hold no such face. `path` or `memory` say where the bytes
// are, for drawing.
std::shared_ptr<const FaceData> open_face(hb_blob_t* blob, uint32_t index, const std::string& path,
                                          std::shared_ptr<const std::vector<uint8_t>> memory);
// The fixed-advance face: every character has a glyph of advance 0.5 em;
// ascent 0.8 em, descent 0.2 em, 1000 units per em.
std::shared_ptr<const FaceData> fake_face();

inline constexpr uint16_t kFakeUnitsPerEm = 1000;

// One font of a collection: where it comes from, its description, and its
// faces (one per simulation, made on first use).
struct FontSource {
  std::u16string family;
  FontWeight weight = FontWeight::normal;
  FontStyle style = FontStyle::normal;
  FontStretch stretch = FontStretch::normal;
  std::string path;                      // a file, or
  std::shared_ptr<const FaceData> data;  // already open
  uint32_t index = 0;

  std::mutex mutex;
  std::array<FontFace*, 4> faces{};  // counted; released with the source
  ~FontSource();

  // The face's data, opened on first use; none when the file cannot be read.
  std::shared_ptr<const FaceData> open();
  Ref<FontFace> face(FontSimulations simulations);
};

// The description and family names of a face from its own tables: name
// ID 16, then 1 (platform 3, then 1 and 0; English first); weight and
// width from OS/2; italic from OS/2 or the style name.
struct FaceDescription {
  std::u16string family;
  std::u16string win32_family;
  FontWeight weight = FontWeight::normal;
  FontStyle style = FontStyle::normal;
  FontStretch stretch = FontStretch::normal;
};
FaceDescription describe_face(const FaceData& data);

}  // namespace os::text::detail
