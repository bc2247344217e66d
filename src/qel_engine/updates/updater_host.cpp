#include "qel_engine/updates/updater_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_engine/paths.h"
#include "qel_engine/request_host.h"
#include "qel_engine/updates/choice.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/folder_lock.h"
#include "qel_engine/updates/package_feed.h"
#include "qel_package/package/verify.h"
#include "qel_package/trust/revocations.h"
#include "qel_util/log.h"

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

// The partly downloaded package file, opened beneath the updates folder
// (a planted link in its place is refused, never followed): written at the
// offsets the download names, so that an answer that starts over (offset
// 0) replaces what an earlier attempt left. Only a regular file with no
// other name is resumed: anything else in its place (a folder, a link, a
// pipe or device, a second name of some other file) is removed as itself
// and the download starts over in a new file, so that it neither stays
// blocked for good nor writes into another file's bytes.
class PartFile {
 public:
  std::optional<std::string> open(const os::files::Dir& updates, const std::string& name) {
    path_ = (fs::path(updates.path()) / name).string();
    for (const int fresh : {0, O_EXCL}) {
      auto fd = os::files::open_file_beneath(updates, name, O_RDWR | O_CREAT | O_NONBLOCK | fresh, 0600);
      if (fd) {
        struct stat info{};
        if (::fstat(fd->get(), &info) != 0) return fmt::format("cannot read {}: {}", path_, system_text(errno));
        if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
          fd_ = std::move(*fd);
          size_ = static_cast<uint64_t>(info.st_size);
          return std::nullopt;
        }
        if (fresh) return fmt::format("cannot write {}: not a file", path_);
      } else if (fresh || !os::files::exists_beneath(updates, name)) {
        return fmt::format("cannot write {}: {}", path_, fd.error().message);
      }
      // Removed as itself: a link is never followed, a second name leaves
      // the file's other names as they are.
      if (auto removed = os::files::remove_entry_beneath(updates, name); !removed) {
        return fmt::format("cannot remove {}: {}", path_, removed.error().message);
      }
    }
    return fmt::format("cannot write {}: not a file", path_);
  }
  uint64_t size() const { return size_; }

  std::optional<std::string> write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > size_) return fmt::format("the download skipped from byte {} to byte {}", size_, offset);
    if (offset < size_) {
      // An answer from an earlier offset replaces the rest of the file.
      if (::ftruncate(fd_.get(), static_cast<off_t>(offset)) != 0) return write_error();
      size_ = offset;
    }
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return write_error();
      }
      done += static_cast<size_t>(n);
    }
    size_ = offset + bytes.size();
    return std::nullopt;
  }
  // Flushes the bytes to the disk and closes the file.
  std::optional<std::string> finish() {
    const bool flushed = ::fsync(fd_.get()) == 0;
    const int saved = errno;
    fd_.reset();
    if (!flushed) return fmt::format("cannot write {}: {}", path_, system_text(saved));
    return std::nullopt;
  }

 private:
  std::string write_error() const { return fmt::format("cannot write {}: {}", path_, system_text(errno)); }

  std::string path_;
  os::UniqueFd fd_;
  uint64_t size_ = 0;
};

// Removes the partial files of other builds that earlier downloads left.
void remove_other_parts(const os::files::Dir& updates, const std::string& keep) {
  auto entries = os::files::read_dir_beneath(updates, "");
  if (!entries) return;
  for (const os::files::DirEntry& entry : *entries) {
    if (entry.name != keep && entry.name.starts_with("next-") && entry.name.ends_with(".qelpkg.part")) {
      (void)os::files::remove_file_beneath(updates, entry.name);
    }
  }
}

// The roots as keys: the first that does not parse ends the check.
std::expected<std::vector<qel_package::trust::PublicKey>, std::string> root_keys(
    const std::vector<std::string>& root_texts) {
  std::vector<qel_package::trust::PublicKey> roots;
  for (const std::string& text : root_texts) {
    auto key = qel_package::trust::parse_public_key(text);
    if (!key) return std::unexpected(fmt::format(kBadRoot, key.error().to_string()));
    roots.push_back(std::move(*key));
  }
  if (roots.empty()) return std::unexpected(kNoRoots);
  return roots;
}

