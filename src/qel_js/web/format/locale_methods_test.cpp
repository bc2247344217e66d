/*
 * Runs small scripts against the locale methods and compares their logged output with an expected
 * string. In that string `|` separates the log entries, a space separates the values of one entry,
 * and a caught exception reads as "throws" with its name and message.
 */
#include "qel_js/web/format/locale_methods.h"

#include <gtest/gtest.h>

#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::locale_methods {
namespace {

using LocaleMethodsTest = testing::IntlScriptTest;

TEST_F(LocaleMethodsTest, DatesNumbersAndBigIntsUseTheIntlPipeline) {
  // The second case pins the order of the checks: a NaN date answers "Invalid Date" despite the
  // options 5 and null and the locale 'e', while a valid date with the same null or 'e' throws.
  // The third shows a string receiver being converted, a BigInt keeping all 20 digits, which a
  // double could not hold, and one function object serving both prototypes.
  const testing::ScriptCase cases[] = {
      {"const d = new Date(Date.UTC(2024, 0, 2, 15, 4, 5)); const o = {timeZone: 'UTC'};"
       "log(d.toLocaleString('en-US', o)); log(d.toLocaleDateString('en-US', o)); log(d.toLocaleTimeString('en-US', o));"
       "log(d.toLocaleString('en-GB', o), d.toLocaleDateString(undefined, {timeZone: 'UTC', dateStyle: 'long'}))",
       "1/2/2024, 3:04:05 PM|1/2/2024|3:04:05 PM|2/1/2024, 15:04:05 January 2, 2024"},
      {"const bad = new Date(NaN); log(bad.toLocaleDateString('en', 5), bad.toLocaleString('e', null),"
       "  bad.toLocaleTimeString());"
       "attempt(() => Date.prototype.toLocaleTimeString.call({})); attempt(() => new Date(0).toLocaleString('en', null));"
       "attempt(() => new Date(0).toLocaleString('e'))",
       "Invalid Date Invalid Date Invalid Date|throws TypeError: this is not a Date object.|"
       "throws TypeError: options must be an object|throws RangeError: Incorrect locale information provided: e"},
      {"log(Number.prototype.toLocaleString.call('5'), (1234.5).toLocaleString(), (1234.5).toLocaleString('en-IN',"
       "  {style: 'currency', currency: 'INR'}), 12345678901234567890n.toLocaleString(),"
       "  BigInt.prototype.toLocaleString === Number.prototype.toLocaleString, Number.prototype.toLocaleString.length)",
       "5 1,234.5 \u20B91,234.50 12,345,678,901,234,567,890 true 0"},
      {"attempt(() => (1).toLocaleString('en', {style: 'currency'}));"
       "attempt(() => Number.prototype.toLocaleString.call(Symbol()))",
       "throws TypeError: Currency code is required with currency style.|"
       "throws TypeError: cannot convert symbol to number"},
      {"log(Date.prototype.toLocaleString.length, Date.prototype.toLocaleDateString.name,"
       "  Object.getOwnPropertyDescriptor(Date.prototype, 'toLocaleTimeString').enumerable)",
       "0 toLocaleDateString false"},
  };
  check(cases);
}

}  // namespace
}  // namespace qel_js::web::format::locale_methods
