// Records the reference outputs of number_reference.tsv from the system's
// ICU 72 (Debian's libicu72). Run once by hand, never built with the
// program:
//
//   g++ -std=c++17 record_reference_numbers.cc -licui18n -licuuc -o /tmp/record
//   /tmp/record > number_reference.tsv
//
// Each row: locale, the NumberFormat options as a script object literal,
// the value as a script expression, the reference text. The skeleton
// beside each row says the same options in ICU's terms.
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <string>

// One request said twice, as script options and as an ICU skeleton. Nothing here compares the two,
// so they must be changed together: the row would otherwise record the text of a different
// request. The skeleton is used for formatting only and is not printed.
struct Row {
  const char* locale;
  const char* options;  // script object literal
  // Leaves out the rounding mode, which main appends to the skeleton of each row. ICU's percent
  // does not multiply by itself, so the percent style needs scale/100 (0.256 becomes 26%), while
  // the percent unit goes without it (50 stays 50%).
  const char* skeleton;
  // Kept as text so that ICU reads the exact decimal: 12345678901234567890.5 has more digits than
  // a double can hold, and 1.005 is a true tie at two fraction digits, which rounds up to 1.01.
  const char* value;  // decimal text, also a script number literal
};

// Many rows sit on an edge. 0.5, 2.5 and -2.5 without fraction digits are ties, giving 1, 3 and -3
// where ICU's default of half to even would give 0, 2 and -2. -0.0001 rounds to a negative zero,
// which the sign options treat differently. 9.999 to three significant digits carries into 10.0,
// and 999999 carries into the next exponent in engineering notation and from K to M in compact
// notation. Grouping min2 leaves 1234 bare but splits 12345, and en-IN groups by two above the
// thousands.
const Row kRows[] = {
    {"en-US", "{}", ".###", "1234.5"},
    {"en-US", "{}", ".###", "-1234.5"},
    {"en-US", "{maximumFractionDigits: 0}", "precision-integer", "0.5"},
    {"en-US", "{maximumFractionDigits: 0}", "precision-integer", "2.5"},
    {"en-US", "{maximumFractionDigits: 0}", "precision-integer", "-2.5"},
    {"en-US", "{maximumFractionDigits: 0}", "precision-integer", "0.49"},
    {"en-US", "{maximumFractionDigits: 2}", ".##", "1.005"},
    {"en-US", "{}", ".###", "-0"},
    {"en-US", "{signDisplay: 'always'}", ".### sign-always", "-0"},
    {"en-US", "{signDisplay: 'exceptZero'}", ".### sign-except-zero", "-0"},
    {"en-US", "{signDisplay: 'negative'}", ".### sign-negative", "-0"},
    {"en-US", "{signDisplay: 'never'}", ".### sign-never", "-0"},
    {"en-US", "{}", ".###", "-0.0001"},
    {"en-US", "{signDisplay: 'negative'}", ".### sign-negative", "-0.0001"},
    {"en-US", "{signDisplay: 'exceptZero'}", ".### sign-except-zero", "5"},
    {"en-US", "{}", ".###", "NaN"},
    {"en-US", "{signDisplay: 'always'}", ".### sign-always", "NaN"},
    {"en-US", "{}", ".###", "-Infinity"},
    {"en-US", "{signDisplay: 'never'}", ".### sign-never", "-Infinity"},
    {"en-US", "{style: 'percent'}", "percent scale/100 precision-integer", "NaN"},
    {"en-US", "{minimumSignificantDigits: 3, maximumSignificantDigits: 3}", "@@@", "0"},
    {"en-US", "{minimumSignificantDigits: 3, maximumSignificantDigits: 3}", "@@@", "1.5"},
    {"en-US", "{minimumSignificantDigits: 3, maximumSignificantDigits: 3}", "@@@", "9.999"},
    {"en-US", "{minimumFractionDigits: 2, maximumFractionDigits: 2, maximumSignificantDigits: 3, roundingPriority: 'morePrecision'}",
     ".00/@##r", "1.5"},
    {"en-US", "{minimumFractionDigits: 2, maximumFractionDigits: 2, maximumSignificantDigits: 3, roundingPriority: 'lessPrecision'}",
     ".00/@##s", "1.5"},
    {"en-US", "{style: 'percent'}", "percent scale/100 precision-integer", "0.256"},
    {"en-US", "{notation: 'scientific'}", "scientific .###", "123456"},
    {"en-US", "{notation: 'scientific'}", "scientific .###", "0.00012"},
    {"en-US", "{notation: 'scientific'}", "scientific .###", "0"},
    {"en-US", "{notation: 'engineering'}", "engineering .###", "123456"},
    {"en-US", "{notation: 'engineering', maximumFractionDigits: 0}", "engineering precision-integer", "999999"},
    {"en-US", "{notation: 'compact'}", "compact-short", "1234"},
    {"en-US", "{notation: 'compact'}", "compact-short", "12345"},
    {"en-US", "{notation: 'compact'}", "compact-short", "123456"},
    {"en-US", "{notation: 'compact'}", "compact-short", "999"},
    {"en-US", "{notation: 'compact'}", "compact-short", "999.95"},
    {"en-US", "{notation: 'compact'}", "compact-short", "999999"},
    {"en-US", "{notation: 'compact'}", "compact-short", "0"},
    {"en-US", "{notation: 'compact', compactDisplay: 'long'}", "compact-long", "1234"},
    {"en-US", "{useGrouping: 'always'}", ".### group-on-aligned", "1234"},
    {"en-US", "{useGrouping: 'min2'}", ".### group-min2", "1234"},
    {"en-US", "{useGrouping: 'min2'}", ".### group-min2", "12345"},
    {"en-US", "{useGrouping: false}", ".### group-off", "12345"},
    {"en-US", "{minimumIntegerDigits: 3}", ".### integer-width/*000", "7"},
    {"en-US", "{minimumIntegerDigits: 5}", ".### integer-width/*00000", "1234"},
    {"en-US", "{minimumFractionDigits: 2, trailingZeroDisplay: 'stripIfInteger'}", ".00#/w", "1"},
    {"en-US", "{minimumFractionDigits: 2, trailingZeroDisplay: 'stripIfInteger'}", ".00#/w", "1.5"},
    {"en-US", "{minimumFractionDigits: 2, trailingZeroDisplay: 'stripIfInteger'}", ".00#/w", "1.001"},
    {"en-US", "{style: 'currency', currency: 'USD'}", "currency/USD", "1234.5"},
    {"en-US", "{style: 'currency', currency: 'USD'}", "currency/USD", "-5"},
    {"en-US", "{style: 'currency', currency: 'USD', currencyDisplay: 'code'}", "currency/USD unit-width-iso-code", "5"},
    {"en-US", "{style: 'currency', currency: 'USD', currencyDisplay: 'name'}", "currency/USD unit-width-full-name", "5"},
    {"en-US", "{style: 'currency', currency: 'CHF'}", "currency/CHF", "5"},
    {"en-US", "{style: 'currency', currency: 'EUR'}", "currency/EUR", "5"},
    {"en-US", "{style: 'currency', currency: 'XYZ'}", "currency/XYZ", "5"},
    {"en-US", "{style: 'currency', currency: 'JPY'}", "currency/JPY", "1234.5"},
    {"en-US", "{style: 'currency', currency: 'KWD'}", "currency/KWD", "1"},
    {"en-US", "{style: 'unit', unit: 'kilometer-per-hour'}", "measure-unit/speed-kilometer-per-hour .###", "50"},
    {"en-US", "{style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'narrow'}",
     "measure-unit/speed-kilometer-per-hour unit-width-narrow .###", "50"},
    {"en-US", "{style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long'}",
     "measure-unit/speed-kilometer-per-hour unit-width-full-name .###", "50"},
    {"en-US", "{style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long'}",
     "measure-unit/speed-kilometer-per-hour unit-width-full-name .###", "1"},
    {"en-US", "{style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long', minimumFractionDigits: 1}",
     "measure-unit/speed-kilometer-per-hour unit-width-full-name .0##", "1"},
    {"en-US", "{style: 'unit', unit: 'percent'}", "percent .###", "50"},
    {"en-US", "{style: 'unit', unit: 'percent', unitDisplay: 'long'}", "percent unit-width-full-name .###", "50"},
    {"en-US", "{style: 'unit', unit: 'fahrenheit', unitDisplay: 'narrow'}",
     "measure-unit/temperature-fahrenheit unit-width-narrow .###", "72"},
    {"en-US", "{style: 'unit', unit: 'meter', unitDisplay: 'long', notation: 'compact'}",
     "measure-unit/length-meter unit-width-full-name compact-short", "1200"},
    {"en-IN", "{}", ".###", "1234567"},
    {"en-IN", "{}", ".###", "123456"},
    {"en-ZA", "{}", ".###", "1234.5"},
    {"en-AU", "{style: 'currency', currency: 'USD'}", "currency/USD", "5"},
    {"en-GB", "{style: 'currency', currency: 'USD'}", "currency/USD", "5"},
    {"en-US-u-nu-arab", "{}", ".###", "-1234.5"},
    {"en-US", "{}", ".###", "12345678901234567890.5"},
    {"en-US", "{maximumFractionDigits: 1}", ".#", "1.25"},
    {"en-US", "{}", ".###", "1e21"},
};

