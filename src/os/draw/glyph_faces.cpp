/*
 * Opens FreeType faces for glyph runs, keeps them per thread and reads glyph outlines and advances
 * from them. A face's FontFileSource goes through open_face into a FaceHolder, which ends up
 * either behind a cairo font face or directly in the outline cache. The two caches are separate,
 * so glyph_run_outline and simple_glyphs don't load glyphs into a face cairo is using. Threads
 * share the FreeType library, its mutex and the key counter.
 */
#include "os/draw/glyph_faces.h"

#include <cairo-ft.h>
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "os/draw/geometry.h"

namespace os::draw {
namespace detail {
namespace {

// Faces one drawing thread keeps open; the least recently used goes first.
constexpr size_t kGlyphFaceCacheSize = 64;

struct FreeTypeLibrary {
  std::mutex mutex;
  FT_Library library = nullptr;
};

FreeTypeLibrary& freetype() {
  // Never destroyed: cairo may release a font face (and so its FreeType
  // face) during static destruction.
  static FreeTypeLibrary* lib = [] {
    auto* l = new FreeTypeLibrary;
    // A failed start is remembered as a null library and not retried; open_face then returns null
    // for each font.
    if (FT_Init_FreeType(&l->library) != 0) l->library = nullptr;
    return l;
  }();
  return *lib;
}

// A FreeType face and the font bytes it reads from.
struct FaceHolder {
  FT_Face face = nullptr;
  // FreeType reads a memory face straight from the caller's bytes, so these two owners must
  // outlive the face. They do: the destructor body frees the face before the members are released.
  std::shared_ptr<const std::vector<uint8_t>> data;
  std::shared_ptr<const void> mapped_owner;
  ~FaceHolder() {
    if (!face) return;
    // The mutex is not recursive, so a holder with an open face must not be destroyed by code that
    // already holds it.
    std::lock_guard lock(freetype().mutex);
    FT_Done_Face(face);
  }
};

std::unique_ptr<FaceHolder> open_face(const FontFileSource& source) {
  FreeTypeLibrary& ft = freetype();
  auto holder = std::make_unique<FaceHolder>();
  holder->data = source.data;
  std::span<const uint8_t> bytes;
  // Bytes in memory win over mapped bytes, and those over the path. A source with `data` set stays
  // on the memory route even if the vector is empty.
  if (source.data) {
    bytes = *source.data;
  } else if (!source.mapped.empty()) {
    bytes = source.mapped;
    holder->mapped_owner = source.mapped_owner;
  }
  std::lock_guard lock(ft.mutex);
  if (!ft.library) return nullptr;
  const FT_Long index = static_cast<FT_Long>(source.face_index);
  const FT_Error error =
      source.data || !bytes.empty() ? FT_New_Memory_Face(ft.library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &holder->face)
                     : FT_New_Face(ft.library, source.path.c_str(), index, &holder->face);
  if (error != 0) {
    holder->face = nullptr;
    return nullptr;
  }
  return holder;
}

// Cairo tells user data apart by the key's address; its contents don't matter.
const cairo_user_data_key_t kFaceHolderKey{};

void destroy_face_holder(void* p) { delete static_cast<FaceHolder*>(p); }

// Least-recently-used entries of some kind of opened face.
template <class Value, class Close>
class FaceCache {
 public:
  explicit FaceCache(Close close) : close_(close) {}
  ~FaceCache() {
    for (Entry& e : entries_) close_(e.value);
  }

  // Returns a borrowed value: the cache may close it once 64 other fonts have been used on this
  // thread. A failed open is not stored, so the next call tries again, and nothing is evicted for
  // it.
  template <class Open>
  Value get(const GlyphFace& face, Open&& open) {
    const FontFileSource& source = face.font_file();
    // Advancing on each call gives entries distinct times, so the oldest is unambiguous.
    ++clock_;
    for (Entry& e : entries_) {
      if (e.key == source.key) {
        e.last_use = clock_;
        return e.value;
      }
    }
    Value opened = open(source);
    if (!opened) return opened;
    if (entries_.size() >= kGlyphFaceCacheSize) {
      auto oldest = std::ranges::min_element(entries_, {}, &Entry::last_use);
      close_(oldest->value);
      entries_.erase(oldest);
    }
    entries_.push_back(Entry{source.key, opened, clock_});
    return opened;
  }

