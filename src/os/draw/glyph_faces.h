// Inside os/draw: the FreeType faces behind glyph runs, opened per drawing
// thread (one FreeType library for the process; creating and freeing faces
// is serialised on it).
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "os/draw/glyph_run.h"

namespace os::draw::detail {

// The cairo font face for a glyph face on this thread, or null when its
// font cannot be opened. At most 64 are kept, the least recently used
// closed first.
cairo_font_face_t* cairo_face_for(const GlyphFace& face);
// The FreeType face under a cairo face from cairo_face_for.
FT_Face freetype_face_of(cairo_font_face_t* face);
// A FreeType face of this thread for reading outlines, apart from the
// rasteriser's (whose size and transform the rasteriser keeps as it set
// them); null when the font cannot be opened.
FT_Face outline_face_for(const GlyphFace& face);

}  // namespace os::draw::detail
