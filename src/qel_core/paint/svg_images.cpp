/*
 * Decides from an href's declared media type whether an SVG image may be drawn, and writes a
 * document out again without the references that may not. Every check on an href goes through the
 * same steps: read the `data:` URL, reduce its media type to a bare lower-case name, compare that
 * name. The rewriting first looks for an image that needs it, and only then walks the tree from
 * its top nodes, building one string. Names are matched by namespace, so the prefixes a document
 * chose play no part.
 */
#include "qel_core/paint/svg_images.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "os/codec/xml_tree.h"
#include "qel_core/url/data_url.h"

namespace qel_core::paint {
namespace {

using os::codec::XmlNode;
using os::codec::XmlTree;

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kDrawableTypes[] = {"image/jpeg", "image/jpg", "image/png", "image/gif", "image/webp"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_href(const os::codec::XmlAttribute& a) { return a.name == "href" && (a.ns.empty() || a.ns == kXlinkNs); }

// One refused href is enough, even beside a drawable one, and the writer then drops both forms. An
// image without any href refers to nothing and is left alone.
bool refers_elsewhere(const XmlNode& n) {
  if (n.kind != XmlNode::Kind::element || n.name != "image" || n.ns != kSvgNs) return false;
  return std::ranges::any_of(n.attributes, [](const auto& a) { return is_href(a) && !is_drawable_image_href(a.value); });
}

void escape(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // Attribute values were normalised when parsed: character
      // references keep their blanks as they are.
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      // Escaped in text as well, because an XML parser turns a bare carriage return into a
      // newline.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

// Writes the tree with every namespace declared where it is first used: an
// element's own namespace as the default one, attribute namespaces under
// prefixes numbered in order of use, declared on the root.
class Writer {
 public:
  // Prefixes are collected over the whole tree beforehand, since the root's start tag, which
  // declares them, is written before the elements that use them. The `xml` prefix is bound by the
  // XML standard and needs no declaration.
  explicit Writer(const XmlTree& tree) : tree_(tree) {
    for (const XmlNode& n : tree.nodes) {
      for (const auto& a : n.attributes) {
        if (!a.ns.empty() && a.ns != kXmlNs && !prefixes_.contains(a.ns)) {
          // The size is read before the insertion, so the first namespace gets n0 and the next n1.
          prefixes_.emplace(a.ns, fmt::format("n{}", prefixes_.size()));
        }
      }
    }
  }

  std::string write() {
    for (uint32_t top : tree_.top) node(top, std::string_view{}, top == tree_.root());
    // Moves the result out, so a Writer is good for one call.
    return std::move(out_);
  }

 private:
  void node(uint32_t index, std::string_view parent_ns, bool root) {
    const XmlNode& n = tree_.nodes[index];
    if (n.kind == XmlNode::Kind::text) {
      escape(out_, n.text, false);
      return;
    }
    out_ += '<';
    out_ += n.name;
    // An element in no namespace under a parent that has one gets `xmlns=""`, which switches the
    // inherited default off. Without it the element would read back in its parent's namespace.
    if (root || n.ns != parent_ns) {
      out_ += " xmlns=\"";
      escape(out_, n.ns, true);
      out_ += '"';
    }
    if (root) {
      for (const auto& [ns, prefix] : prefixes_) {
        out_ += fmt::format(" xmlns:{}=\"", prefix);
        escape(out_, ns, true);
        out_ += '"';
      }
    }
    const bool drop_hrefs = refers_elsewhere(n);
    for (const auto& a : n.attributes) {
      if (drop_hrefs && is_href(a)) continue;
      out_ += ' ';
      // The default namespace does not apply to attributes, so one that has a namespace needs a
      // prefix.
      if (a.ns == kXmlNs) out_ += "xml:";
      else if (!a.ns.empty()) out_ += prefixes_.at(a.ns) + ":";
      out_ += a.name;
      out_ += "=\"";
      escape(out_, a.value, true);
      out_ += '"';
    }
    if (n.children.empty()) {
      out_ += "/>";
      return;
    }
    out_ += '>';
    for (uint32_t child : n.children) node(child, n.ns, false);
    out_ += "</";
    out_ += n.name;
    out_ += '>';
  }

  const XmlTree& tree_;
  std::map<std::string, std::string, std::less<>> prefixes_;
  std::string out_;
};

}  // namespace

std::optional<url::DataUrl> data_href(std::string_view href) {
  size_t start = 0;
  while (start < href.size() && is_space(href[start])) ++start;
  href.remove_prefix(start);
  if (!url::is_data_url(href)) return std::nullopt;
  return url::process_data_url(href);
}

std::string media_type_of(const url::DataUrl& data) {
  // Without a semicolon `find` gives npos and the whole string is kept. " Image/PNG ;name=a"
  // becomes "image/png".
  std::string type = data.media_type.substr(0, data.media_type.find(';'));
  while (!type.empty() && is_space(type.back())) type.pop_back();
  while (!type.empty() && is_space(type.front())) type.erase(0, 1);
  std::ranges::transform(type, type.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return type;
}

// Compares exactly, so the type must already be trimmed and in lower case.
bool is_drawable_image_type(std::string_view type) {
  return std::ranges::find(kDrawableTypes, type) != std::end(kDrawableTypes);
}

std::optional<std::string> data_media_type(std::string_view href) {
  const std::optional<url::DataUrl> data = data_href(href);
  if (!data) return std::nullopt;
  return media_type_of(*data);
}

bool is_drawable_image_href(std::string_view href) {
  const std::optional<std::string> type = data_media_type(href);
  return type && is_drawable_image_type(*type);
}

// An empty optional compares unequal to any string, so an href that is no readable `data:` URL
// gives false.
bool is_nested_svg_href(std::string_view href) { return data_media_type(href) == kSvgImageType; }

bool holds_svg_image(const XmlTree& tree) {
  return std::ranges::any_of(tree.nodes, [](const XmlNode& n) {
    if (n.kind != XmlNode::Kind::element || n.name != "image" || n.ns != kSvgNs) return false;
    return std::ranges::any_of(n.attributes, [](const auto& a) { return is_href(a) && is_nested_svg_href(a.value); });
  });
}

std::optional<std::string> without_foreign_images(const XmlTree& tree) {
  if (std::ranges::none_of(tree.nodes, refers_elsewhere)) return std::nullopt;
  return Writer(tree).write();
}

}  // namespace qel_core::paint