 private:
  struct Entry {
    uint64_t key;
    Value value;
    uint64_t last_use;
  };
  Close close_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

cairo_font_face_t* open_cairo_face(const FontFileSource& source) {
  std::unique_ptr<FaceHolder> holder = open_face(source);
  if (!holder) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(holder->face, FT_LOAD_NO_HINTING | FT_LOAD_COLOR);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  // From here the cairo face is to own the holder, and destroy_face_holder deletes it with the
  // last reference.
  FaceHolder* raw = holder.release();
  if (cairo_font_face_set_user_data(face, &kFaceHolderKey, raw, destroy_face_holder) != CAIRO_STATUS_SUCCESS) {
    // Cairo did not take the holder, so it is deleted by hand, after the cairo face that refers to
    // its FreeType face.
    cairo_font_face_destroy(face);
    delete raw;
    return nullptr;
  }
  return face;
}

// Drops only the cache's reference; the FreeType face stays open while cairo still holds the font
// face.
void close_cairo_face(cairo_font_face_t* face) { cairo_font_face_destroy(face); }
void close_holder(FaceHolder* holder) { delete holder; }

}  // namespace

cairo_font_face_t* cairo_face_for(const GlyphFace& face) {
  thread_local FaceCache<cairo_font_face_t*, void (*)(cairo_font_face_t*)> cache(close_cairo_face);
  return cache.get(face, open_cairo_face);
}

FT_Face freetype_face_of(cairo_font_face_t* face) {
  auto* holder = static_cast<FaceHolder*>(cairo_font_face_get_user_data(face, &kFaceHolderKey));
  return holder ? holder->face : nullptr;
}

FT_Face outline_face_for(const GlyphFace& face) {
  thread_local FaceCache<FaceHolder*, void (*)(FaceHolder*)> cache(close_holder);
  FaceHolder* holder = cache.get(face, [](const FontFileSource& source) { return open_face(source).release(); });
  return holder ? holder->face : nullptr;
}

}  // namespace detail

namespace {
std::atomic<uint64_t> g_next_face_key{1};
}  // namespace

// Counting starts at 1, so the default key 0 is not handed out first. Relaxed order is enough
// because only uniqueness matters.
uint64_t new_glyph_face_key() { return g_next_face_key.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Outline callbacks: font units to the run's space, figures into the sink.
struct OutlineContext {
  GeometrySink* sink;
  double scale;
  Matrix3x2 place;  // font units, y up, to the run's y-down space
  bool open = false;
  // Scales and flips y before applying `place`. At em size 16 with 2048 units per em, (1024, 512)
  // becomes (8, -4) and is then placed.
  PointF at(const FT_Vector* v) const {
    return place.transform_point({static_cast<float>(v->x * scale), static_cast<float>(-v->y * scale)});
  }
};

// FreeType announces where a contour starts but not where it ends, so a new start closes the
// previous figure. Returning 0 lets the decomposition go on.
int outline_move(const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineContext*>(user);
  if (c->open) c->sink->end_figure(FigureEnd::closed);
  c->sink->begin_figure(c->at(to), FigureBegin::filled);
  c->open = true;
  return 0;
}

int outline_line(const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineContext*>(user);
  c->sink->add_line(c->at(to));
  return 0;
}

int outline_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineContext*>(user);
  c->sink->add_quadratic_bezier({c->at(control), c->at(to)});
  return 0;
}

int outline_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineContext*>(user);
  c->sink->add_bezier({c->at(c1), c->at(c2), c->at(to)});
  return 0;
}

}  // namespace

HrResult<void> glyph_run_outline(const GlyphRun& run, GeometrySink& sink) {
  if (!run.face) return hr_error(E_INVALIDARG);
  const FontFileSource& file = run.face->font_file();
  if (file.path.empty() && !file.data) return {};
  FT_Face face = detail::outline_face_for(*run.face);
  if (!face) return hr_error(E_FAIL);
  if (!is_finite(run.em_size) || face->units_per_EM == 0) return hr_error(E_INVALIDARG);
  // Set before the first figure, and after the checks, so a failed call leaves the sink untouched.
  sink.set_fill_mode(FillMode::winding);
  static const FT_Outline_Funcs funcs{outline_move, outline_line, outline_conic, outline_cubic, 0, 0};
  OutlineContext context{&sink, static_cast<double>(run.em_size) / face->units_per_EM, {}};
  const bool rtl = (run.bidi_level & 1) != 0;
  double pen = 0;
  for (size_t i = 0; i < run.glyph_indices.size(); ++i) {
    const double advance = i < run.advances.size() ? run.advances[i] : 0.0;
    const GlyphOffset offset = i < run.offsets.size() ? run.offsets[i] : GlyphOffset{};
    // With advances 10 and 6, left-to-right glyphs start at 0 and 10, right-to-left ones at -10
    // and -16. An offset of 2 on the first gives 2 or -12.
    const double x = rtl ? -pen - advance - offset.advance_offset : pen + offset.advance_offset;
    // Moved before loading, so a glyph that is skipped still takes up its space.
    pen += advance;
    if (FT_Load_Glyph(face, run.glyph_indices[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) {
      continue;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // The turn sends (1, 0) to (0, -1), which is up in y-down space. It comes before the
    // translation so that the glyph pivots on its own origin.
    const Matrix3x2 turn = run.sideways ? Matrix3x2{0, -1, 1, 0, 0, 0} : Matrix3x2{};
    context.place = turn.then(Matrix3x2::translation(static_cast<float>(x), -offset.ascender_offset));
    context.open = false;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &context);
    // No further move follows the last contour, so it is closed here.
    if (context.open) sink.end_figure(FigureEnd::closed);
  }
  return {};
}

namespace testing {

SimpleGlyphs simple_glyphs(const GlyphFace& face, std::u32string_view text, float em_size) {
  SimpleGlyphs out;
  FT_Face ft = detail::outline_face_for(face);
  if (!ft) return out;
  const double scale = em_size / ft->units_per_EM;
  for (char32_t c : text) {
    // A character the font lacks maps to glyph 0 and still gets an entry, keeping both vectors in
    // step with the text.
    const FT_UInt glyph = FT_Get_Char_Index(ft, c);
    FT_Fixed advance = 0;
    FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE, &advance);
    out.glyph_indices.push_back(static_cast<uint16_t>(glyph));
    out.advances.push_back(static_cast<float>(advance * scale));
  }
  return out;
}

}  // namespace testing

}  // namespace os::draw
