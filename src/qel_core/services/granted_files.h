// Filling the list of dropped files (access/dropped_files.h) from the URIs
// a drop or paste hands over.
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

#include "qel_core/access/dropped_files.h"
#include "qel_core/element/value_host.h"

namespace qel_core::services {

inline constexpr std::size_t kMaxGrantedFiles = access::kMaxDroppedFiles;
using GrantedFile = access::DroppedFile;
using GrantedFiles = access::DroppedFiles;

// The registry's list, made empty on first use.
GrantedFiles& granted_files(element::ServiceRegistry& registry);

// Grants what the URIs name, in order (rules above).
void grant_file_uris(GrantedFiles& list, std::span<const std::string> uris);

}  // namespace qel_core::services
