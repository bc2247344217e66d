/*
 * Resolves an import specifier purely as text: Node module names and bare names pass through, and
 * names starting with "." are joined to the referrer's directory, so "../lib/x.js" from
 * "app/ui/main.js" gives "app/lib/x.js".
 */
#include "qel_js/modules/glue.h"

#include "qel_js/modules/loader.h"

namespace qel_js::modules::glue {

std::string resolve_relative_name(std::string_view referrer, std::string_view specifier) {
  if (auto node = modules::loader::node_module_name(specifier)) return std::string(*node);
  if (specifier.empty()) return {};
  if (specifier.front() != '.') return std::string(specifier);

  // The base directory: the referrer up to its last "/", or none.
  std::string_view base;
  bool has_base = false;
  if (auto slash = referrer.rfind('/'); slash != std::string_view::npos) {
    base = referrer.substr(0, slash);
    has_base = true;
  }
  std::string_view rest = specifier;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  while (has_base && rest.starts_with("../")) {
    auto slash = base.rfind('/');
    std::string_view last = slash == std::string_view::npos ? base : base.substr(slash + 1);
    // A base ending in "." or ".." has no named directory to drop, so the remaining "../" stays:
    // ".." and "../a.js" give "../../a.js".
    if (last == "." || last == "..") break;
    if (slash == std::string_view::npos) {
      has_base = false;
      base = {};
    } else {
      base = base.substr(0, slash);
    }
    rest.remove_prefix(3);
  }
  if (!has_base) return std::string(rest);
  std::string out;
  out.reserve(base.size() + 1 + rest.size());
  out.append(base).append("/").append(rest);
  return out;
}

}  // namespace qel_js::modules::glue
