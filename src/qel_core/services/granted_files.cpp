#include "qel_core/services/granted_files.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "qel_core/element/value_host.h"
#include "qel_core/image/loader.h"

namespace qel_core::services {

namespace {

namespace fs = std::filesystem;

std::optional<GrantedFile> record_for(const std::string& uri) {
  const std::optional<std::string> local = image::file_url_to_path(uri);
  if (!local) return std::nullopt;
  const fs::path normalised = fs::path(*local).lexically_normal();
  std::error_code error;
  const fs::path canonical = fs::canonical(normalised, error);
  if (error) return std::nullopt;
  // A bare root names no file the user could have handed over.
  if (!canonical.has_filename() || canonical.parent_path() == canonical) return std::nullopt;
  return GrantedFile{normalised.string(), canonical.string()};
}

}  // namespace

GrantedFiles& granted_files(element::ServiceRegistry& registry) { return *access::dropped_files_of(registry); }

void grant_file_uris(GrantedFiles& list, std::span<const std::string> uris) {
  for (const std::string& uri : uris) {
    std::optional<GrantedFile> record = record_for(uri);
    if (!record) continue;
    std::erase_if(list.records, [&](const GrantedFile& r) { return r.normalised == record->normalised; });
    list.records.push_back(std::move(*record));
  }
  if (list.records.size() > kMaxGrantedFiles) {
    list.records.erase(list.records.begin(),
                       list.records.begin() + static_cast<std::ptrdiff_t>(list.records.size() - kMaxGrantedFiles));
  }
}

}  // namespace qel_core::services
