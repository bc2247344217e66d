// The check of a toast document: well-formed XML (UTF-16 text, as callers
// hand it) whose root element is <toast>, without a document type
// declaration (the system's loader prohibits DTDs) and nothing fetched from
// outside. Anything else fails with kToastDocumentInvalid and the parser's
// description ("Opening and ending tag mismatch: text line 1 and toast
// (line 1, column 42)"). The parser (libxml2) is loaded by the first check;
// when it cannot be, every check fails with E_FAIL and the loader's reason.
#pragma once

#include <string>
#include <string_view>

#include "os/status.h"

namespace os::notify {

struct ToastDocument {
  // The root's launch attribute, its entities resolved; empty without one.
  std::u16string launch;
  friend bool operator==(const ToastDocument&, const ToastDocument&) = default;
};

HrResult<ToastDocument> check_toast_document(std::u16string_view xml);

}  // namespace os::notify