// Stores a revocation list that came with the feed when it verifies
// against the roots and its sequence is above the stored list's (a list
// that does not verify counts as none); a list that does not verify fails
// the check, an older one is logged and kept out.
std::optional<std::string> take_revocations(const qel_package::trust::Signed& list,
                                            const std::vector<std::string>& root_texts, const fs::path& folder) {
  auto roots = root_keys(root_texts);
  if (!roots) return "package feed: `revocations`: " + roots.error();
  auto offered = qel_package::trust::check_revocations(*roots, list);
  if (!offered) return "package feed: `revocations`: " + offered.error().to_string();
  // The store changes under the folder's change lock, so that another
  // runner's trial end does not lose this change or this one its.
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return fmt::format("package feed: `revocations`: cannot make {}: {}", folder.string(), made.message());
  auto updates = os::files::open_dir(folder.string());
  if (!updates) return "package feed: `revocations`: " + updates.error().message;
  auto lock = FolderLock::open(*updates);
  if (!lock) return "package feed: `revocations`: " + lock.error();
  if (auto held = (*lock)->hold_changes(); !held) return "package feed: `revocations`: " + held.error();
  ChangeHold hold(**lock);
  std::lock_guard store_change(qel_package::trust::store_change_lock());
  auto store = qel_package::trust::read_trust_store(std::move(*roots), folder.string());
  if (!store) return "package feed: `revocations`: " + store.error().to_string();
  if (auto stored = qel_package::trust::verified_revocations(store->roots, store->revocations)) {
    if (offered->body.sequence <= stored->body.sequence) {
      if (offered->body.sequence < stored->body.sequence) {
        QEL_WARN(kLogTarget, kOlderRevocations,
                 qel_package::PackageError::stale_revocations(offered->body.sequence, stored->body.sequence).to_string());
      }
      return std::nullopt;
    }
  }
  store->revocations = list;
  if (auto saved = qel_package::trust::write_trust_store(*store); !saved) {
    return "package feed: `revocations`: " + saved.error().to_string();
  }
  QEL_INFO(kLogTarget, kStoredRevocations, offered->body.sequence);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> UpdaterHost::read_updater_config() const {
  if (config_) return *config_;
  if (!assets_) return std::nullopt;
  engine_event::AssetLoad loaded = assets_->load(kUpdaterConfigAsset);
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&loaded)) return std::move(*bytes);
  return std::nullopt;
}

