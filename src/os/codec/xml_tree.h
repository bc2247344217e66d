// A light tree of an XML document read from memory: elements with their
// local names, namespaces and attributes, and text, nothing else (comments
// and processing instructions are dropped). Internal entities are expanded
// under the parser's amplification check; external entities, external DTD
// subsets and the network are never read. Everything the tree holds (names,
// attribute values, text) counts against a byte budget, so that entity
// expansion cannot grow a small document into a huge tree.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace os::codec {

struct XmlAttribute {
  std::string name;  // local name
  std::string ns;    // namespace URI, empty when none
  std::string value;
};

struct XmlNode {
  static constexpr uint32_t kNone = UINT32_MAX;
  enum class Kind : uint8_t { element, text };
  Kind kind = Kind::element;
  std::string name;  // element: local name
  std::string ns;    // element: namespace URI
  std::string text;  // text (and character data) content
  std::vector<XmlAttribute> attributes;
  uint32_t parent = kNone;
  std::vector<uint32_t> children;

  // The value of the first attribute of this local name in namespace `ns`
  // ("" for none), or nullptr.
  const std::string* attribute(std::string_view local, std::string_view in_ns = {}) const;
};

struct XmlTree {
  std::vector<XmlNode> nodes;
  std::vector<uint32_t> top;  // the document's children in order
  uint32_t root() const;      // the first top-level element, or kNone
};

struct XmlError {
  enum class Kind { invalid, too_large } kind = Kind::invalid;
  std::string text;  // invalid: the parser's message
};

// The tree of a UTF-8 document; too_large when its names, attribute values
// and text, entities expanded, exceed `max_bytes`.
std::expected<XmlTree, XmlError> parse_xml_tree(std::string_view text, size_t max_bytes);

}  // namespace os::codec
