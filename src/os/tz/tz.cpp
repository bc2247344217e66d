#include "os/tz/tz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <unicode/uvernum.h>

#include "os/env/env.h"
#include "os/icu/icu.h"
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

// The zone list lives in ICU's i18n library, which nothing on a process's
// start needs: it is opened on first use, its function typed by this
// module's handles (an enumeration that the common library's functions
// walk). The name carries ICU's version suffix
// ("ucal_openTimeZones_72"), as the headers' renaming spells it.
#define QEL_TZ_TEXT(x) #x
#define QEL_TZ_NAME(x) QEL_TZ_TEXT(x)
constexpr char kI18nSoname[] = "libicui18n.so." QEL_TZ_NAME(U_ICU_VERSION_MAJOR_NUM);

struct ZoneList {
  os::icu::Enumeration* (*open_zones)(os::icu::ErrorCode* status) = nullptr;
};

// The loaded function; none when the library or the function is missing.
const ZoneList* zone_list() {
  static const sl::Loaded<ZoneList> loaded =
      sl::open<ZoneList>(kI18nSoname, [](void* handle, sl::Loaded<ZoneList>& out) {
        sl::bind_symbol(handle, kI18nSoname, "", "ucal_openTimeZones_" QEL_TZ_NAME(U_ICU_VERSION_MAJOR_NUM),
                        out.table.open_zones, out.error);
      });
  return sl::table_of(loaded, nullptr);
}
#undef QEL_TZ_NAME
#undef QEL_TZ_TEXT

bool zone_functions_on() { return os::testing::available(kFeatureTimeZoneFunctions); }

// The zone mappings read ICU's zone data with the common library's resource
// bundle functions, as ICU's own zone functions do: the zone names and links
// ("zoneinfo64"), the canonical ids and their aliases ("keyTypeData") and
// the Windows zone table ("windowsZones"). The start asks for the host's
// zone and its Windows key name, and this keeps the i18n library (its code
// and its relocations) out of it.
struct BundleClose {
  void operator()(os::icu::ResourceBundle* b) const { os::icu::res_close(b); }
};
using Bundle = std::unique_ptr<os::icu::ResourceBundle, BundleClose>;

// The longest zone id and Windows key name the data is searched for.
constexpr size_t kKeyCapacity = 128;

// Whether a unit is one of ICU's invariant characters, the ones its data's
// keys are spelt in.
bool invariant(char16_t unit) {
  if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')) return true;
  return std::u16string_view(u" \"%&'()*+,-./:;<=>?_").find(unit) != std::u16string_view::npos;
}

// The data's key of a Windows key name: the name in invariant characters,
// any other one ending the key (ICU's conversion makes it a NUL).
std::string data_key(std::u16string_view name) {
  std::array<char, kKeyCapacity + 1> key{};
  os::icu::chars_of_units(name.data(), key.data(), static_cast<int32_t>(std::min(name.size(), kKeyCapacity)));
  return std::string(key.data());
}

// The data's key of a zone id: the id with "/" after the first character as
// ":". None for an id past the capacity or with a character that no zone
// id has (a non-invariant one).
std::optional<std::string> zone_key(std::u16string_view id) {
  if (id.size() > kKeyCapacity || !std::ranges::all_of(id, invariant)) return std::nullopt;
  std::string out(id.begin(), id.end());
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i] == '/') out[i] = ':';
  }
  return out;
}

std::u16string_view units_of(const char16_t* text, int32_t length) {
  return text && length > 0 ? std::u16string_view(text, static_cast<size_t>(length)) : std::u16string_view();
}

