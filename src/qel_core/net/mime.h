// MIME types by file extension, for answers made from files and for the
// files a drop or a paste names.
#pragma once

#include <string_view>

namespace qel_core::mime {

// By the extension after the last dot of the last path segment (ASCII
// case-insensitive); "application/octet-stream" when there is none, it is
// empty or unknown, or the name is "..".
std::string_view type_for_path(std::string_view path);

}  // namespace qel_core::mime
