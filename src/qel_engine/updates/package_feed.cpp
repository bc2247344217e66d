/*
 * Turns the bytes of a feed answer into a FeedEntry, checking member by member and stopping at the
 * first fault, so a caller never gets a half-filled record. The version, build and address must be
 * there; the other members may be absent or null. The address is only checked for being non-empty
 * here, since it may be relative; check_package_url decides separately whether an address may be
 * fetched.
 */
#include "qel_engine/updates/package_feed.h"

#include "qel_engine/updates/config.h"
#include "qel_util/json.h"

namespace qel_engine::updates {
namespace {

std::unexpected<std::string> feed_fault(std::string_view text) {
  return std::unexpected("package feed: " + std::string(text));
}

// A JSON integer from 0 to 2^64 - 1.
std::optional<uint64_t> whole_number(const qel_util::JsonValue& value) { return value.as_u64(); }

}  // namespace

std::expected<FeedEntry, std::string> parse_feed(std::span<const uint8_t> bytes) {
  // Tested before parsing, so an oversized document costs no parse; exactly 1048576 bytes still
  // passes.
  if (bytes.size() > kMaxFeedBytes) return std::unexpected(std::string(kFeedTooLarge));
  auto document = qel_util::json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!document) return feed_fault(document.error().to_string());
  if (!document->as_object()) return feed_fault("expected an object");
  FeedEntry entry;

  const qel_util::JsonValue* version = document->get("version");
  if (!version || !version->as_string()) return feed_fault("`version`: expected a string");
  if (auto fault = semver_fault(*version->as_string())) {
    return feed_fault("`version` " + quoted_form(*version->as_string()) + ": " + *fault);
  }
  entry.version = *version->as_string();

  const qel_util::JsonValue* build = document->get("build");
  // A missing member, -1 and 1.5 all end up as nullopt and share one refusal; 0 is accepted.
  const std::optional<uint64_t> number = build ? whole_number(*build) : std::nullopt;
  if (!number) return feed_fault("`build`: expected a whole number from 0 to 18446744073709551615");
  entry.build = *number;

  const qel_util::JsonValue* url = document->get("url");
  if (!url || !url->as_string() || url->as_string()->empty()) return feed_fault("`url`: expected a non-empty string");
  entry.url = *url->as_string();

  if (const qel_util::JsonValue* notes = document->get("notes"); notes && !notes->is_null()) {
    if (!notes->as_string()) return feed_fault("`notes`: expected a string or null");
    entry.notes = *notes->as_string();
  }
  if (const qel_util::JsonValue* size = document->get("size"); size && !size->is_null()) {
    entry.size = whole_number(*size);
    // Without this test a wrong value such as "9" would pass for a feed that names no size.
    if (!entry.size) return feed_fault("`size`: expected a whole number or null");
  }
  if (const qel_util::JsonValue* list = document->get("revocations"); list && !list->is_null()) {
    const auto text = [&](std::string_view name) -> std::optional<std::string> {
      const qel_util::JsonValue* member = list->get(name);
      if (!member || !member->as_string()) return std::nullopt;
      return *member->as_string();
    };
    auto body = text("body");
    auto signer = text("signer");
    auto signature = text("signature");
    // With all three strings found, a count of 3 rules out extra keys, which the outer object
    // tolerates. The signature is not verified here.
    if (!list->as_object() || list->as_object()->size() != 3 || !body || !signer || !signature) {
      return feed_fault("`revocations`: expected null or an object of the strings `body`, `signer`, `signature`");
    }
    entry.revocations = qel_package::trust::Signed{std::move(*body), std::move(*signer), std::move(*signature)};
  }
  return entry;
}

std::optional<std::string> check_package_url(std::string_view url, bool allow_http) {
  if (allow_http && url.starts_with("http://")) return std::nullopt;
  return check_feed_url(url);
}

}  // namespace qel_engine::updates
