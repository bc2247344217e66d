#include "os/tz/tz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uvernum.h>

#include "os/env/env.h"
#include "qel_util/shared_library.h"

namespace os::tz {
namespace {

namespace fs = std::filesystem;

std::mutex g_paths_mutex;
std::optional<Paths> g_test_paths;  // guarded by g_paths_mutex

Paths current_paths() {
  std::lock_guard lock(g_paths_mutex);
  return g_test_paths.value_or(Paths{});
}

namespace sl = qel_util::shared_library;

// The zone functions live in ICU's i18n library, which nothing on a
// process's start needs: it is opened on first use, with the declarations
// of its headers giving the functions' types. The names carry ICU's version
// suffix ("ucal_openTimeZones_72"), as the headers' renaming spells them.
#define QEL_TZ_TEXT(x) #x
#define QEL_TZ_NAME(x) QEL_TZ_TEXT(x)
constexpr char kI18nSoname[] = "libicui18n.so." QEL_TZ_NAME(U_ICU_VERSION_MAJOR_NUM);

struct ZoneFunctions {
  decltype(&ucal_getCanonicalTimeZoneID) canonical_id = nullptr;
  decltype(&ucal_getWindowsTimeZoneID) windows_id = nullptr;
  decltype(&ucal_getTimeZoneIDForWindowsID) id_for_windows_id = nullptr;
  decltype(&ucal_openTimeZones) open_zones = nullptr;
};

// The loaded functions; none when they are switched off or the library or
// one of them is missing, which answers alike.
const ZoneFunctions* zone_functions() {
  if (!os::testing::available(kFeatureTimeZoneFunctions)) return nullptr;
  static const sl::Loaded<ZoneFunctions> loaded =
      sl::open<ZoneFunctions>(kI18nSoname, [](void* handle, sl::Loaded<ZoneFunctions>& out) {
        ZoneFunctions& t = out.table;
        sl::bind_symbol(handle, kI18nSoname, "", QEL_TZ_NAME(ucal_getCanonicalTimeZoneID), t.canonical_id,
                        out.error);
        sl::bind_symbol(handle, kI18nSoname, "", QEL_TZ_NAME(ucal_getWindowsTimeZoneID), t.windows_id, out.error);
        sl::bind_symbol(handle, kI18nSoname, "", QEL_TZ_NAME(ucal_getTimeZoneIDForWindowsID), t.id_for_windows_id,
                        out.error);
        sl::bind_symbol(handle, kI18nSoname, "", QEL_TZ_NAME(ucal_openTimeZones), t.open_zones, out.error);
      });
  return sl::table_of(loaded, nullptr);
}
#undef QEL_TZ_NAME
#undef QEL_TZ_TEXT

// A zone id and the zoneinfo file it stands for.
struct Candidate {
  std::string id;
  std::string file;
};

// Zone ids are ASCII; anything else is no id ICU knows.
std::optional<std::u16string> ascii_units(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return std::nullopt;
    out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

bool icu_knows(const ZoneFunctions& icu, std::string_view id) {
  const auto units = ascii_units(id);
  if (!units || units->empty()) return false;
  std::array<UChar, 128> canonical{};
  UBool system_id = false;
  UErrorCode status = U_ZERO_ERROR;
  icu.canonical_id(units->data(), static_cast<int32_t>(units->size()), canonical.data(),
                   static_cast<int32_t>(canonical.size()), &system_id, &status);
  return U_SUCCESS(status) && system_id;
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The id that a path below a zoneinfo folder names: the part after the root,
// else after the last component called "zoneinfo". None for a path below
// neither.
std::optional<std::string> id_of_zoneinfo_path(const fs::path& path, const fs::path& root) {
  const fs::path normal = path.lexically_normal();
  fs::path tail;
  const fs::path relative = normal.lexically_relative(root.lexically_normal());
  if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
    tail = relative;
  } else {
    bool found = false;
    for (const fs::path& part : normal) {
      if (part == "zoneinfo") {
        found = true;
        tail.clear();
      } else if (found) {
        tail /= part;
      }
    }
    if (!found) return std::nullopt;
  }
  return tail.generic_string();
}

// A candidate from an id and the file it came from; the "posix/" and
// "right/" variant folders hold the same zones under the same ids. None for
// an empty id.
std::optional<Candidate> make_candidate(std::string id, std::string file) {
  for (std::string_view variant : {"posix/", "right/"}) {
    if (id.starts_with(variant)) id.erase(0, variant.size());
  }
  if (id.empty()) return std::nullopt;
  return Candidate{std::move(id), std::move(file)};
}

std::optional<Candidate> from_tz(std::string_view value, const Paths& paths) {
  if (value.starts_with(':')) value.remove_prefix(1);
  if (value.starts_with('/')) {
    auto id = id_of_zoneinfo_path(fs::path(value), paths.zoneinfo_root);
    if (!id) return std::nullopt;
    return make_candidate(std::move(*id), std::string(value));
  }
  return make_candidate(std::string(value), paths.zoneinfo_root + "/" + std::string(value));
}

std::optional<Candidate> from_localtime(const Paths& paths) {
  std::error_code error;
  const fs::path link(paths.localtime);
  fs::path target = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  if (target.is_relative()) target = link.parent_path() / target;
  auto id = id_of_zoneinfo_path(target, paths.zoneinfo_root);
  if (!id) return std::nullopt;
  return make_candidate(std::move(*id), target.lexically_normal().string());
}

std::optional<Candidate> from_timezone_file(const Paths& paths) {
  std::ifstream in(paths.timezone_file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = line.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
  return make_candidate(line, paths.zoneinfo_root + "/" + line);
}

std::optional<Candidate> host_candidate() {
  const Paths paths = current_paths();
  if (const auto tz = os::env::get_raw("TZ"); tz && !tz->empty()) return from_tz(*tz, paths);
  if (auto c = from_localtime(paths)) return c;
  return from_timezone_file(paths);
}

std::optional<std::u16string> units_result(const std::array<UChar, 128>& buffer, int32_t length,
                                           UErrorCode status) {
  if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(buffer.size())) return std::nullopt;
  return std::u16string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::string host_zone() {
  const ZoneFunctions* icu = zone_functions();
  if (!icu) return std::string(kUtc);
  const std::optional<Candidate> candidate = host_candidate();
  if (!candidate || !icu_knows(*icu, candidate->id) || !is_regular_file(candidate->file)) return std::string(kUtc);
  return candidate->id;
}

std::optional<std::u16string> windows_key_name_for(std::string_view iana) {
  const ZoneFunctions* icu = zone_functions();
  if (!icu) return std::nullopt;
  const auto units = ascii_units(iana);
  if (!units || units->empty()) return std::nullopt;
  std::array<UChar, 128> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu->windows_id(units->data(), static_cast<int32_t>(units->size()), buffer.data(),
                                         static_cast<int32_t>(buffer.size()), &status);
  return units_result(buffer, length, status);
}

std::optional<std::u16string> iana_for_windows_key(std::u16string_view key, std::optional<std::string_view> region) {
  const ZoneFunctions* icu = key.empty() ? nullptr : zone_functions();
  if (!icu) return std::nullopt;
  std::string region_text;
  if (region) {
    if (!ascii_units(*region)) return std::nullopt;
    region_text = *region;
  }
  std::array<UChar, 128> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu->id_for_windows_id(
      key.data(), static_cast<int32_t>(key.size()), region ? region_text.c_str() : nullptr, buffer.data(),
      static_cast<int32_t>(buffer.size()), &status);
  return units_result(buffer, length, status);
}

std::vector<std::string> available_zones() {
  std::vector<std::string> zones;
  const ZoneFunctions* icu = zone_functions();
  if (!icu) return zones;
  UErrorCode status = U_ZERO_ERROR;
  UEnumeration* ids = icu->open_zones(&status);
  if (U_FAILURE(status)) return zones;
  for (;;) {
    int32_t length = 0;
    const char* id = uenum_next(ids, &length, &status);
    if (U_FAILURE(status) || id == nullptr) break;
    zones.emplace_back(id, static_cast<size_t>(length));
  }
  uenum_close(ids);
  return zones;
}

void set_paths_for_testing(std::optional<Paths> paths) {
  std::lock_guard lock(g_paths_mutex);
  g_test_paths = std::move(paths);
}

}  // namespace os::tz
