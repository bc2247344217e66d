// Records the reference outputs of date_reference.tsv from the system's
// ICU 72 (Debian's libicu72), zone UTC, locale en-US. Run once by hand,
// never built with the program:
//
//   g++ -std=c++17 record_reference_dates.cc -licui18n -licuuc -o /tmp/record
//   /tmp/record > date_reference.tsv
//
// Each row: the DateTimeFormat options as a script object literal, the
// instant in milliseconds, the reference text. Beside each row, the same
// request in ICU's terms: a skeleton, or a date and a time style.
#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <string>

struct Row {
  const char* options;
  const char* skeleton;  // empty: the styles below
  int date_style;        // icu::DateFormat::EStyle, kNone for none
  int time_style;
  double instant;
};

constexpr double kTuesday = 1704207845678.0;  // 2024-01-02T15:04:05.678Z
constexpr double kMorning = 1704186300000.0;  // 2024-01-02T09:05:00Z
constexpr double kMidnight = 1704153600000.0; // 2024-01-02T00:00:00Z
using F = icu::DateFormat;

const Row kRows[] = {
    {"{}", "yMd", 0, 0, kTuesday},
    {"{dateStyle: 'medium'}", "", F::kMedium, F::kNone, kTuesday},
    {"{dateStyle: 'long'}", "", F::kLong, F::kNone, kTuesday},
    {"{dateStyle: 'full'}", "", F::kFull, F::kNone, kTuesday},
    {"{dateStyle: 'short'}", "", F::kShort, F::kNone, kTuesday},
    {"{timeStyle: 'short'}", "", F::kNone, F::kShort, kTuesday},
    {"{timeStyle: 'medium'}", "", F::kNone, F::kMedium, kTuesday},
    {"{timeStyle: 'long'}", "", F::kNone, F::kLong, kTuesday},
    {"{dateStyle: 'full', timeStyle: 'short'}", "", F::kFull, F::kShort, kTuesday},
    {"{dateStyle: 'medium', timeStyle: 'medium'}", "", F::kMedium, F::kMedium, kTuesday},
    {"{dateStyle: 'short', timeStyle: 'short'}", "", F::kShort, F::kShort, kTuesday},
    {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h23'}", "HHmm", 0, 0, kMorning},
    {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h12'}", "hmm", 0, 0, kMorning},
    {"{hour: 'numeric', hourCycle: 'h12'}", "h", 0, 0, kMidnight},
    {"{hour: 'numeric', minute: 'numeric', second: 'numeric'}", "jms", 0, 0, kTuesday},
    {"{hour: 'numeric', minute: 'numeric', second: 'numeric', fractionalSecondDigits: 2}", "jmsSS", 0, 0, kTuesday},
    {"{minute: 'numeric', second: 'numeric'}", "ms", 0, 0, kTuesday},
    {"{month: 'long'}", "MMMM", 0, 0, kTuesday},
    {"{month: 'narrow'}", "MMMMM", 0, 0, kTuesday},
    {"{weekday: 'long'}", "EEEE", 0, 0, kTuesday},
    {"{weekday: 'short', month: 'short', day: 'numeric'}", "MMMEd", 0, 0, kTuesday},
    {"{month: 'long', day: 'numeric'}", "MMMMd", 0, 0, kTuesday},
    {"{year: 'numeric', month: 'long'}", "yMMMM", 0, 0, kTuesday},
    {"{month: '2-digit', day: '2-digit', year: 'numeric'}", "yMMdd", 0, 0, kTuesday},
    {"{year: '2-digit'}", "yy", 0, 0, kTuesday},
    {"{timeZoneName: 'short'}", "yMdz", 0, 0, kTuesday},
    {"{}", "yMd", 0, 0, 0.0},
    {"{}", "yMd", 0, 0, -1.0},
};

int main() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale("en_US");
  std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
  for (const Row& row : kRows) {
    std::unique_ptr<icu::DateFormat> format;
    if (*row.skeleton) {
      format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8(row.skeleton), locale, status));
    } else {
      format.reset(icu::DateFormat::createDateTimeInstance(static_cast<F::EStyle>(row.date_style),
                                                          static_cast<F::EStyle>(row.time_style), locale));
    }
    if (U_FAILURE(status) || !format) {
      std::fprintf(stderr, "%s: %s\n", row.options, u_errorName(status));
      return 1;
    }
    format->setTimeZone(*utc);
    icu::UnicodeString text;
    format->format(row.instant, text);
    std::string out;
    text.toUTF8String(out);
    std::printf("%s\t%.0f\t%s\n", row.options, row.instant, out.c_str());
  }
  return 0;
}