int main() {
  for (const Row& row : kRows) {
    // ICU calls that are handed a failed status return without working, so one status can run
    // through the whole chain below and be tested once at its end.
    UErrorCode status = U_ZERO_ERROR;
    // The script's default rounding, half away from zero.
    const std::string skeleton = std::string(row.skeleton) + " rounding-mode-half-up";
    // The skeleton carries no locale, so it is set afterwards. The rows hold language tags rather
    // than ICU locale names, and forLanguageTag also reads extensions: en-US-u-nu-arab selects
    // Arabic digits.
    auto formatter = icu::number::NumberFormatter::forSkeleton(icu::UnicodeString::fromUTF8(skeleton), status)
                         .locale(icu::Locale::forLanguageTag(row.locale, status));
    // formatDecimal parses the text as a decimal number, including NaN and -Infinity, without
    // passing through a double.
    icu::UnicodeString text = formatter.formatDecimal(row.value, status).toString(status);
    // Catches a bad skeleton, locale tag or value alike. The first failure ends the run with exit
    // status 1, so a redirected file then holds only the rows before it.
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "%s %s: %s\n", row.skeleton, row.value, u_errorName(status));
      return 1;
    }
    std::string out;
    // toUTF8String appends to its target, which is why `out` is a new string for each row.
    text.toUTF8String(out);
    // Tabs separate the four columns, so no locale, options or value text may contain one. The
    // value is written exactly as it stands in the row, so the script side reads the same digits
    // that ICU was given.
    std::printf("%s\t%s\t%s\t%s\n", row.locale, row.options, row.value, out.c_str());
  }
  return 0;
}
