/*
 * Loads libxml2 on the first call, fills one table with its functions and prepares the parser.
 * Later calls return the result of that first attempt.
 */
#include "os/codec/xml_library.h"

#include "qel_util/shared_library.h"

namespace os::codec {

namespace sl = qel_util::shared_library;

const XmlLibrary* xml_library(std::string* error) {
  static constexpr char kSoname[] = "libxml2.so.2";
  // A function-local static is initialised once even when several threads call at the same time,
  // so the setup below needs no lock. A failed load is kept as well and not tried again.
  static const sl::Loaded<XmlLibrary> loaded = sl::open<XmlLibrary>(kSoname, [](void* handle, sl::Loaded<XmlLibrary>& out) {
    XmlLibrary& t = out.table;
    decltype(&xmlInitParser) init_parser = nullptr;
    unsigned int* max_depth = nullptr;
    sl::bind_symbol(handle, kSoname, "xml", "InitParser", init_parser, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "ParserMaxDepth", max_depth, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "NewParserCtxt", t.new_parser, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "CreatePushParserCtxt", t.new_push_parser, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "FreeParserCtxt", t.free_parser, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "CtxtReadMemory", t.read_memory, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "CtxtUseOptions", t.use_options, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "ParseChunk", t.parse_chunk, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "FreeDoc", t.free_doc, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "DocGetRootElement", t.root_element, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "GetNoNsProp", t.attribute, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "GetDocEntity", t.doc_entity, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "Strcmp", t.compare, out.error);
    sl::bind_symbol(handle, kSoname, "xml", "Free", t.free_text, out.error);
    // With a symbol missing, `init_parser` or `max_depth` may still be null, so neither may be
    // used.
    if (!out.error.empty()) return;
    init_parser();
    // The limit is only ever raised: 256 becomes 2048, while a larger value stays.
    if (*max_depth < kXmlParserMaxDepth) *max_depth = kXmlParserMaxDepth;
  });
  return sl::table_of(loaded, error);
}

}  // namespace os::codec
