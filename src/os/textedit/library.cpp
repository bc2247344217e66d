// The text services library and the fonts given to the services.
#include <hb.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "os/textedit/impl.h"

namespace os::textedit {
namespace {

// Answers which parts of the library are available, and keeps the fonts programs add from memory.
// add_memory_font checks the data, stores its own copy, drops the built collection and raises the
// generation; memory_font_collection builds a new collection from the stored files when next
// asked. Both work under the one mutex, while the generation is read without it, which gives users
// a cheap way to notice that a format they made is out of date.
struct MemoryFonts {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> files;    // guarded by mutex
  Ref<text::FontCollection> collection;       // made again after an addition
  uint64_t last_handle = 0;                   // guarded by mutex
};

MemoryFonts& memory_fonts() {
  static MemoryFonts fonts;
  return fonts;
}

std::atomic<uint64_t> g_memory_font_generation{0};

}  // namespace

// Only a missing library is an error; a missing export leaves its member of the result unset, for
// the caller to check.
HrResult<Library> load_library() {
  if (!os::testing::available(kFeatureLibrary)) return hr_error(hresult_from_win32(ERROR_MOD_NOT_FOUND));
  Library library;
  library.create_text_services = os::testing::available(kFeatureCreateExport);
  if (os::testing::available(kFeatureInterfaceIdExports)) {
    library.iid_text_services2 = IID_ITextServices2;
    library.iid_text_host = IID_ITextHost;
    library.iid_text_host2 = IID_ITextHost2;
  }
  return library;
}

namespace {

// The number of faces of font data: 0 when no face of it can be opened.
uint32_t usable_faces(std::span<const uint8_t> font_file) {
  auto factory = text::Factory::shared();
  if (!factory) return 0;
  auto builder = (*factory)->create_font_set_builder();
  if (!builder || !(*builder)->add_font_file(font_file)) return 0;
  // The blob borrows font_file's bytes without copying, so it must be destroyed before the span's
  // owner lets go. Counting reads only what the header declares, which is why add_font_file has to
  // accept the data first.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font_file.data()),
                                   static_cast<unsigned>(font_file.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  const unsigned count = hb_face_count(blob);
  hb_blob_destroy(blob);
  return count;
}

}  // namespace

MemoryFont add_memory_font(std::span<const uint8_t> font_file) {
  if (os::testing::take_fault(kFaultAddMemoryFont, {})) return {};
  // HarfBuzz takes the length as an unsigned int, so a larger size would be cut short.
  if (font_file.size() > UINT32_MAX) return {};
  const uint32_t faces = usable_faces(font_file);
  if (faces == 0) return {};
  MemoryFonts& fonts = memory_fonts();
  std::lock_guard lock(fonts.mutex);
  fonts.files.emplace_back(font_file.begin(), font_file.end());
  // Holders of the old collection keep it alive through their own references.
  fonts.collection.reset();
  g_memory_font_generation.fetch_add(1, std::memory_order_release);
  // Incremented before use, so the first handle is 1.
  return {++fonts.last_handle, faces};
}

uint64_t memory_font_generation() { return g_memory_font_generation.load(std::memory_order_acquire); }

Ref<text::FontCollection> memory_font_collection() {
  MemoryFonts& fonts = memory_fonts();
  std::lock_guard lock(fonts.mutex);
  // Returns the cached collection, or null when no font was added.
  if (fonts.collection || fonts.files.empty()) return fonts.collection;
  auto factory = text::Factory::shared();
  if (!factory) return nullptr;
  auto builder = (*factory)->create_font_set_builder();
  if (!builder) return nullptr;
  // A file without a usable face adds nothing; the others still count.
  for (const std::vector<uint8_t>& file : fonts.files) (void)(*builder)->add_font_file(file);
  // After a failed build the collection stays null, so the next call tries again.
  if (auto built = (*builder)->build()) fonts.collection = *built;
  return fonts.collection;
}

}  // namespace os::textedit
