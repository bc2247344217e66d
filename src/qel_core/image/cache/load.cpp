/*
 * Answers an image URL from disk or network and settles, for each outcome, whether the entry is
 * kept, rewritten or deleted. load_url first looks at the stored entry, which either ends the load
 * or supplies validators, then fetches and branches on the result. The helpers share no state but
 * the cache on disk, so the entry is read anew after the fetch. Stored bodies are returned only
 * after check_via_chain has passed the redirects stored with them.
 */
#include "qel_core/image/cache/load.h"

#include <chrono>

#include <fmt/format.h>

#include "qel_core/image/cache/freshness.h"
#include "qel_core/url/url.h"
#include "qel_util/log.h"

namespace qel_core::image::cache {
namespace {

// Wall clock time, because fresh_until is kept on disk and compared in later runs, where a steady
// clock's count would mean nothing.
uint64_t unix_now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string join_location(std::string_view from, std::string_view to) {
  const std::expected<url::Url, url::UrlError> base = url::parse(from);
  // With an unparsable base, a relative target such as `/c.png` goes back as it is and then fails
  // the scheme test in check_redirect_hop.
  if (!base) return std::string(to);
  const std::expected<url::Url, url::UrlError> joined = url::parse(to, &*base);
  if (!joined) return std::string(to);
  return std::string(joined->href());
}

std::optional<std::string> check_redirect_hop(const access::GrantScope& grants, std::string_view from,
                                              std::string_view to) {
  const std::string joined = join_location(from, to);
  if (!joined.starts_with("http://") && !joined.starts_with("https://")) {
    return fmt::format(fmt::runtime(kNotHttpRedirect), joined);
  }
  if (!access::is_unrestricted(grants) && !access::granted_http_url(grants, "GET", joined)) {
    return fmt::format(fmt::runtime(kRedirectNotGranted), joined);
  }
  return std::nullopt;
}

std::optional<std::string> check_via_chain(const ImageDiskCache& cache, std::string_view url,
                                           const std::vector<std::string>& via, const access::GrantScope& grants) {
  // Each hop is resolved against the one before it, the first against the URL itself. An empty
  // chain passes under any grants.
  std::string_view from = url;
  for (const std::string& hop : via) {
    if (std::optional<std::string> refusal = check_redirect_hop(grants, from, hop)) {
      QEL_DEBUG(kLogTarget, "image cache: dropping {}: {}", url, *refusal);
      remove_entry(cache, url);
      return refusal;
    }
    from = hop;
  }
  return std::nullopt;
}

CacheHeaders merge_headers(const CacheHeaders& stored, const CacheHeaders& fresh) {
  // A header absent from the new response keeps its stored value, so a 304 carrying only
  // Cache-Control does not lose the ETag needed for the next revalidation.
  CacheHeaders out = stored;
  const auto take = [](std::optional<std::string>& into, const std::optional<std::string>& from) {
    if (from) into = from;
  };
  take(out.cache_control, fresh.cache_control);
  take(out.expires, fresh.expires);
  take(out.date, fresh.date);
  take(out.age, fresh.age);
  take(out.etag, fresh.etag);
  take(out.last_modified, fresh.last_modified);
  take(out.vary, fresh.vary);
  take(out.pragma, fresh.pragma);
  return out;
}

// Does not look at fresh_until. A refused hop deletes the entry, while a strict one is left on
// disk for a later revalidation; in both cases the caller reports its own failure.
std::optional<std::vector<uint8_t>> serve_stale(const ImageDiskCache& cache, std::string_view url,
                                                const access::GrantScope& grants) {
  std::optional<Entry> entry = read_entry(cache, url);
  if (!entry) return std::nullopt;
  if (check_via_chain(cache, url, entry->header.via, grants)) return std::nullopt;
  if (entry->header.strict) return std::nullopt;
  QEL_DEBUG(kLogTarget, "image cache: serving {} stale", url);
  return std::move(entry->body);
}

std::expected<std::vector<uint8_t>, std::string> load_url(ImageDiskCache& cache, const std::string& url,
                                                          const access::GrantScope& grants, const CacheFetch& fetch) {
  HeaderList validators;
  // The header, then for a fresh entry its body and touch, through the one
  // opened file; it is closed before any fetch.
  if (std::optional<OpenEntry> opened = OpenEntry::open(cache, url)) {
    if (HeaderRead found = opened->read_header();
        found.found == Found::Ok && !check_via_chain(cache, url, found.header.via, grants)) {
      if (unix_now() < found.header.fresh_until) {
        // read_entry returns a header of its own, so its redirects are checked too before the body
        // is used. If the body cannot be read, validators stays empty and the fetch below asks for
        // the whole image, not for a 304 that would have nothing to refresh.
        if (std::optional<Entry> entry = opened->read_entry();
            entry && !check_via_chain(cache, url, entry->header.via, grants)) {
          opened->touch();
          return std::move(entry->body);
        }
      } else {
        if (found.header.headers.etag) validators.emplace_back("If-None-Match", *found.header.headers.etag);
        if (found.header.headers.last_modified) {
          validators.emplace_back("If-Modified-Since", *found.header.headers.last_modified);
        }
      }
    }
  }

  FetchResult fetched = fetch(validators);
  // Taken after the fetch, so that a slow transfer does not eat into the new lifetime.
  const uint64_t now2 = unix_now();
  if (!fetched) {
    if (std::optional<std::vector<uint8_t>> stale = serve_stale(cache, url, grants)) return std::move(*stale);
    return std::unexpected(std::move(fetched.error()));
  }
  HttpImageResponse& response = *fetched;
  // Tested before the status, which may be a plain 302 and would give a less exact message. No
  // stale copy is offered here.
  if (response.refusal) {
    remove_entry(cache, url);
    return std::unexpected(std::move(*response.refusal));
  }
  const uint16_t status = response.status;
  if (status == 200 || status == 203) {
    const Freshness f = freshness(response.headers, now2);
    // With a limit of 8000, a body of 1000 bytes is stored and one of 1001 is not. When the new
    // body is not stored the older entry goes too, or it could be served later in place of the
    // newer image.
    if (f.storable && response.body.size() <= cache.limit / 8) {
      write_entry(cache, url, response.via, response.headers, f.fresh_until, f.strict, response.body);
    } else {
      remove_entry(cache, url);
    }
    return std::move(response.body);
  }
  if (status == 304) {
    // The first phase read only the header of a stale entry, so the body is loaded here; the entry
    // may be gone by now.
    std::optional<Entry> entry = read_entry(cache, url);
    if (!entry) return std::unexpected(std::string(kNoCachedCopy));
    if (std::optional<std::string> refusal = check_via_chain(cache, url, entry->header.via, grants)) {
      return std::unexpected(std::move(*refusal));
    }
    const CacheHeaders merged = merge_headers(entry->header.headers, response.headers);
    const Freshness f = freshness(merged, now2);
    if (f.storable) {
      // The redirects stored are those of this fetch, while the headers are the merged ones and
      // the body is the old one.
      write_entry(cache, url, response.via, merged, f.fresh_until, f.strict, entry->body);
    } else {
      remove_entry(cache, url);
    }
    touch_entry(cache, url);
    return std::move(entry->body);
  }
  // Other successes, such as 206, are handed on without storing them or disturbing the entry.
  if (status >= 200 && status <= 299) return std::move(response.body);
  if (status >= 500 && status <= 599) {
    if (std::optional<std::vector<uint8_t>> stale = serve_stale(cache, url, grants)) return std::move(*stale);
    return std::unexpected(fmt::format(fmt::runtime(kHttpStatus), status));
  }
  // What is left, such as a 404 or a 3xx other than 304, deletes the entry, so a later network
  // failure cannot bring the old image back.
  remove_entry(cache, url);
  if (status >= 300 && status <= 399) return std::unexpected(fmt::format(fmt::runtime(kRedirectRefused), status));
  return std::unexpected(fmt::format(fmt::runtime(kHttpStatus), status));
}

}  // namespace qel_core::image::cache
