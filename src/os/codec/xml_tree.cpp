#include "os/codec/xml_tree.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "os/codec/xml_library.h"

namespace os::codec {
namespace {

// What the parser's callbacks need: the library, the handler's own entity
// lookups, and the first error.
struct ParseState {
  const XmlLibrary* lib = nullptr;
  getEntitySAXFunc get_entity = nullptr;
  getParameterEntitySAXFunc get_parameter_entity = nullptr;
  bool error_seen = false;
  std::string error;
};

ParseState& state_of(void* ctx) { return *static_cast<ParseState*>(static_cast<xmlParserCtxt*>(ctx)->_private); }

// General entities: internal ones only. An external entity is reported as
// undeclared, so the parser never opens what it names.
xmlEntityPtr internal_entity(void* ctx, const xmlChar* name) {
  ParseState& s = state_of(ctx);
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (ctxt->myDoc != nullptr) {
    const xmlEntity* e = s.lib->doc_entity(ctxt->myDoc, name);
    if (e != nullptr && e->etype != XML_INTERNAL_GENERAL_ENTITY && e->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
      return nullptr;
    }
  }
  return s.get_entity(ctx, name);
}

xmlEntityPtr internal_parameter_entity(void* ctx, const xmlChar* name) {
  xmlEntityPtr e = state_of(ctx).get_parameter_entity(ctx, name);
  return e != nullptr && e->etype == XML_INTERNAL_PARAMETER_ENTITY ? e : nullptr;
}

void keep_first_error(void* ctx, xmlError* error) {
  ParseState& s = state_of(ctx);
  if (s.error_seen || error == nullptr || error->level < XML_ERR_ERROR) return;
  s.error_seen = true;
  s.error = error->message != nullptr ? error->message : "the document could not be parsed";
  while (!s.error.empty() && (s.error.back() == '\n' || s.error.back() == ' ')) s.error.pop_back();
}

std::string text_of(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : std::string(); }

// An attribute's value: its text children (entities are substituted).
std::string attribute_value(const xmlAttr* a) {
  std::string value;
  for (const xmlNode* c = a->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE && c->content != nullptr) value += reinterpret_cast<const char*>(c->content);
  }
  return value;
}

}  // namespace

const std::string* XmlNode::attribute(std::string_view local, std::string_view in_ns) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name == local && a.ns == in_ns) return &a.value;
  }
  return nullptr;
}

uint32_t XmlTree::root() const {
  for (uint32_t i : top) {
    if (nodes[i].kind == XmlNode::Kind::element) return i;
  }
  return XmlNode::kNone;
}

std::expected<XmlTree, XmlError> parse_xml_tree(std::string_view text, size_t max_bytes) {
  const auto invalid = [](std::string why) { return std::unexpected(XmlError{XmlError::Kind::invalid, std::move(why)}); };
  std::string unavailable;
  const XmlLibrary* lib = xml_library(&unavailable);
  if (!lib) return invalid(unavailable);
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::unexpected(XmlError{XmlError::Kind::too_large});
  // The document is pushed in pieces: the parser then keeps only a window
  // of it in its input buffer, and its lookup limit (ten million bytes of
  // buffered input) does not refuse the larger documents allowed here.
  const auto free_parser = [lib](xmlParserCtxt* c) { lib->free_parser(c); };
  std::unique_ptr<xmlParserCtxt, decltype(free_parser)> context(
      lib->new_push_parser(nullptr, nullptr, nullptr, 0, nullptr), free_parser);
  if (!context) return invalid("out of memory");
  ParseState state{.lib = lib, .get_entity = context->sax->getEntity,
                   .get_parameter_entity = context->sax->getParameterEntity};
  context->_private = &state;
  context->sax->serror = keep_first_error;
  context->sax->getEntity = internal_entity;
  context->sax->getParameterEntity = internal_parameter_entity;
  context->sax->externalSubset = nullptr;
  context->sax->resolveEntity = nullptr;
  // Internal entities substituted; no network, no DTD loading, no relaxed
  // limits (the amplification check stays on), no printing.
  lib->use_options(context.get(), XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  constexpr size_t kChunk = 64 * 1024;
  for (size_t at = 0;; at += kChunk) {
    const size_t n = std::min(kChunk, text.size() - std::min(at, text.size()));
    const bool last = at + n >= text.size();
    if (lib->parse_chunk(context.get(), text.data() + std::min(at, text.size()), static_cast<int>(n), last ? 1 : 0) !=
            0 ||
        last) {
      break;
    }
  }
  const auto free_doc = [lib](xmlDoc* d) { lib->free_doc(d); };
  std::unique_ptr<xmlDoc, decltype(free_doc)> doc(context->myDoc, free_doc);
  context->myDoc = nullptr;
  if (!doc || !context->wellFormed) return invalid(state.error_seen ? state.error : "the document could not be parsed");

  XmlTree tree;
  size_t bytes = 0;
  const auto charge = [&](size_t n) { return (bytes += n) <= max_bytes; };
  // Depth first without recursion: each entry is a libxml2 node and the
  // index of the tree node it goes under.
  struct Pending {
    const xmlNode* node;
    uint32_t parent;
  };
  std::vector<Pending> stack;
  const auto push_children = [&](const xmlNode* first, uint32_t parent) {
    const size_t from = stack.size();
    for (const xmlNode* c = first; c != nullptr; c = c->next) stack.push_back({c, parent});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  };
  push_children(doc->children, XmlNode::kNone);
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const xmlNode* n = p.node;
    XmlNode out;
    if (n->type == XML_ELEMENT_NODE) {
      out.name = text_of(n->name);
      if (n->ns != nullptr) out.ns = text_of(n->ns->href);
      if (!charge(out.name.size() + 1)) return std::unexpected(XmlError{XmlError::Kind::too_large});
      for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        XmlAttribute attr{text_of(a->name), a->ns != nullptr ? text_of(a->ns->href) : std::string(), attribute_value(a)};
        if (!charge(attr.name.size() + attr.value.size())) return std::unexpected(XmlError{XmlError::Kind::too_large});
        out.attributes.push_back(std::move(attr));
      }
    } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      out.kind = XmlNode::Kind::text;
      out.text = text_of(n->content);
      if (!charge(out.text.size())) return std::unexpected(XmlError{XmlError::Kind::too_large});
    } else {
      continue;
    }
    const auto index = static_cast<uint32_t>(tree.nodes.size());
    out.parent = p.parent;
    (p.parent == XmlNode::kNone ? tree.top : tree.nodes[p.parent].children).push_back(index);
    tree.nodes.push_back(std::move(out));
    if (n->type == XML_ELEMENT_NODE) push_children(n->children, index);
  }
  return tree;
}

}  // namespace os::codec
