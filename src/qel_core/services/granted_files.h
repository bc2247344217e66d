// The files the user handed the application by dropping or pasting them:
// a per-runtime list of (normalised path, canonical path) records, kept in
// the runtime's service registry, that the file-system checks may consult
// beside the manifest's roots.
//
// Granting a URI list examines each URI in order: it must be a `file:` URL
// naming a local path; the path is normalised lexically ("." dropped, ".."
// taking the component before it) and canonicalised on disk (links
// resolved), and a path that does not exist, or that names a bare root, is
// skipped without a message. A new record replaces an earlier one of the
// same normalised path by moving to the end; only the newest
// kMaxGrantedFiles records are kept. Engine thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace qel_core::element {
struct ServiceRegistry;
}

namespace qel_core::services {

inline constexpr std::size_t kMaxGrantedFiles = 4096;

struct GrantedFile {
  std::string normalised;
  std::string canonical;
  friend bool operator==(const GrantedFile&, const GrantedFile&) = default;
};

struct GrantedFiles {
  std::vector<GrantedFile> records;  // oldest first
};

// The registry's list, made empty on first use.
GrantedFiles& granted_files(element::ServiceRegistry& registry);

// Grants what the URIs name, in order (rules above).
void grant_file_uris(GrantedFiles& list, std::span<const std::string> uris);

}  // namespace qel_core::services
