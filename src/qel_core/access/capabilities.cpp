#include "qel_core/access/capabilities.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/access/host_pattern.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"

namespace qel_core::access {

namespace {

using qel_util::JsonValue;
using qel_util::json::JsonType;

// The strings of a list; what is not a string is named in a warning.
std::vector<std::string> string_list(const JsonValue* value, std::string_view where,
                                     std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (!value->is_array()) {
    warnings.push_back(fmt::format("capabilities.{}: expected an array, got {}", where, kind_phrase(*value)));
    return out;
  }
  for (const JsonValue& entry : *value->as_array()) {
    if (const std::string* s = entry.as_string()) {
      out.push_back(*s);
    } else {
      warnings.push_back(fmt::format("capabilities.{}: {} is not a string", where, kind_phrase(entry)));
    }
  }
  return out;
}

// A host (with its port, when the pattern names one) against one pattern.
bool host_matches(std::string_view pattern, std::string_view host, std::string_view host_and_port) {
  if (pattern == "*") return true;
  if (pattern.starts_with("*.")) {
    const std::string_view base = pattern.substr(2);
    return host.size() > base.size() && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
  }
  return pattern == host || pattern == host_and_port;
}

bool is_network_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

bool set_grants_network(const Capabilities& set, const url::Url& target) {
  if (set.all) return true;
  if (!is_network_scheme(target.scheme()) || target.hostname().empty()) return false;
  const std::string_view host = target.hostname();
  const std::string_view host_and_port = target.host();
  return std::ranges::any_of(set.network.hosts, [&](const std::string& listed) {
    std::string pattern(listed);
    for (char& ch : pattern) ch = url::ascii_lower(ch);
    return host_matches(pattern, host, host_and_port);
  });
}

// A flag of every set: a set that grants everything grants it.
template <class Flag>
bool every_set(const GrantScope& scope, Flag flag) {
  auto grants = [&](const Capabilities& c) { return c.all || flag(c); };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

bool restricted_set_grants_host(const Capabilities& set, const url::Url& page,
                                std::optional<std::string_view> origin_grant) {
  if (set.all) return true;
  if (!set.webview) return false;
  return webview_host_granted(&*set.webview, page.href(), origin_grant);
}

}  // namespace

std::string_view kind_phrase(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null: return "null";
    case JsonType::Bool: return "a boolean";
    case JsonType::Number: return "a number";
    case JsonType::String: return "a string";
    case JsonType::Array: return "an array";
    case JsonType::Object: return "an object";
  }
  return "a value";
}

Capabilities allow_all_capabilities() {
  Capabilities all;
  all.all = true;
  return all;
}

CapabilitiesRead read_capabilities(const JsonValue& document) {
  CapabilitiesRead read;
  if (!document.is_object()) {
    read.warnings.push_back(fmt::format("capabilities ({} is not an object): all of them", kind_phrase(document)));
    return read;
  }
  Capabilities& c = read.capabilities;
  c.document = document;
  if (const JsonValue* network = document.get("network"); network && network->is_object()) {
    c.network.hosts = string_list(network->get("hosts"), "network.hosts", read.warnings);
  }
  c.host_functions = string_list(document.get("host"), "host", read.warnings);
  if (const JsonValue* fs = document.get("fs"); fs && fs->is_object()) {
    c.fs_read = string_list(fs->get("read"), "fs.read", read.warnings);
  }
  if (const JsonValue* webview = document.get("webview")) {
    WebViewGrant grant;
    if (webview->is_object()) {
      for (std::string& text : string_list(webview->get("hosts"), "webview.hosts", read.warnings)) {
        auto pattern = read_host_pattern(text);
        if (pattern) {
          grant.hosts.push_back(std::move(*pattern));
        } else {
          read.warnings.push_back(fmt::format("capabilities.webview.hosts: {}", pattern.error()));
        }
      }
      if (const JsonValue* runtime = webview->get("runtimeOrigin")) grant.runtime_origin = runtime->as_bool().value_or(false);
      if (const JsonValue* input = webview->get("input")) grant.input = input->as_bool().value_or(false);
      c.webview = std::move(grant);
    } else if (webview->as_bool().value_or(false)) {
      // `"webview": true` grants the section without hosts.
      c.webview = std::move(grant);
    } else if (webview->type() != JsonType::Bool) {
      read.warnings.push_back(fmt::format("capabilities.webview: expected an object, got {}", kind_phrase(*webview)));
    }
  }
  auto flag = [&](const char* key) {
    const JsonValue* value = document.get(key);
    return value != nullptr && value->as_bool().value_or(false);
  };
  c.clipboard = flag("clipboard");
  c.status_bar = flag("statusBar");
  c.application = flag("application");
  return read;
}

bool host_allows(const Capabilities& capabilities, std::string_view name) {
  if (capabilities.all) return true;
  return std::ranges::any_of(capabilities.host_functions, [&](std::string_view granted) {
    if (!granted.empty() && granted.back() == '*') return name.starts_with(granted.substr(0, granted.size() - 1));
    return granted == name;
  });
}

bool capabilities_unrestricted(const GrantScope& scope) {
  return scope.main.all && (!scope.second || scope.second->all);
}

bool web_views_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.webview.has_value(); });
}

