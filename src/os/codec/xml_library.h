// libxml2, opened when the first XML document is read (a toast document,
// an SVG document's tree), so that a process that reads none maps none of
// its pages. The headers' declarations give the functions' types; the
// table is shared by every reader in the process.
#pragma once

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace os::codec {

struct XmlLibrary {
  decltype(&xmlNewParserCtxt) new_parser = nullptr;
  decltype(&xmlCreatePushParserCtxt) new_push_parser = nullptr;
  decltype(&xmlFreeParserCtxt) free_parser = nullptr;
  decltype(&xmlCtxtReadMemory) read_memory = nullptr;
  decltype(&xmlCtxtUseOptions) use_options = nullptr;
  decltype(&xmlParseChunk) parse_chunk = nullptr;
  decltype(&xmlFreeDoc) free_doc = nullptr;
  decltype(&xmlDocGetRootElement) root_element = nullptr;
  decltype(&xmlGetNoNsProp) attribute = nullptr;
  decltype(&xmlGetDocEntity) doc_entity = nullptr;
  decltype(&xmlStrcmp) compare = nullptr;
  // The library's deallocator is a variable that holds the function.
  xmlFreeFunc* free_text = nullptr;
};

// The parser refuses documents nested deeper than this. Its own default
// (256) is below the depth the SVG cost walk allows, and the option that
// lifts it also lifts the entity amplification check, so the loader raises
// the depth limit alone, once, before any document is read.
inline constexpr unsigned kXmlParserMaxDepth = 2048;

// The loaded library, its parser initialised; none with the reason in
// `error` when it or one of its functions is missing.
const XmlLibrary* xml_library(std::string* error);

}  // namespace os::codec