bool UpdaterHost::packages_configured() const {
  std::call_once(packages_read_, [this] {
    std::optional<std::vector<uint8_t>> bytes = read_updater_config();
    if (!bytes) return;
    auto config = parse_config(*bytes);
    packages_configured_ = config && config->packages.has_value();
  });
  return packages_configured_;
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
      setup_.stall, setup_.feed_pace);
  if (failure) return failed_check("package feed: " + *failure);
  auto entry = parse_feed(document);
  if (!entry) return failed_check(std::move(entry.error()));
  if (entry->revocations && !setup_.appdata.empty()) {
    const fs::path folder = setup_.appdata / paths::app_folder_name(config->id) / kUpdatesFolder;
    if (auto refused = take_revocations(*entry->revocations, config->packages->roots, folder)) {
      return failed_check(std::move(*refused));
    }
  }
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
  const uint64_t largest = std::min(kLargestPackageDownload, config->packages->max_size.value_or(UINT64_MAX));
  offer_ = Offer{package, std::move(package_url), config->id, allow_http, config->packages->roots,
                 config->build.value_or(1), running, largest};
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
  const fs::path folder = setup_.appdata / paths::app_folder_name(offer->app_id) / kUpdatesFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("cannot make {}: {}", folder.string(), error.message()));
  auto opened = os::files::open_dir(folder.string());
  if (!opened) return fail(fmt::format("cannot open {}: {}", folder.string(), opened.error().message));
  const os::files::Dir& updates = *opened;
  const std::string part = fmt::format("next-{}.qelpkg.part", offer->package.build);
  remove_other_parts(updates, part);
  // A download that cannot become the next package leaves nothing behind.
  const auto refuse = [&](std::string text) {
    (void)os::files::remove_file_beneath(updates, part);
    return fail(std::move(text));
  };

  PartFile file;
  if (auto refused = file.open(updates, part)) return fail(std::move(*refused));
  const uint64_t resume = file.size();
  std::optional<uint64_t> known_total = offer->package.size;
  // The most the download may hold: the feed's size, else the answer's
  // length, and never more than the largest package.
  const auto limit = [&](std::optional<uint64_t> announced) -> std::pair<uint64_t, const char*> {
    if (offer->package.size && *offer->package.size <= offer->largest) return {*offer->package.size, kByTheFeed};
    if (announced && *announced <= offer->largest) return {*announced, kByTheAnswer};
    return {offer->largest, kByTheLargest};
  };
  // The deadline for the whole: the package's bytes at the least average
  // rate. All of them, not what a part left: a server that ignores the
  // range sends the file again from its start. Without the feed's size,
  // the most the download may hold until the answer announces its length,
  // and then what that length allows.
  Pace pace = setup_.package_pace;
  const std::chrono::seconds deadline = deadline_for(limit(std::nullopt).first, setup_.package_deadline);
  pace.deadline = pace.deadline ? std::min(*pace.deadline, deadline) : deadline;
  pace.by_length = setup_.package_deadline;
  bool too_large = false;
  auto failure = download(
      setup_.send, offer->url, resume,
      [&](uint64_t offset, std::span<const uint8_t> piece, std::optional<uint64_t> total) {
        const auto [most, why] = limit(total);
        if ((total && *total > most) || offset + piece.size() > most) {
          too_large = true;
          return std::optional<std::string>(fmt::format(kTooLarge, most, why));
        }
        if (auto refused = file.write(offset, piece)) return refused;
        if (total) known_total = total;
        if (progress) progress({file.size(), known_total});
        return std::optional<std::string>();
      },
      setup_.stall, pace);
  if (too_large) return refuse(std::move(*failure));
  // A transfer that broke off keeps its part, for the next attempt to
  // resume.
  if (failure) return fail(std::move(*failure));
  if (auto flushed = file.finish()) return refuse(std::move(*flushed));
  if (offer->package.size && file.size() != *offer->package.size) {
    return refuse(fmt::format("the package has {} bytes; the feed named {}", file.size(), *offer->package.size));
  }
  // The check the next start makes: a file that would be refused there
  // (cut short, damaged, not signed for the app, not newer) never lands.
  auto roots = root_keys(offer->roots);
  if (!roots) return refuse(kPackageRefused + roots.error());
  auto store = qel_package::trust::read_trust_store(std::move(*roots), folder.string());
  if (!store) return refuse(kPackageRefused + store.error().to_string());
  const Shipped shipped{offer->app_id, offer->shipped_build, store->roots};
  const uint64_t floor =
      std::max(new_package_floor(updates, *store, offer->app_id), offer->running_build);
  if (auto accepted = accept_package(updates, part, *store, shipped, floor); !accepted) {
    return refuse(kPackageRefused + accepted.error().text);
  }
  if (auto moved = os::files::rename_beneath(updates, part, updates, kNextPackage); !moved) {
    return refuse(fmt::format("cannot move the package to {}: {}", (folder / kNextPackage).string(),
                              moved.error().message));
  }
  // The file's bytes were flushed before the move; the move itself is.
  (void)os::files::sync_dir_beneath(updates, "");
  return {};
}

std::optional<qel_core::element::RunningPackage> UpdaterHost::running_package() const {
  if (!package_) return std::nullopt;
  return qel_core::element::RunningPackage{package_->version, package_->build};
}

std::expected<std::pair<std::string, uint64_t>, std::string> check_package(
    const std::filesystem::path& package, const std::filesystem::path& updates_dir, std::string_view app_id,
    const std::vector<std::string>& root_texts, uint64_t running_build) {
  auto roots = root_keys(root_texts);
  if (!roots) return std::unexpected(std::move(roots.error()));
  auto store = qel_package::trust::read_trust_store(std::move(*roots), updates_dir.string());
  if (!store) return std::unexpected(store.error().to_string());
  const fs::path folder = package.has_parent_path() ? package.parent_path() : fs::path(".");
  auto opened = os::files::open_dir(folder.string());
  if (!opened) return std::unexpected(fmt::format("{}: {}", package.string(), opened.error().message));
  const Shipped shipped{std::string(app_id), running_build, store->roots};
  auto accepted = accept_package(*opened, package.filename().string(), *store, shipped);
  if (!accepted) return std::unexpected(std::move(accepted.error().text));
  return std::pair{accepted->verified.app.version, accepted->verified.app.build};
}

}  // namespace qel_engine::updates
