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

bool same_without_case(std::string_view granted, std::string_view asked) {
  return std::ranges::equal(granted, asked, [](char g, char a) { return url::ascii_lower(g) == url::ascii_lower(a); });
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
    c.network_hosts = string_list(network->get("hosts"), "network.hosts", read.warnings);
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
      c.webview = std::move(grant);
    } else if (webview->as_bool().value_or(false)) {
      // `"webview": true` grants the section without hosts.
      c.webview = std::move(grant);
    } else if (webview->type() != JsonType::Bool) {
      read.warnings.push_back(fmt::format("capabilities.webview: expected an object, got {}", kind_phrase(*webview)));
    }
  }
  return read;
}

bool network_allows(const Capabilities& capabilities, std::string_view host) {
  if (capabilities.all) return true;
  return std::ranges::any_of(capabilities.network_hosts,
                             [&](const std::string& granted) { return same_without_case(granted, host); });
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
  auto grants = [](const Capabilities& c) { return c.all || c.webview.has_value(); };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

bool runtime_origins_granted(const GrantScope& scope) {
  auto grants = [](const Capabilities& c) { return c.all || (c.webview && c.webview->runtime_origin); };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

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

std::string webview_host_denied_message(std::string_view what, std::string_view url) {
  return fmt::format("{} {} is not granted: add its host to capabilities.webview.hosts in {}", what, url,
                     kManifestName);
}

std::string web_views_denied_message() {
  return fmt::format("web views are not granted: add `webview` to capabilities in {}", kManifestName);
}

}  // namespace qel_core::access