// The two flags of the `webview` section are never implied: the grants
// that allow everything leave them off.
bool webview_flag(const GrantScope& scope, bool WebViewGrant::*flag) {
  auto grants = [&](const Capabilities& c) { return c.webview && (*c.webview).*flag; };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

bool runtime_origins_granted(const GrantScope& scope) { return webview_flag(scope, &WebViewGrant::runtime_origin); }

bool webview_host_granted(const WebViewGrant* grant, std::string_view text,
                          std::optional<std::string_view> origin_grant) {
  auto page = url::parse(text);
  if (!page || (page->scheme() != "http" && page->scheme() != "https")) return false;
  if (origin_grant) {
    auto own = url::parse(*origin_grant);
    if (own && page->origin().same_origin(own->origin())) return true;
  }
  if (grant == nullptr) return false;
  const std::string_view host = page->hostname();
  const std::string_view host_and_port = page->host();
  return std::ranges::any_of(grant->hosts, [&](std::string_view p) { return host_matches(p, host, host_and_port); });
}

bool webview_host_granted(const GrantScope& scope, std::string_view text,
                          std::optional<std::string_view> origin_grant) {
  auto page = url::parse(text);
  if (!page) return false;
  return restricted_set_grants_host(scope.main, *page, origin_grant) &&
         (!scope.second || restricted_set_grants_host(*scope.second, *page, origin_grant));
}

bool network_grant(const GrantScope& scope, std::string_view method, std::string_view url,
                   const url::Url& parsed) {
  // No rule narrows by method or by the text beyond its parsed form yet.
  (void)method;
  (void)url;
  return set_grants_network(scope.main, parsed) && (!scope.second || set_grants_network(*scope.second, parsed));
}

bool clipboard_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.clipboard; });
}

bool status_bar_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.status_bar; });
}

bool application_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.application; });
}

bool webview_input_granted(const GrantScope& scope) { return webview_flag(scope, &WebViewGrant::input); }

bool webview_url_granted(const GrantScope& scope, std::string_view url,
                         std::optional<std::string_view> allowed_origin) {
  // The view's own origin counts only where every set lets web views name
  // origins at run time.
  if (!runtime_origins_granted(scope)) allowed_origin.reset();
  return webview_host_granted(scope, url, allowed_origin);
}

std::string webview_host_denied_message(std::string_view what, std::string_view url) {
  return fmt::format("{} {} is not granted: add its host to capabilities.webview.hosts in {}", what, url,
                     kManifestName);
}

std::string web_views_denied_message() {
  return fmt::format("web views are not granted: add `webview` to capabilities in {}", kManifestName);
}

}  // namespace qel_core::access
