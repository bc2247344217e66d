// The payloads of the view commands Notification (code 68, for node 1) and
// WebViewRequest (code 77, for a web view's node): the platform's
// notification service and a web view's downloads, read on the UI thread.
// The numeric ids are the keys under which the core waits for the answer:
// `onNotification` on node 1 names the permission or show request it
// answers, a web view's download reply the request it confirms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qel_core::records {

// A notification as the script shows it: its id and title (neither empty,
// the script's service refuses them), the body, whether it shows without a
// sound, and a sound the application ships as an asset.
struct Notification {
  std::string id;
  std::string title;
  std::string body;
  bool silent = false;
  std::optional<std::string> sound;
  friend bool operator==(const Notification&, const Notification&) = default;
};

struct NotificationRequest {
  // Report the permission state, or with `ask` ask the person for it when
  // it is still undecided.
  struct Permission {
    std::uint32_t id = 0;
    bool ask = false;
    friend bool operator==(const Permission&, const Permission&) = default;
  };
  struct Show {
    std::uint32_t id = 0;
    Notification notification;
    friend bool operator==(const Show&, const Show&) = default;
  };
  // Withdraw the notification with this id.
  struct Close {
    std::string id;
    friend bool operator==(const Close&, const Close&) = default;
  };
  struct CloseAll {
    friend bool operator==(const CloseAll&, const CloseAll&) = default;
  };
  // Start reporting presses of the application's notifications.
  struct Listen {
    friend bool operator==(const Listen&, const Listen&) = default;
  };
  struct SetBadge {
    std::uint32_t count = 0;
    friend bool operator==(const SetBadge&, const SetBadge&) = default;
  };

  using Operation = std::variant<Permission, Show, Close, CloseAll, Listen, SetBadge>;
  Operation operation;
  friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

struct WebViewRequest {
  // Hand the download with this id its staging file, which the web view
  // writes; stop the download with this id.
  struct StartDownload {
    std::string id;
    std::string staging;
    friend bool operator==(const StartDownload&, const StartDownload&) = default;
  };
  struct CancelDownload {
    std::string id;
    friend bool operator==(const CancelDownload&, const CancelDownload&) = default;
  };

  using Operation = std::variant<StartDownload, CancelDownload>;
  std::uint64_t id = 0;  // the request id the web view's reply names
  Operation operation;
  friend bool operator==(const WebViewRequest&, const WebViewRequest&) = default;
};

}  // namespace qel_core::records
