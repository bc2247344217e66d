// The source grant step: before an image's `src` or `placeholder`, a video's
// source or `poster`, or a web view's page, `html` or `baseUrl` is applied,
// the source is tested against the application's grants. A granted source
// may come back rewritten (a `file:` URL becomes its path); a refused one is
// reported to the element as an onError event {message, code
// "ERR_ACCESS_DENIED"}, its text logged once, and the prop goes on with no
// source, so the element drops what it showed. The command never fails
// here. With unrestricted grants the step is skipped.
//
// A web view whose application may name origins at run time
// (`webview.runtimeOrigin`) keeps a page or base URL outside the host rules;
// it is recorded once among the runtime-origin web views instead.
#include <algorithm>

#include "qel_core/access/denied_message.h"
#include "qel_core/access/host_pattern.h"
#include "qel_core/access/web_grants.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/net/origin.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace prop = messages;
using messages::PropKind;

namespace {

inline constexpr const char* kAccessDeniedCode = "ERR_ACCESS_DENIED";

// The words of the refusals.
inline constexpr std::string_view kImageWords = "the image";
inline constexpr std::string_view kPlaceholderWords = "the placeholder";
inline constexpr std::string_view kVideoWords = "the video";
inline constexpr std::string_view kPosterWords = "the poster";
inline constexpr std::string_view kAllowOriginWarning = "`allowOrigin`: ";
inline constexpr std::string_view kAllowNavigationWarning = "`allowNavigation`: ";
inline constexpr const char* kAllowOriginNotGranted =
    "`allowOrigin` is not granted: add `\"runtimeOrigin\": true` to capabilities.webview in qel.json";

inline constexpr std::string_view kWebPageWords = "the web page";
inline constexpr std::string_view kBaseUrlWords = "the base URL";

// Sub-kinds of the web-view and media group as the script's decoder writes
// them (the prop's number plus 3).
constexpr std::uint8_t kSrcSubKind = 5;
constexpr std::uint8_t kPosterSubKind = 6;
constexpr std::uint8_t kHtmlSubKind = 7;
constexpr std::uint8_t kBaseUrlSubKind = 8;
constexpr std::uint8_t kAllowOriginSubKind = 9;
constexpr std::uint8_t kAllowNavigationSubKind = 10;
// Image group sub-kinds of the placeholder (2: none).
constexpr std::uint8_t kLastPlaceholderSubKind = 1;
constexpr std::uint8_t kNoPlaceholderSubKind = 2;

// The text of an image source that names what to load (not bytes).
const std::string* image_text(const prop::PropValue& v) {
  const auto* source = record_of<messages::ImageSource>(v);
  if (source == nullptr || source->bytes || source->url.empty()) return nullptr;
  return &source->url;
}

const std::string* shared_text_of(const prop::PropValue& v) {
  const auto* t = std::get_if<prop::SharedText>(&v.payload);
  return t != nullptr && *t && !(*t)->empty() ? t->get() : nullptr;
}

}  // namespace

std::optional<std::string_view> web_view_allowed_origin(const tree::ElementNode& node) {
  std::optional<std::string_view> own_origin;
  if (const tree::ElementRecord* record = node.extra ? node.extra->element_record.get() : nullptr) {
    for (const prop::PropValue& entry : record->values) {
      if (entry.sub_kind != kAllowOriginSubKind) continue;
      if (const std::string* origin = shared_text_of(entry)) own_origin = *origin;
    }
  }
  return own_origin;
}

void Dispatcher::set_grants(access::SharedGrants scope, access::ReadRoots roots) {
  if (scope) grants_ = std::move(scope);
  read_roots_ = std::move(roots);
}

void Dispatcher::warn_once(std::string text) {
  if (warned_texts_.contains(text) || warned_texts_.size() >= kWarnedTextLimit) return;
  QEL_WARN(kCoreLogTarget, "{}", text);
  warned_texts_.insert(std::move(text));
}

std::shared_ptr<const messages::CanvasDrawing> Dispatcher::check_image_grants(
    std::shared_ptr<const messages::CanvasDrawing> drawing) {
  FilteredDrawing filtered = filter_canvas_images(*grants_, read_roots_, canvas_image_grants_, std::move(drawing));
  for (const std::string& source : filtered.refused) {
    warn_once(access::file_source_denied_message(kCanvasImageWords, source));
  }
  return std::move(filtered.drawing);
}

void Dispatcher::refuse_source(NodeId id, std::string text) {
  records::FieldList fields;
  fields.fields.push_back({kErrorMessageField, text});
  fields.fields.push_back({kErrorCodeField, std::string(kAccessDeniedCode)});
  outgoing_events_.push_back({std::move(fields), id, records::EventKind::Error});
  warn_once(std::move(text));
}

