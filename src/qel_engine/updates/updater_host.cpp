#include "qel_engine/updates/updater_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_engine/paths.h"
#include "qel_engine/request_host.h"
#include "qel_engine/updates/choice.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/package_feed.h"
#include "qel_package/package/verify.h"

namespace qel_engine::updates {

namespace element = qel_core::element;
namespace fs = std::filesystem;

namespace {

element::PackageCheck failed_check(std::string text) {
  element::PackageCheck check;
  check.status = element::PackageCheck::Status::Failed;
  check.error = std::move(text);
  return check;
}

std::string system_text(int errno_value) { return std::error_code(errno_value, std::generic_category()).message(); }

// The partly downloaded package file: written at the offsets the download
// names, so that an answer that starts over (offset 0) replaces what an
// earlier attempt left.
class PartFile {
 public:
  ~PartFile() {
    if (file_) std::fclose(file_);
  }
  std::optional<std::string> open(const fs::path& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "r+b");
    if (!file_ && errno == ENOENT) file_ = std::fopen(path.c_str(), "w+b");
    if (!file_) return fmt::format("cannot write {}: {}", path.string(), system_text(errno));
    if (std::fseek(file_, 0, SEEK_END) != 0) return fmt::format("cannot read {}: {}", path.string(), system_text(errno));
    size_ = static_cast<uint64_t>(std::ftell(file_));
    return std::nullopt;
  }
  uint64_t size() const { return size_; }

  std::optional<std::string> write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > size_) return fmt::format("the download skipped from byte {} to byte {}", size_, offset);
    if (offset < size_) {
      // An answer from an earlier offset replaces the rest of the file.
      if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), static_cast<off_t>(offset)) != 0) {
        return write_error();
      }
      size_ = offset;
    }
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return write_error();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return write_error();
    size_ = offset + bytes.size();
    return std::nullopt;
  }
  // Flushes the bytes to the disk and closes the file.
  std::optional<std::string> finish() {
    const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    const int saved = errno;
    std::fclose(std::exchange(file_, nullptr));
    if (!flushed) return fmt::format("cannot write {}: {}", path_.string(), system_text(saved));
    return std::nullopt;
  }

 private:
  std::string write_error() const { return fmt::format("cannot write {}: {}", path_.string(), system_text(errno)); }

  fs::path path_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

// Removes the partial files of other builds that earlier downloads left.
void remove_other_parts(const fs::path& folder, const fs::path& keep) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() != keep && name.starts_with("next-") && name.ends_with(".qelpkg.part")) {
      fs::remove(entry.path(), error);
    }
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> UpdaterHost::read_updater_config() const {
  if (config_) return *config_;
  if (!assets_) return std::nullopt;
  engine_event::AssetLoad loaded = assets_->load(kUpdaterConfigAsset);
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&loaded)) return std::move(*bytes);
  return std::nullopt;
}

element::PackageCheck UpdaterHost::check_package_feed(std::optional<std::string> url) const {
  std::optional<std::vector<uint8_t>> bytes = read_updater_config();
  if (!bytes) return {};
  auto config = parse_config(*bytes);
  if (!config || !config->packages) return {element::PackageCheck::Status::NoPackageUpdates, std::nullopt, {}};
  const bool allow_http = config->packages->allow_http;
  const std::optional<std::string> feed = url ? url : config->url;
  if (!feed) return failed_check(std::string(kNoFeedAddress));
  if (auto refused = check_package_url(*feed, allow_http)) return failed_check(std::move(*refused));

  std::vector<uint8_t> document;
  auto failure = download(
      setup_.send, *feed, 0,
      [&](uint64_t offset, std::span<const uint8_t> piece, std::optional<uint64_t>) -> std::optional<std::string> {
        if (offset == 0) document.clear();
        if (document.size() + piece.size() > kMaxFeedBytes) return std::string(kFeedTooLarge);
        document.insert(document.end(), piece.begin(), piece.end());
        return std::nullopt;
      },
      setup_.stall);
  if (failure) return failed_check("package feed: " + *failure);
  auto entry = parse_feed(document);
  if (!entry) return failed_check(std::move(entry.error()));
  std::string package_url = resolve_reference(entry->url, *feed);
  if (auto refused = check_package_url(package_url, allow_http)) return failed_check("package feed: `url`: " + *refused);

  const std::optional<element::RunningPackage> running_package = this->running_package();
  const uint64_t running = running_package ? running_package->build : config->build.value_or(1);
  element::PackageCheck check{element::PackageCheck::Status::Checked, std::nullopt, {}};
  std::lock_guard<std::mutex> hold(lock_);
  if (entry->build <= running) {
    offer_.reset();
    return check;
  }
  element::OfferedPackage package{entry->version, entry->build, entry->notes, entry->size};
  offer_ = Offer{package, std::move(package_url), config->id, allow_http};
  check.offer = std::move(package);
  return check;
}

std::expected<void, element::PackageDownloadError> UpdaterHost::download_package(
    const element::ProgressSink& progress) const {
  std::optional<Offer> offer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!offer_) return std::unexpected(element::PackageDownloadError{true, {}});
    if (downloading_) return std::unexpected(element::PackageDownloadError{false, std::string(kDownloadRunning)});
    offer = offer_;
    downloading_ = true;
  }
  struct Running {
    const UpdaterHost& host;
    ~Running() {
      std::lock_guard<std::mutex> hold(host.lock_);
      host.downloading_ = false;
    }
  } running{*this};
  auto fail = [](std::string text) { return std::unexpected(element::PackageDownloadError{false, std::move(text)}); };

  if (setup_.appdata.empty()) return fail(std::string(kNoUpdatesFolder));
  const fs::path folder = setup_.appdata / paths::app_folder_name(offer->app_id) / "updates";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("cannot make {}: {}", folder.string(), error.message()));
  const fs::path part = folder / fmt::format("next-{}.qelpkg.part", offer->package.build);
  remove_other_parts(folder, part);

  PartFile file;
  if (auto opened = file.open(part)) return fail(std::move(*opened));
  const uint64_t resume = file.size();
  std::optional<uint64_t> known_total = offer->package.size;
  auto failure = download(
      setup_.send, offer->url, resume,
      [&](uint64_t offset, std::span<const uint8_t> piece, std::optional<uint64_t> total) {
        if (auto refused = file.write(offset, piece)) return refused;
        if (total) known_total = total;
        if (progress) progress({file.size(), known_total});
        return std::optional<std::string>();
      },
      setup_.stall);
  if (failure) return fail(std::move(*failure));
  if (auto flushed = file.finish()) return fail(std::move(*flushed));
  if (offer->package.size && file.size() != *offer->package.size) {
    fs::remove(part, error);
    return fail(fmt::format("the package has {} bytes; the feed named {}", file.size(), *offer->package.size));
  }
  fs::rename(part, folder / kNextPackage, error);
  if (error) return fail(fmt::format("cannot move the package to {}: {}", (folder / kNextPackage).string(), error.message()));
  return {};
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
