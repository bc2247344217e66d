/*
 * Runs short scripts against Intl.NumberFormat and compares what they log, so that option reading,
 * value conversion and the formatting engine are tested as one path. The script tests hold tables
 * of source fragments or whole scripts, and logs() or check() runs them and compares the collected
 * output. One test replays a recorded tab-separated table from the source tree, which must be
 * readable when the test runs. The last test leaves scripts out and calls the decimal parser and
 * the currency digit lookup directly.
 */
#include "qel_js/web/format/number_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::number_format {
namespace {

using NumberFormatTest = testing::IntlScriptTest;

// Rows cover both halves of a call, the options as read and the value as converted. A lower-case
// 'usd' still finds the dollar sign. Where no option sets fraction digits they come from the
// currency: none for JPY, three for KWD, four for CLF, so 1234.5 yen is rounded to 1,235.
TEST_F(NumberFormatTest, FormatsByTheOptionsRead) {
  struct Case {
    const char* options;  // a script expression
    const char* value;    // a script expression
    // The whole logged text, compared exactly, so a no-break space and a plain space are different
    // results.
    const char* text;
  };
  // The compact and engineering rows pin the carry: 999999 is 999.999E3, and with no fraction
  // digits it rounds to 1000E3, which has to be rescaled to 1E6. A minimumIntegerDigits of 2.9 is
  // cut to 2 and pads 5 to 05. Negative zero keeps its sign both as a number and as the string
  // '-0', and loses it under signDisplay 'negative'.
  const Case cases[] = {
      {"{style: 'currency', currency: 'usd'}", "1234.5", "$1,234.50"},
      {"{style: 'currency', currency: 'JPY'}", "1234.5", "\u00A51,235"},
      {"{style: 'currency', currency: 'KWD'}", "1", "KWD\u00A01.000"},
      {"{style: 'currency', currency: 'CLF'}", "1", "CLF\u00A01.0000"},
      {"{style: 'currency', currency: 'EUR', currencySign: 'accounting'}", "-5", "-\u20AC5.00"},
      {"{style: 'percent'}", "0.256", "26%"},
      {"{style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long'}", "50", "50 kilometers per hour"},
      {"{notation: 'compact'}", "999999", "1M"},
      {"{notation: 'compact', compactDisplay: 'long'}", "1234", "1.2 thousand"},
      {"{notation: 'engineering'}", "999999", "999.999E3"},
      {"{notation: 'engineering', maximumFractionDigits: 0}", "999999", "1E6"},
      {"{maximumFractionDigits: 1}", "1.25", "1.3"},
      {"{minimumFractionDigits: 5}", "1", "1.00000"},
      {"{minimumIntegerDigits: 2.9}", "5", "05"},
      {"{maximumSignificantDigits: 2}", "1234", "1,200"},
      {"{useGrouping: false}", "12345", "12345"},
      {"{useGrouping: ''}", "12345", "12345"},
      {"{signDisplay: 'always'}", "3", "+3"},
      {"undefined", "-0", "-0"},
      {"{signDisplay: 'negative'}", "-0", "0"},
      // Strings and BigInts keep every digit.
      {"undefined", "'12345678901234567890.5'", "12,345,678,901,234,567,890.5"},
      {"undefined", "12345678901234567890n", "12,345,678,901,234,567,890"},
      {"undefined", "' 1e3 '", "1,000"},
      {"undefined", "'\\u00A0-.5\\u3000'", "-0.5"},
      {"undefined", "'-0'", "-0"},
      {"undefined", "'-Infinity'", "-\u221E"},
      {"undefined", "'1e'", "NaN"},
      {"undefined", "'abc'", "NaN"},
      {"undefined", "''", "NaN"},
      {"undefined", "'.'", "NaN"},
      {"undefined", "'1.2.3'", "NaN"},
      {"undefined", "'1e99999999999'", "NaN"},
      {"undefined", "'infinity'", "NaN"},
      {"undefined", "new String('7')", "7"},
      {"undefined", "undefined", "NaN"},
      {"undefined", "{valueOf() { return 42; }}", "42"},
  };
  for (const Case& c : cases) {
    // The fragments are pasted in as source, not passed as values, so a row can hold a BigInt
    // literal, an object with valueOf or the word undefined. The first row becomes a call with
    // {style: 'currency', currency: 'usd'} and format(1234.5).
    const std::string script =
        std::string("log(new Intl.NumberFormat('en-US', ") + c.options + ").format(" + c.value + "))";
    // Both fragments go into the message because many rows share the options text "undefined" and
    // differ only in the value.
    EXPECT_EQ(logs(script), c.text) << c.options << " " << c.value;
  }
}

// Option getters can run script and the first failing check decides the error, so the order of
// reading is visible to callers. Rows with two faults pin that order; rows with one fault pin the
// message.
TEST_F(NumberFormatTest, RefusesBadOptionsInReadingOrder) {
  struct Case {
    const char* options;
    // Error name and message, without the "throws " that is put in front at the comparison.
    const char* error;
  };
  // Currency and unit are checked even when the style does not use them: {currency: 'US'} fails
  // under the decimal style. The range is tested before a fraction is cut off, so a
  // maximumSignificantDigits of 21.5 is refused and not taken as 21. A minimum above an explicitly
  // given maximum is an error on the maximum.
  const Case cases[] = {
      {"null", "TypeError: options must be an object"},
      {"{style: 'Currency'}", "RangeError: Value Currency out of range for option style"},
      {"{style: 'currency'}", "TypeError: Currency code is required with currency style."},
      {"{currency: 'US'}", "RangeError: Invalid currency code : US"},
      {"{currency: 'US1'}", "RangeError: Invalid currency code : US1"},
      {"{style: 'unit'}", "TypeError: Unit is required with unit style."},
      {"{unit: 'parsec'}", "RangeError: Invalid unit argument for Intl.NumberFormat() 'parsec'"},
      {"{currencySign: 'x'}", "RangeError: Value x out of range for option currencySign"},
      {"{minimumIntegerDigits: 0}", "RangeError: minimumIntegerDigits value is out of range."},
      {"{maximumFractionDigits: 101}", "RangeError: maximumFractionDigits value is out of range."},
      {"{maximumSignificantDigits: 21.5}", "RangeError: maximumSignificantDigits value is out of range."},
      {"{minimumFractionDigits: NaN}", "RangeError: minimumFractionDigits value is out of range."},
      {"{minimumFractionDigits: 3, maximumFractionDigits: 1}", "RangeError: maximumFractionDigits value is out of range."},
      {"{minimumSignificantDigits: 5, maximumSignificantDigits: 2}",
       "RangeError: maximumSignificantDigits value is out of range."},
      // The fraction check is made although significant digits decide.
      {"{maximumSignificantDigits: 3, minimumFractionDigits: 5, maximumFractionDigits: 1}",
       "RangeError: maximumFractionDigits value is out of range."},
      {"{useGrouping: null}", "RangeError: Value null out of range for option useGrouping"},
      {"{useGrouping: 0}", "RangeError: Value 0 out of range for option useGrouping"},
      // A bad currency is reported before a bad unit, a bad style first.
      {"{style: 'x', currency: 'x'}", "RangeError: Value x out of range for option style"},
      {"{currency: 'x', unit: 'x'}", "RangeError: Invalid currency code : x"},
      {"{get style() { throw new Error('style getter'); }}", "Error: style getter"},
  };
  for (const Case& c : cases) {
    // The constructor call sits in an arrow function so that the throw happens inside attempt(),
    // which logs it as text instead of ending the script.
    EXPECT_EQ(logs(std::string("attempt(() => new Intl.NumberFormat('en', ") + c.options + "))"),
              std::string("throws ") + c.error)
        << c.options;
  }
}

// Reads back what the constructor settled on, defaults and adjustments included. The JSON row also
// pins the order of the properties and the absence of those that do not apply.
TEST_F(NumberFormatTest, ResolvedOptionsReportTheSettledRecord) {
  // Entries of several log calls are joined with "|", and the arguments of one call with a space.
  // In the digit rows, a minimumFractionDigits of 5 lifts the default maximum of 3 to 5, while a
  // minimumSignificantDigits of 5 drops the fraction pair and gives 5 and 21. With
  // roundingPriority 'lessPrecision' both pairs stay, 0 to 3 and 1 to 21. The string 'false'
  // counts as unset: auto normally, min2 in compact notation.
  const testing::ScriptCase cases[] = {
      {"log(JSON.stringify(new Intl.NumberFormat().resolvedOptions()))",
       R"({"locale":"en-US","numberingSystem":"latn","style":"decimal","minimumIntegerDigits":1,)"
       R"("minimumFractionDigits":0,"maximumFractionDigits":3,"useGrouping":"auto","notation":"standard",)"
       R"("signDisplay":"auto","roundingIncrement":1,"roundingMode":"halfExpand","roundingPriority":"auto",)"
       R"("trailingZeroDisplay":"auto"})"},
      {"const o = new Intl.NumberFormat('en-GB', {notation: 'compact'}).resolvedOptions();"
       "log(o.roundingPriority, o.minimumFractionDigits, o.maximumFractionDigits, o.minimumSignificantDigits,"
       "  o.maximumSignificantDigits, o.useGrouping, o.compactDisplay)",
       "morePrecision 0 0 1 2 min2 short"},
      {"const o = new Intl.NumberFormat('en', {style: 'currency', currency: 'eur', currencySign: 'accounting',"
       "  currencyDisplay: 'name'}).resolvedOptions();"
       "log(o.currency, o.currencyDisplay, o.currencySign, o.minimumFractionDigits, o.maximumFractionDigits)",
       "EUR name standard 2 2"},
      {"const u = new Intl.NumberFormat('en', {style: 'unit', unit: 'byte'}).resolvedOptions();"
       "const d = new Intl.NumberFormat('en', {currency: 'usd'}).resolvedOptions();"
       "log(u.unit, u.unitDisplay, 'currency' in u, 'currency' in d, 'unit' in d)",
       "byte short false false false"},
      {"const g = (v, n) => new Intl.NumberFormat('en', {useGrouping: v, notation: n}).resolvedOptions().useGrouping;"
       "log(g(true), g(false), g(''), g('false'), g('false', 'compact'), g('min2'), g(undefined, 'compact'))",
       "always false false auto auto min2 min2"},
      {"const r = (o) => { const x = new Intl.NumberFormat('en', o).resolvedOptions();"
       "  return [x.minimumFractionDigits, x.maximumFractionDigits, x.minimumSignificantDigits,"
       "    x.maximumSignificantDigits, x.roundingPriority].join(); };"
       "log(r({maximumFractionDigits: 1})); log(r({minimumFractionDigits: 5})); log(r({minimumSignificantDigits: 5}));"
       "log(r({style: 'percent', minimumFractionDigits: 1})); log(r({roundingPriority: 'lessPrecision'}))",
       "0,1,,,auto|5,5,,,auto|,,5,21,auto|1,1,,,auto|0,3,1,21,lessPrecision"},
      {"log(new Intl.NumberFormat('en-US-u-nu-thai').resolvedOptions().numberingSystem,"
       "  new Intl.NumberFormat('en-US-u-nu-thai').format(12))",
       "thai \u0E51\u0E52"},
  };
  check(cases);
}

// The format getter has to return the same function each time, bound to its formatter, so it can
// be handed to map() or called with a foreign receiver. The function takes one argument, so the
// index that map() also passes changes nothing.
TEST_F(NumberFormatTest, PartsAndTheBoundFunction) {
  // Calling f() without an argument formats undefined, hence NaN. In the re-entrant script the
  // inner call writes "7", valueOf returns 8, and the outer call must still finish with its own
  // formatter intact. The string '1e2000000' is a valid number, but would need two million digits,
  // so it fails on length and not on parsing.
  const testing::ScriptCase cases[] = {
      {"log(JSON.stringify(new Intl.NumberFormat('en', {style: 'currency', currency: 'USD'}).formatToParts(-1234.5)))",
       R"([{"type":"minusSign","value":"-"},{"type":"currency","value":"$"},{"type":"integer","value":"1"},)"
       R"({"type":"group","value":","},{"type":"integer","value":"234"},{"type":"decimal","value":"."},)"
       R"({"type":"fraction","value":"50"}])"},
      {"const nf = new Intl.NumberFormat(); const f = nf.format; log(f === nf.format, f.length, f(), f.call(5, 1e21));"
       "log(['1', '22'].map(nf.format).join())",
       "true 1 NaN 1,000,000,000,000,000,000,000|1,22"},
      // A value whose conversion uses the same formatter again.
      {"const nf = new Intl.NumberFormat(); log(nf.format({valueOf() { return Number(nf.format(7)) + 1; }}))", "8"},
      {"attempt(() => new Intl.NumberFormat().format(Symbol())); attempt(() => new Intl.NumberFormat().format('1e2000000'))",
       "throws TypeError: cannot convert symbol to number|"
       "throws RangeError: the formatted number would be longer than 1048576 characters"},
  };
  check(cases);
}

// The English outputs of a table of values and options against the texts
// of a reference implementation (testdata/number_reference.tsv, recorded
// once by testdata/record_reference_numbers.cc). The rows where this
// program writes something else on purpose are listed with the reason.
TEST_F(NumberFormatTest, MatchesTheRecordedReference) {
  // Keys are locale, options and value joined by single spaces, exactly as the loop below builds
  // them. The options text must repeat the recorded spelling character for character, or the
  // lookup misses and the reference text is expected.
  const std::map<std::string, std::string> differences = {
      // The long currency name: the built-in data has no currency names,
      // so the code is written ("5.00 USD" against "5.00 US dollars").
      {"en-US {style: 'currency', currency: 'USD', currencyDisplay: 'name'} 5", "5.00\u00A0USD"},
      // The unit's plural form follows the number's value (1), where the
      // reference takes the form of the written text "1.0" (other).
      {"en-US {style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long', minimumFractionDigits: 1} 1",
       "1.0 kilometer per hour"},
  };
  // The path starts from the source directory given at build time, so the test does not depend on
  // the working directory.
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_js/web/format/testdata/number_reference.tsv");
  // Stops the test here, since an unopened stream would just make the loop below run zero times.
  ASSERT_TRUE(in) << "number_reference.tsv";
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string locale, options, value, reference;
    // The first three fields end at a tab and the last takes the rest of the line. A blank line, a
    // missing field or an empty reference text makes a getline fail and ends the test, showing the
    // line.
    ASSERT_TRUE(std::getline(fields, locale, '\t') && std::getline(fields, options, '\t') &&
                std::getline(fields, value, '\t') && std::getline(fields, reference))
        << line;
    const std::string key = locale + " " + options + " " + value;
    auto expected = differences.find(key);
    // Values go in as the script's numbers, except the one with more
    // digits than a double holds, which goes in as its text.
    const std::string argument = value.size() > 17 ? "'" + value + "'" : value;
    // The options column is pasted in as script source. The 17 characters allowed for a plain
    // number include sign and decimal point; longer text is quoted, so that it reaches the
    // formatter as a string without passing through a double.
    const std::string text =
        logs("log(new Intl.NumberFormat('" + locale + "', " + options + ").format(" + argument + "))");
    // A listed difference replaces the recorded text. A mismatch does not stop the loop, so one
    // run reports all rows that differ.
    EXPECT_EQ(text, expected == differences.end() ? reference : expected->second) << key;
    ++rows;
  }
  // Without this an empty table would pass, as no comparison would have been made.
  EXPECT_GT(rows, 0u);
}

