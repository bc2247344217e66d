/*
 * Fills four tables of function pointers, one per codec library, at run time. Each accessor holds
 * its own static result, so the libraries load independently and one that is missing does not
 * spoil the others. The first call to an accessor opens its library and binds the symbols; later
 * calls go straight to table_of with the kept result.
 */
#include "os/audio/sndfile_library.h"

#include "qel_util/shared_library.h"

namespace os::audio::detail {
namespace {

namespace sl = qel_util::shared_library;

// The number at the end of a soname is the library's binary interface version, which has to agree
// with the headers that give the pointers their types.
constexpr char kSndfileSoname[] = "libsndfile.so.1";
constexpr char kVorbisSoname[] = "libvorbis.so.0";
constexpr char kVorbisFileSoname[] = "libvorbisfile.so.3";
constexpr char kMpegSoname[] = "libmpg123.so.0";

// These macros rely on variables called handle and out at the place of use. The field's name
// doubles as the symbol's, so the prefix is empty.
#define QEL_SNDFILE_BIND(table, name) sl::bind_symbol(handle, kSndfileSoname, "", #name, table.name, out.error)
#define QEL_VORBIS_BIND(table, name) sl::bind_symbol(handle, kVorbisSoname, "", #name, table.name, out.error)
#define QEL_VORBIS_FILE_BIND(table, name) sl::bind_symbol(handle, kVorbisFileSoname, "", #name, table.name, out.error)
// By the names the header gives the functions (mpg123_param is
// mpg123_param2 there), which libmpg123 exports.
#define QEL_MPEG_BIND(table, name, symbol) sl::bind_symbol(handle, kMpegSoname, "", symbol, table.name, out.error)

}  // namespace

// Initialisation of the static is thread-safe, so sounds may be decoded first on several threads
// at once. A failure is kept as well and is not retried.
const SndfileLibrary* sndfile_library(std::string* error) {
  static const sl::Loaded<SndfileLibrary> loaded =
      sl::open<SndfileLibrary>(kSndfileSoname, [](void* handle, sl::Loaded<SndfileLibrary>& out) {
        SndfileLibrary& t = out.table;
        QEL_SNDFILE_BIND(t, sf_open_virtual);
        QEL_SNDFILE_BIND(t, sf_readf_float);
        QEL_SNDFILE_BIND(t, sf_seek);
        QEL_SNDFILE_BIND(t, sf_close);
        QEL_SNDFILE_BIND(t, sf_strerror);
      });
  return sl::table_of(loaded, error);
}

// Covers just the set-up, parsing and clearing of Vorbis headers; decoding goes through the
// libvorbisfile table.
const VorbisLibrary* vorbis_library(std::string* error) {
  static const sl::Loaded<VorbisLibrary> loaded =
      sl::open<VorbisLibrary>(kVorbisSoname, [](void* handle, sl::Loaded<VorbisLibrary>& out) {
        VorbisLibrary& t = out.table;
        QEL_VORBIS_BIND(t, vorbis_info_init);
        QEL_VORBIS_BIND(t, vorbis_info_clear);
        QEL_VORBIS_BIND(t, vorbis_comment_init);
        QEL_VORBIS_BIND(t, vorbis_comment_clear);
        QEL_VORBIS_BIND(t, vorbis_synthesis_headerin);
      });
  return sl::table_of(loaded, error);
}

// A separate library from libvorbis, with its own soname, so it has its own handle and its own
// error.
const VorbisFileLibrary* vorbis_file_library(std::string* error) {
  static const sl::Loaded<VorbisFileLibrary> loaded =
      sl::open<VorbisFileLibrary>(kVorbisFileSoname, [](void* handle, sl::Loaded<VorbisFileLibrary>& out) {
        VorbisFileLibrary& t = out.table;
        QEL_VORBIS_FILE_BIND(t, ov_open_callbacks);
        QEL_VORBIS_FILE_BIND(t, ov_clear);
        QEL_VORBIS_FILE_BIND(t, ov_info);
        QEL_VORBIS_FILE_BIND(t, ov_pcm_total);
        QEL_VORBIS_FILE_BIND(t, ov_seekable);
        QEL_VORBIS_FILE_BIND(t, ov_read_float);
        QEL_VORBIS_FILE_BIND(t, ov_pcm_seek);
      });
  return sl::table_of(loaded, error);
}

// Symbols are spelled out here because a stringised field name would not follow the header's
// renaming macros.
const MpegLibrary* mpeg_library(std::string* error) {
  static const sl::Loaded<MpegLibrary> loaded =
      sl::open<MpegLibrary>(kMpegSoname, [](void* handle, sl::Loaded<MpegLibrary>& out) {
        MpegLibrary& t = out.table;
        QEL_MPEG_BIND(t, mpg123_new, "mpg123_new");
        QEL_MPEG_BIND(t, mpg123_delete, "mpg123_delete");
        // The header's macro renames the field in the struct and here alike, so they still match.
        // Stringising would give the unrenamed symbol, whose signature need not fit the pointer's
        // type.
        QEL_MPEG_BIND(t, mpg123_param, "mpg123_param2");
        QEL_MPEG_BIND(t, mpg123_format_none, "mpg123_format_none");
        QEL_MPEG_BIND(t, mpg123_format, "mpg123_format");
        QEL_MPEG_BIND(t, mpg123_replace_reader_handle, "mpg123_replace_reader_handle");
        QEL_MPEG_BIND(t, mpg123_open_handle, "mpg123_open_handle");
        QEL_MPEG_BIND(t, mpg123_getformat, "mpg123_getformat");
        QEL_MPEG_BIND(t, mpg123_read, "mpg123_read");
        QEL_MPEG_BIND(t, mpg123_length, "mpg123_length");
        QEL_MPEG_BIND(t, mpg123_seek, "mpg123_seek");
        QEL_MPEG_BIND(t, mpg123_strerror, "mpg123_strerror");
        QEL_MPEG_BIND(t, mpg123_plain_strerror, "mpg123_plain_strerror");
      });
  return sl::table_of(loaded, error);
}

}  // namespace os::audio::detail
