#include "os/audio/sndfile_library.h"

#include "qel_util/shared_library.h"

namespace os::audio::detail {
namespace {

namespace sl = qel_util::shared_library;

constexpr char kSndfileSoname[] = "libsndfile.so.1";
constexpr char kVorbisSoname[] = "libvorbis.so.0";

#define QEL_SNDFILE_BIND(table, name) sl::bind_symbol(handle, kSndfileSoname, "", #name, table.name, out.error)
#define QEL_VORBIS_BIND(table, name) sl::bind_symbol(handle, kVorbisSoname, "", #name, table.name, out.error)

}  // namespace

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

}  // namespace os::audio::detail