// Pins the normal form of a parsed decimal: the value is 0.DIGITS times ten to the exponent.
// 123.45 is 0.12345 times 10^3, and 0.05 is 0.5 times 10^-1.
TEST(ExactDecimal, TextForms) {
  struct Case {
    const char* text;
    // Leading and trailing zeros are gone, so 100 is just "1"; zero has no digits at all.
    const char* digits;
    // Where the decimal point stands, counted from before the first digit. 0012.3400e2 is 1234, so
    // it is 4. Zero has exponent 0.
    int32_t exponent;
    // Kept apart from the digits so that -000 remains a negative zero.
    bool negative;
  };
  const Case cases[] = {
      {"123.45", "12345", 3, false}, {"0.05", "5", -1, false},  {"-000", "", 0, true},     {"1.", "1", 1, false},
      {".5", "5", 0, false},         {"+12e-3", "12", -1, false}, {"100", "1", 3, false}, {"0012.3400e2", "1234", 4, false},
  };
  for (const Case& c : cases) {
    const number::DecimalValue v = parse_decimal(c.text);
    EXPECT_EQ(v.kind, number::DecimalValue::Kind::Finite) << c.text;
    EXPECT_EQ(v.digits, c.digits) << c.text;
    EXPECT_EQ(v.exponent, c.exponent) << c.text;
    EXPECT_EQ(v.negative, c.negative) << c.text;
  }
  // The parser takes the whole text or nothing, and does not trim: " 1" is NaN here, although
  // format(' 1e3 ') in a script gives 1,000, so white space has to be removed before this call.
  for (const char* nan : {"", "-", "e5", "1e+", "1e5x", "1.2.3", "1e2147483648", " 1", "NAN", "0x10"})
    EXPECT_EQ(parse_decimal(nan).kind, number::DecimalValue::Kind::NaN) << nan;
  // The written exponent may reach the lowest 32-bit value. The digit 1 is 0.1 times 10^1, which
  // adds one and gives -2147483647.
  EXPECT_EQ(parse_decimal("1e-2147483648").exponent, -2147483647);
  // Codes without an entry of their own get two digits. The lookup does not change case, so
  // callers must pass the code in upper case, and a longer code that merely begins with a known
  // one, such as JPYX, does not match.
  EXPECT_EQ(currency_digits("JPY"), 0);
  EXPECT_EQ(currency_digits("jpy"), 2);  // compared on the upper-case code
  EXPECT_EQ(currency_digits("JPYX"), 2);
}

}  // namespace
}  // namespace qel_js::web::format::number_format