void Dispatcher::read_web_view_rules(prop::PropValue& value) {
  if (value.kind != messages::to_byte(PropKind::WebViewVideoGroup)) return;
  if (value.sub_kind == kAllowOriginSubKind) {
    const std::string* text = shared_text_of(value);
    if (text == nullptr) {
      value.payload = std::monostate{};
      return;
    }
    std::expected<net::HttpOrigin, std::string> origin = net::parse_http_origin(*text);
    if (!origin) {
      warn_once(std::string(kAllowOriginWarning) + origin.error());
      value.payload = std::monostate{};
      return;
    }
    if (!access::is_unrestricted(*grants_) && !access::runtime_origins_granted(*grants_)) {
      warn_once(kAllowOriginNotGranted);
      value.payload = std::monostate{};
      return;
    }
    value.payload = std::make_shared<const std::string>(access::origin_text(*origin));
    return;
  }
  if (value.sub_kind != kAllowNavigationSubKind) return;
  const auto* given = record_of<messages::TextList>(value);
  if (given == nullptr) return;
  messages::TextList patterns;
  patterns.reserve(given->size());
  for (const prop::SharedText& entry : *given) {
    std::expected<std::string, std::string> pattern = access::read_host_pattern(entry ? *entry : std::string());
    if (!pattern) {
      // One bad pattern drops the whole list: a partial list would allow
      // less, or more, than the script wrote.
      warn_once(std::string(kAllowNavigationWarning) + pattern.error());
      value.payload = std::monostate{};
      return;
    }
    patterns.push_back(std::make_shared<const std::string>(std::move(*pattern)));
  }
  value.payload = std::shared_ptr<const void>(std::make_shared<const messages::TextList>(std::move(patterns)));
}

void Dispatcher::grant_sources(std::uint32_t key, prop::PropValue& value) {
  if (access::is_unrestricted(*grants_)) return;
  const tree::ElementNode& node = tree_.element(key);
  const NodeId id = node.id;
  const NodeKind kind = node.node_kind;

  // A file source through the media grant: refused (reported, and false),
  // or granted with the text that replaces it, if any.
  prop::SharedText rewritten;
  auto grant_file = [&](const std::string& text, std::string_view words) -> bool {
    const commands::MediaGrant grant = commands::grant_media_source(*grants_, read_roots_, text);
    if (std::holds_alternative<commands::Refused>(grant)) {
      refuse_source(id, access::file_source_denied_message(words, text));
      return false;
    }
    if (const auto* granted = std::get_if<commands::Granted>(&grant)) rewritten = granted->rewritten;
    return true;
  };

  if (value.kind == messages::to_byte(PropKind::ImageSource) ||
      (value.kind == messages::to_byte(PropKind::ImageGroup) && value.sub_kind <= kLastPlaceholderSubKind)) {
    const std::string* text = image_text(value);
    if (text == nullptr) return;
    const bool placeholder = value.kind == messages::to_byte(PropKind::ImageGroup);
    if (!grant_file(*text, placeholder ? kPlaceholderWords : kImageWords)) {
      value.payload = std::monostate{};
      if (placeholder) value.sub_kind = kNoPlaceholderSubKind;
      return;
    }
    if (rewritten) {
      auto source = std::make_shared<messages::ImageSource>(*record_of<messages::ImageSource>(value));
      source->url = *rewritten;
      value.payload = std::shared_ptr<const void>(std::move(source));
    }
    return;
  }
  if (value.kind != messages::to_byte(PropKind::WebViewVideoGroup)) return;
  const std::uint8_t sub = value.sub_kind;
  const std::string* text = shared_text_of(value);

  if (kind == NodeKind::Video && (sub == kSrcSubKind || sub == kPosterSubKind) && text) {
    if (!grant_file(*text, sub == kSrcSubKind ? kVideoWords : kPosterWords)) {
      value.payload = std::monostate{};
    } else if (rewritten) {
      value.payload = std::move(rewritten);
    }
    return;
  }
  if (kind != NodeKind::WebView) return;
  const std::optional<std::string_view> own_origin = web_view_allowed_origin(node);
  if ((sub == kSrcSubKind || sub == kBaseUrlSubKind) && text && access::runtime_origins_granted(*grants_) &&
      !access::webview_url_granted(*grants_, *text, own_origin)) {
    const std::pair<std::uint32_t, NodeId> entry{key, id};
    if (std::find(runtime_origin_views_.begin(), runtime_origin_views_.end(), entry) == runtime_origin_views_.end()) {
      runtime_origin_views_.push_back(entry);
    }
    return;
  }
  switch (sub) {
    case kSrcSubKind:
      if (text && !access::webview_url_granted(*grants_, *text, own_origin)) {
        refuse_source(id, access::webview_host_denied_message(kWebPageWords, *text));
        value.payload = std::monostate{};
      }
      return;
    case kHtmlSubKind:
      if (text && !access::web_views_granted(*grants_)) {
        refuse_source(id, access::web_views_denied_message());
        value.payload = std::monostate{};
      }
      return;
    case kBaseUrlSubKind:
      if (text && access::web_views_granted(*grants_) && !access::webview_page_granted(*grants_, *text)) {
        refuse_source(id, access::webview_host_denied_message(kBaseUrlWords, *text));
        value.payload = std::monostate{};
      }
      return;
    default: return;
  }
}

}  // namespace qel_core::commands
