// The payload of the view command FileRequest (code 66, for node 1): a file
// dialog or a file operation the platform carries out on a worker thread
// of its own, answering `onFileRequest` on node 1 under the request's id
// with the chosen paths (dialogs) and, on failure, the system's message.
// Paths are absolute; the core refuses others before the command leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qel_core::records {

// One entry of a dialog's file-type list: its name and its extensions
// without the leading dot ("png").
struct FileTypeFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileTypeFilter&, const FileTypeFilter&) = default;
};

// What an open dialog chooses: Folders makes it choose folders (and show
// no file types); FilesAndFolders chooses files, as Files does.
enum class OpenDialogKind : std::uint8_t { Files = 0, Folders = 1, FilesAndFolders = 2 };

struct OpenDialogRequest {
  OpenDialogKind kind = OpenDialogKind::Files;
  bool multiple = false;
  std::vector<FileTypeFilter> filters;
  std::optional<std::string> title;
  std::optional<std::string> button_label;
  std::optional<std::string> directory;  // the folder shown first
  friend bool operator==(const OpenDialogRequest&, const OpenDialogRequest&) = default;
};

struct SaveDialogRequest {
  std::vector<FileTypeFilter> filters;
  std::optional<std::string> file_name;  // the name proposed
  std::optional<std::string> title;
  std::optional<std::string> button_label;
  std::optional<std::string> directory;
  friend bool operator==(const SaveDialogRequest&, const SaveDialogRequest&) = default;
};

// Opening a file with its associated program, showing it selected in its
// folder, and moving it (or a folder) to the Recycle Bin.
struct OpenPathRequest {
  std::string path;
  friend bool operator==(const OpenPathRequest&, const OpenPathRequest&) = default;
};
struct RevealPathRequest {
  std::string path;
  friend bool operator==(const RevealPathRequest&, const RevealPathRequest&) = default;
};
struct MoveToTrashRequest {
  std::string path;
  friend bool operator==(const MoveToTrashRequest&, const MoveToTrashRequest&) = default;
};

using FileAction =
    std::variant<OpenDialogRequest, SaveDialogRequest, OpenPathRequest, RevealPathRequest, MoveToTrashRequest>;

struct FileRequestCommand {
  std::uint32_t id = 0;  // returned unchanged with the answer
  FileAction action;
  friend bool operator==(const FileRequestCommand&, const FileRequestCommand&) = default;
};

}  // namespace qel_core::records
