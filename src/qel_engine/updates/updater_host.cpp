#include "qel_engine/updates/updater_host.h"

#include <variant>

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_engine/request_host.h"
#include "qel_engine/updates/choice.h"
#include "qel_package/package/verify.h"

namespace qel_engine::updates {

std::optional<std::vector<uint8_t>> UpdaterHost::read_updater_config() const {
  if (config_) return *config_;
  if (!assets_) return std::nullopt;
  engine_event::AssetLoad loaded = assets_->load(kUpdaterConfigAsset);
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&loaded)) return std::move(*bytes);
  return std::nullopt;
}

std::optional<qel_core::element::RunningPackage> UpdaterHost::running_package() const {
  if (!package_) return std::nullopt;
  return qel_core::element::RunningPackage{package_->version, package_->build};
}

std::expected<std::pair<std::string, uint64_t>, std::string> check_package(
    const std::filesystem::path& package, const std::filesystem::path& updates_dir, std::string_view app_id,
    const std::vector<std::string>& root_texts, uint64_t running_build) {
  std::vector<qel_package::trust::PublicKey> roots;
  for (const std::string& text : root_texts) {
    auto key = qel_package::trust::parse_public_key(text);
    if (!key) return std::unexpected(fmt::format(kBadRoot, key.error().to_string()));
    roots.push_back(std::move(*key));
  }
  if (roots.empty()) return std::unexpected(kNoRoots);
  auto store = qel_package::trust::read_trust_store(std::move(roots), updates_dir.string());
  if (!store) return std::unexpected(store.error().to_string());
  auto bytes = os::files::read_file(package.string());
  if (!bytes) return std::unexpected(fmt::format("{}: {}", package.string(), bytes.error().message));
  auto verified = qel_package::package::verify_package(
      qel_package::package::trust_of(*store),
      std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!verified) return std::unexpected(verified.error().to_string());
  const qel_package::package::App& app = verified->app;
  if (app.id != app_id) return std::unexpected(fmt::format(kOtherApp, app.id, app_id));
  if (app.build <= running_build) return std::unexpected(fmt::format(kNotNewer, app.build, running_build));
  return std::pair{app.version, app.build};
}

}  // namespace qel_engine::updates