// The index of `id` in the sorted zone names, by the same halving search as
// ICU's, which gives up when the middle stops moving; none when not found.
std::optional<int32_t> name_index(os::icu::ResourceBundle* names, std::u16string_view id) {
  int32_t start = 0;
  int32_t limit = os::icu::res_size(names);
  int32_t last_mid = INT32_MAX;
  if (limit < 1) return std::nullopt;
  for (;;) {
    const int32_t mid = (start + limit) / 2;
    if (mid == last_mid) return std::nullopt;
    last_mid = mid;
    os::icu::ErrorCode status = os::icu::kZeroError;
    int32_t length = 0;
    const char16_t* name = os::icu::res_string_by_index(names, mid, &length, &status);
    if (os::icu::failed(status)) return std::nullopt;
    const int order = id.compare(units_of(name, length));
    if (order == 0) return mid;
    (order < 0 ? limit : start) = mid;
  }
}

// Whether the zone names hold `id`.
bool zone_name_known(std::u16string_view id) {
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle zoneinfo(os::icu::res_open_direct(nullptr, "zoneinfo64", &status));
  Bundle names(os::icu::res_by_key(zoneinfo.get(), "Names", nullptr, &status));
  return os::icu::succeeded(status) && name_index(names.get(), id).has_value();
}

// The id a zone name stands for: the name itself, or the target of a link;
// none for a name the zone data lacks.
std::optional<std::u16string> dereference_link(std::u16string_view id) {
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle zoneinfo(os::icu::res_open_direct(nullptr, "zoneinfo64", &status));
  Bundle names(os::icu::res_by_key(zoneinfo.get(), "Names", nullptr, &status));
  if (os::icu::failed(status)) return std::nullopt;
  const std::optional<int32_t> index = name_index(names.get(), id);
  if (!index) return std::nullopt;
  int32_t length = 0;
  const char16_t* name = os::icu::res_string_by_index(names.get(), *index, &length, &status);
  if (os::icu::failed(status)) return std::nullopt;
  std::u16string result(units_of(name, length));
  Bundle zones(os::icu::res_by_key(zoneinfo.get(), "Zones", nullptr, &status));
  Bundle zone(os::icu::res_by_index(zones.get(), *index, nullptr, &status));
  if (os::icu::succeeded(status) && os::icu::res_type(zone.get()) == os::icu::kResourceInt) {
    const int32_t target = os::icu::res_int(zone.get(), &status);
    const char16_t* linked = os::icu::res_string_by_index(names.get(), target, &length, &status);
    if (os::icu::succeeded(status)) result.assign(units_of(linked, length));
  }
  return result;
}

// The canonical id of a zone id the zone data knows (a canonical one, an
// alias of one, or a link to one); none for any other id, "Etc/Unknown"
// included (a canonical id, but no zone's).
std::optional<std::u16string> canonical_id(std::u16string_view id) {
  if (id == u"Etc/Unknown") return std::nullopt;
  std::optional<std::string> key = zone_key(id);
  if (!key) return std::nullopt;
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle types(os::icu::res_open_direct(nullptr, "keyTypeData", &status));
  if (os::icu::failed(status)) return std::nullopt;
  {
    os::icu::ErrorCode map_status = os::icu::kZeroError;
    Bundle map(os::icu::res_by_key(types.get(), "typeMap", nullptr, &map_status));
    Bundle zones(os::icu::res_by_key(map.get(), "timezone", nullptr, &map_status));
    Bundle entry(os::icu::res_by_key(zones.get(), key->c_str(), nullptr, &map_status));
    // A canonical id when the zone names hold it too.
    if (os::icu::succeeded(map_status) && zone_name_known(id)) return std::u16string(id);
  }
  os::icu::ErrorCode alias_status = os::icu::kZeroError;
  Bundle alias(os::icu::res_by_key(types.get(), "typeAlias", nullptr, &alias_status));
  Bundle aliases(os::icu::res_by_key(alias.get(), "timezone", nullptr, &alias_status));
  auto alias_of = [&](const std::string& name) -> std::optional<std::u16string> {
    os::icu::ErrorCode entry_status = os::icu::kZeroError;
    int32_t length = 0;
    const char16_t* target = os::icu::res_string_by_key(aliases.get(), name.c_str(), &length, &entry_status);
    if (os::icu::failed(alias_status) || os::icu::failed(entry_status)) return std::nullopt;
    return std::u16string(units_of(target, length));
  };
  if (auto canonical = alias_of(*key)) return canonical;
  std::optional<std::u16string> linked = dereference_link(id);
  if (!linked) return std::nullopt;
  if (std::optional<std::string> linked_key = zone_key(*linked)) {
    if (auto canonical = alias_of(*linked_key)) return canonical;
  }
  return linked;
}

