/*
 * Parses a toast document with libxml2 and answers its launch text, or an error that says why the
 * document was refused. The text is turned from UTF-16 to UTF-8, parsed, and then tested for a DTD
 * and for its root element, in that order. The library's functions are reached through a table
 * obtained at run time, which is why the deleters carry a pointer to it.
 */
#include "os/notify/toast_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "os/codec/xml_library.h"
#include "os/notify/notify_values.h"
#include "os/utf.h"

namespace os::notify {
namespace {

using os::codec::XmlLibrary;
using os::codec::xml_library;

struct ParserContextFree {
  const XmlLibrary* xml;
  void operator()(xmlParserCtxt* c) const { xml->free_parser(c); }
};
struct DocumentFree {
  const XmlLibrary* xml;
  void operator()(xmlDoc* d) const { xml->free_doc(d); }
};
struct XmlTextFree {
  const XmlLibrary* xml;
  void operator()(xmlChar* t) const { (*xml->free_text)(t); }
};

std::unexpected<Error> invalid_document(std::string_view description) {
  return hr_error(kToastDocumentInvalid, utf16_lossy(description));
}

// The parser's own words for its first error, with where it happened (a
// parser goes on after an error and would report what followed from it).
struct FirstParserError {
  bool seen = false;
  std::string text;
};

void keep_first_parser_error(void* data, xmlError* error) {
  // The parser passes its own context as `data`; `_private` leads from there to the record that
  // check_toast_document put in place before parsing.
  auto* first = static_cast<FirstParserError*>(static_cast<xmlParserCtxt*>(data)->_private);
  if (first->seen || error == nullptr) return;
  first->seen = true;
  std::string message = error->message != nullptr ? error->message : "the document could not be parsed";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // libxml2 keeps the column in `int2`.
  first->text = fmt::format("{} (line {}, column {})", message, error->line, error->int2);
}

}  // namespace

HrResult<ToastDocument> check_toast_document(std::u16string_view xml) {
  std::string unavailable;
  const XmlLibrary* lib = xml_library(&unavailable);
  if (!lib) return hr_error(E_FAIL, utf16_lossy(unavailable));
  // Strict, so that a lone surrogate is refused here instead of being replaced and shown.
  const auto text = utf8_strict(xml);
  if (!text) return invalid_document("the document is not valid UTF-16");
  // read_memory takes the size as an int, so this test must come before the cast below.
  if (text->size() > static_cast<size_t>(INT_MAX)) return invalid_document("the document is too large");
  std::unique_ptr<xmlParserCtxt, ParserContextFree> context(lib->new_parser(), ParserContextFree{lib});
  if (!context) return hr_error(E_OUTOFMEMORY);
  FirstParserError first;
  context->_private = &first;
  context->sax->serror = keep_first_parser_error;
  // UTF-8 whatever the declaration says (the text came as UTF-16); no
  // network, no entity substitution, no DTD loading, no error printing.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocumentFree> doc(
      lib->read_memory(context.get(), text->data(), static_cast<int>(text->size()), nullptr, "UTF-8", kOptions),
      DocumentFree{lib});
  if (!doc || !context->wellFormed) return invalid_document(first.seen ? first.text : "the document could not be parsed");
  // Any DOCTYPE leaves a subset in the tree, even one that only names an external file, so this
  // catches both forms.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) return invalid_document("DTD is prohibited");
  const xmlNode* root = lib->root_element(doc.get());
  // A root in a namespace is refused even when its local name is toast. The message then shows
  // why: "t:toast" with a prefix, "toast of urn:x" with a default namespace.
  if (root == nullptr || root->ns != nullptr || lib->compare(root->name, BAD_CAST "toast") != 0) {
    std::string name = root != nullptr ? reinterpret_cast<const char*>(root->name) : "";
    if (root != nullptr && root->ns != nullptr) {
      name = root->ns->prefix != nullptr ? fmt::format("{}:{}", reinterpret_cast<const char*>(root->ns->prefix), name)
                                         : fmt::format("{} of {}", name, reinterpret_cast<const char*>(root->ns->href));
    }
    return invalid_document(fmt::format("the root element is <{}>, not <toast>", name));
  }
  ToastDocument document;
  // The attribute's text is a copy that must be freed. Null means there is no such attribute, and
  // launch stays empty, just as for launch="".
  std::unique_ptr<xmlChar, XmlTextFree> launch(lib->attribute(root, BAD_CAST "launch"), XmlTextFree{lib});
  if (launch) document.launch = utf16_lossy(reinterpret_cast<const char*>(launch.get()));
  return document;
}

}  // namespace os::notify
