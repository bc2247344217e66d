#include "os/text/line_breaks.h"

#include <map>
#include <string>

#include "os/icu/icu.h"

namespace os::text {
namespace {

// The classes of the simple alphabet by their line breaking rules.
enum class Simple : uint8_t {
  other,        // outside the alphabet
  word,         // letters and digits (alphabetic and numeric)
  space,        // U+0020
  newline,      // U+000A, a mandatory break after it
  infix,        // , . : ; (infix separators)
  exclamation,  // ! ?
};

Simple simple_class(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return Simple::word;
  switch (c) {
    case u' ': return Simple::space;
    case u'\n': return Simple::newline;
    case u',':
    case u'.':
    case u':':
    case u';': return Simple::infix;
    case u'!':
    case u'?': return Simple::exclamation;
    default: return Simple::other;
  }
}

// One line break iterator per thread and locale: opening one reads ICU's
// rule data, which costs more than breaking a paragraph.
os::icu::BreakIterator* line_breaker(const std::string& locale) {
  struct Cache {
    std::map<std::string, os::icu::BreakIterator*> iterators;
    ~Cache() {
      for (auto& [_, it] : iterators) os::icu::break_close(it);
    }
  };
  thread_local Cache cache;
  auto found = cache.iterators.find(locale);
  if (found != cache.iterators.end()) return found->second;
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::BreakIterator* it = os::icu::break_open(os::icu::BreakKind::kLine, locale.c_str(), &status);
  if (os::icu::failed(status)) return nullptr;
  cache.iterators.emplace(locale, it);
  return it;
}

}  // namespace

bool simple_line_boundaries(std::u16string_view text, std::vector<uint32_t>& out) {
  const size_t n = text.size();
  // One character, whatever its class, has no opportunity before its end
  // (the ellipsis that trimming draws is such a text).
  const bool pair = n == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
  if (n == 1 || pair) {
    out.assign(1, static_cast<uint32_t>(n));
    return true;
  }
  Simple before = Simple::other;
  for (size_t i = 0; i < n; ++i) {
    const Simple now = simple_class(text[i]);
    // A space before an infix separator breaks or not by what follows it
    // (" .5" breaks before the stop), which two neighbours do not tell.
    if (now == Simple::other || (now == Simple::infix && before == Simple::space)) return false;
    before = now;
  }
  out.clear();
  for (size_t i = 1; i < n; ++i) {
    const Simple previous = simple_class(text[i - 1]);
    const Simple next = simple_class(text[i]);
    bool opportunity = false;
    if (previous == Simple::newline) {
      opportunity = true;
    } else if (next == Simple::word) {
      opportunity = previous == Simple::space || previous == Simple::exclamation;
    }
    if (opportunity) out.push_back(static_cast<uint32_t>(i));
  }
  if (n > 0) out.push_back(static_cast<uint32_t>(n));
  return true;
}

void line_boundaries(std::u16string_view text, std::string_view locale, std::vector<uint32_t>& out) {
  if (simple_line_boundaries(text, out)) return;
  out.clear();
  if (text.empty()) return;
  os::icu::BreakIterator* breaker = line_breaker(std::string(locale));
  if (!breaker) return;
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::break_set_text(breaker, reinterpret_cast<const char16_t*>(text.data()), static_cast<int32_t>(text.size()),
                          &status);
  if (os::icu::failed(status)) return;
  for (int32_t b = os::icu::break_following(breaker, 0); b != os::icu::kBreakDone; b = os::icu::break_next(breaker)) {
    out.push_back(static_cast<uint32_t>(b));
  }
  os::icu::break_set_text(breaker, nullptr, 0, &status);
}

}  // namespace os::text