// The zones most hosts run on, with their Windows key names and the zone
// each key stands for without a region, as ICU's zone data answers them:
// the host's zone and both mappings answer these from the table, so that a
// start on one of them reads none of the zone data.
// TimeZones.TheMappingsAnswerAsIcusZoneFunctionsForEveryZone holds every
// row to ICU's own zone functions.
struct KnownZone {
  std::string_view id;
  std::u16string_view windows_key;
  std::u16string_view key_zone;
};
constexpr KnownZone kKnownZones[] = {
    {"Etc/UTC", u"UTC", u"Etc/UTC"},
    {"UTC", u"UTC", u"Etc/UTC"},
    {"Etc/GMT", u"UTC", u"Etc/UTC"},
    {"GMT", u"UTC", u"Etc/UTC"},
    {"Etc/Universal", u"UTC", u"Etc/UTC"},
    {"Universal", u"UTC", u"Etc/UTC"},
    {"Etc/Zulu", u"UTC", u"Etc/UTC"},
    {"Zulu", u"UTC", u"Etc/UTC"},
    {"Europe/London", u"GMT Standard Time", u"Europe/London"},
    {"Europe/Dublin", u"GMT Standard Time", u"Europe/London"},
    {"Europe/Berlin", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Paris", u"Romance Standard Time", u"Europe/Paris"},
    {"Europe/Amsterdam", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Brussels", u"Romance Standard Time", u"Europe/Paris"},
    {"Europe/Vienna", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Zurich", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Madrid", u"Romance Standard Time", u"Europe/Paris"},
    {"Europe/Rome", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Stockholm", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Oslo", u"W. Europe Standard Time", u"Europe/Berlin"},
    {"Europe/Copenhagen", u"Romance Standard Time", u"Europe/Paris"},
    {"Europe/Helsinki", u"FLE Standard Time", u"Europe/Kiev"},
    {"Europe/Warsaw", u"Central European Standard Time", u"Europe/Warsaw"},
    {"Europe/Prague", u"Central Europe Standard Time", u"Europe/Budapest"},
    {"Europe/Budapest", u"Central Europe Standard Time", u"Europe/Budapest"},
    {"Europe/Athens", u"GTB Standard Time", u"Europe/Bucharest"},
    {"Europe/Bucharest", u"GTB Standard Time", u"Europe/Bucharest"},
    {"Europe/Kyiv", u"FLE Standard Time", u"Europe/Kiev"},
    {"Europe/Kiev", u"FLE Standard Time", u"Europe/Kiev"},
    {"Europe/Moscow", u"Russian Standard Time", u"Europe/Moscow"},
    {"Europe/Istanbul", u"Turkey Standard Time", u"Europe/Istanbul"},
    {"Europe/Lisbon", u"GMT Standard Time", u"Europe/London"},
    {"America/New_York", u"Eastern Standard Time", u"America/New_York"},
    {"America/Chicago", u"Central Standard Time", u"America/Chicago"},
    {"America/Denver", u"Mountain Standard Time", u"America/Denver"},
    {"America/Los_Angeles", u"Pacific Standard Time", u"America/Los_Angeles"},
    {"America/Phoenix", u"US Mountain Standard Time", u"America/Phoenix"},
    {"America/Anchorage", u"Alaskan Standard Time", u"America/Anchorage"},
    {"Pacific/Honolulu", u"Hawaiian Standard Time", u"Pacific/Honolulu"},
    {"America/Toronto", u"Eastern Standard Time", u"America/New_York"},
    {"America/Vancouver", u"Pacific Standard Time", u"America/Los_Angeles"},
    {"America/Sao_Paulo", u"E. South America Standard Time", u"America/Sao_Paulo"},
    {"America/Mexico_City", u"Central Standard Time (Mexico)", u"America/Mexico_City"},
    {"America/Bogota", u"SA Pacific Standard Time", u"America/Bogota"},
    {"America/Argentina/Buenos_Aires", u"Argentina Standard Time", u"America/Buenos_Aires"},
    {"Asia/Tokyo", u"Tokyo Standard Time", u"Asia/Tokyo"},
    {"Asia/Seoul", u"Korea Standard Time", u"Asia/Seoul"},
    {"Asia/Shanghai", u"China Standard Time", u"Asia/Shanghai"},
    {"Asia/Hong_Kong", u"China Standard Time", u"Asia/Shanghai"},
    {"Asia/Taipei", u"Taipei Standard Time", u"Asia/Taipei"},
    {"Asia/Singapore", u"Singapore Standard Time", u"Asia/Singapore"},
    {"Asia/Kolkata", u"India Standard Time", u"Asia/Calcutta"},
    {"Asia/Calcutta", u"India Standard Time", u"Asia/Calcutta"},
    {"Asia/Dubai", u"Arabian Standard Time", u"Asia/Dubai"},
    {"Asia/Jerusalem", u"Israel Standard Time", u"Asia/Jerusalem"},
    {"Asia/Bangkok", u"SE Asia Standard Time", u"Asia/Bangkok"},
    {"Asia/Jakarta", u"SE Asia Standard Time", u"Asia/Bangkok"},
    {"Asia/Manila", u"Singapore Standard Time", u"Asia/Singapore"},
    {"Australia/Sydney", u"AUS Eastern Standard Time", u"Australia/Sydney"},
    {"Australia/Melbourne", u"AUS Eastern Standard Time", u"Australia/Sydney"},
    {"Australia/Brisbane", u"E. Australia Standard Time", u"Australia/Brisbane"},
    {"Australia/Perth", u"W. Australia Standard Time", u"Australia/Perth"},
    {"Pacific/Auckland", u"New Zealand Standard Time", u"Pacific/Auckland"},
    {"Africa/Johannesburg", u"South Africa Standard Time", u"Africa/Johannesburg"},
    {"Africa/Cairo", u"Egypt Standard Time", u"Africa/Cairo"},
    {"Africa/Lagos", u"W. Central Africa Standard Time", u"Africa/Lagos"},
};

const KnownZone* known_zone(std::string_view id) {
  for (const KnownZone& row : kKnownZones) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

const KnownZone* known_zone_of_key(std::u16string_view key) {
  for (const KnownZone& row : kKnownZones) {
    if (row.windows_key == key) return &row;
  }
  return nullptr;
}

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

bool zone_known(std::string_view id) {
  if (known_zone(id)) return true;
  const auto units = ascii_units(id);
  return units && !units->empty() && canonical_id(*units).has_value();
}

// The Windows zone table: a table of key names, each a table of regions,
// each the space-separated ids of the region's zones.
Bundle windows_zone_table() {
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle zones(os::icu::res_open_direct(nullptr, "windowsZones", &status));
  Bundle table(os::icu::res_by_key(zones.get(), "mapTimezones", nullptr, &status));
  return os::icu::succeeded(status) ? std::move(table) : Bundle();
}

// The key name of the first Windows zone (in the table's order) one of
// whose regions lists the id's canonical id.
std::optional<std::u16string> windows_key_of(std::u16string_view id) {
  const std::optional<std::u16string> canonical = canonical_id(id);
  if (!canonical) return std::nullopt;
  Bundle table = windows_zone_table();
  if (!table) return std::nullopt;
  os::icu::ErrorCode status = os::icu::kZeroError;
  while (os::icu::res_has_next(table.get())) {
    Bundle zone(os::icu::res_next_resource(table.get(), nullptr, &status));
    if (os::icu::failed(status)) return std::nullopt;
    if (os::icu::res_type(zone.get()) != os::icu::kResourceTable) continue;
    while (os::icu::res_has_next(zone.get())) {
      Bundle region(os::icu::res_next_resource(zone.get(), nullptr, &status));
      if (os::icu::failed(status)) return std::nullopt;
      if (os::icu::res_type(region.get()) != os::icu::kResourceString) continue;
      int32_t length = 0;
      const char16_t* ids = os::icu::res_string(region.get(), &length, &status);
      if (os::icu::failed(status)) return std::nullopt;
      std::u16string_view rest = units_of(ids, length);
      for (;;) {
        const size_t space = rest.find(u' ');
        if (rest.substr(0, space) == *canonical) {
          const char* key = os::icu::res_key(zone.get());
          return key ? std::optional(std::u16string(key, key + std::strlen(key))) : std::nullopt;
        }
        if (space == std::u16string_view::npos) break;
        rest.remove_prefix(space + 1);
      }
    }
  }
  return std::nullopt;
}

// The first id listed for the key name's region, or for the world ("001")
// without a region or for a region the key lacks.
std::optional<std::u16string> id_for_windows_key(std::u16string_view key, const char* region) {
  if (key.empty() || key.size() >= kKeyCapacity) return std::nullopt;
  Bundle table = windows_zone_table();
  if (!table) return std::nullopt;
  const std::string name = data_key(key);
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle zone(os::icu::res_by_key(table.get(), name.c_str(), nullptr, &status));
  if (os::icu::failed(status)) return std::nullopt;
  if (region) {
    int32_t length = 0;
    const char16_t* ids = os::icu::res_string_by_key(zone.get(), region, &length, &status);
    if (os::icu::succeeded(status)) {
      const std::u16string_view all = units_of(ids, length);
      const std::u16string_view first = all.substr(0, all.find(u' '));
      if (first.empty()) return std::nullopt;
      return std::u16string(first);
    }
    status = os::icu::kZeroError;
  }
  int32_t length = 0;
  const char16_t* id = os::icu::res_string_by_key(zone.get(), "001", &length, &status);
  if (os::icu::failed(status) || length <= 0) return std::nullopt;
  return std::u16string(units_of(id, length));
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

}  // namespace

std::string host_zone() {
  if (!zone_functions_on()) return std::string(kUtc);
  const std::optional<Candidate> candidate = host_candidate();
  if (!candidate || !zone_known(candidate->id) || !is_regular_file(candidate->file)) return std::string(kUtc);
  return candidate->id;
}

std::optional<std::u16string> windows_key_name_for(std::string_view iana) {
  if (!zone_functions_on()) return std::nullopt;
  if (const KnownZone* known = known_zone(iana)) return std::u16string(known->windows_key);
  const auto units = ascii_units(iana);
  if (!units || units->empty()) return std::nullopt;
  return windows_key_of(*units);
}

std::optional<std::u16string> iana_for_windows_key(std::u16string_view key, std::optional<std::string_view> region) {
  if (key.empty() || !zone_functions_on()) return std::nullopt;
  if (!region) {
    if (const KnownZone* known = known_zone_of_key(key)) return std::u16string(known->key_zone);
  }
  std::string region_text;
  if (region) {
    if (!ascii_units(*region)) return std::nullopt;
    region_text = *region;
  }
  return id_for_windows_key(key, region ? region_text.c_str() : nullptr);
}

std::vector<std::string> available_zones() {
  std::vector<std::string> zones;
  const ZoneList* icu = zone_functions_on() ? zone_list() : nullptr;
  if (!icu) return zones;
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::Enumeration* ids = icu->open_zones(&status);
  if (os::icu::failed(status)) return zones;
  for (;;) {
    int32_t length = 0;
    const char* id = os::icu::enum_next(ids, &length, &status);
    if (os::icu::failed(status) || id == nullptr) break;
    zones.emplace_back(id, static_cast<size_t>(length));
  }
  os::icu::enum_close(ids);
  return zones;
}

void set_paths_for_testing(std::optional<Paths> paths) {
  std::lock_guard lock(g_paths_mutex);
  g_test_paths = std::move(paths);
}

}  // namespace os::tz
