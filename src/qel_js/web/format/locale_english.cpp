// The built-in English locale data, in the same JSON form as the data an
// application supplies for further languages.
#include <string>

#include "qel_js/web/format/locale.h"
#include "qel_util/panic.h"

namespace qel_js::web::format::locale {

namespace {

// Region entries replace whole keys and do not fall back on one another, so "US" and "PH" repeat
// what "" holds. "CA" restates `numeric` and `text` in full but leaves `shortYear2digit` at the
// base's false; "AU" changes only the hour cycle and exponential, keeping day before month.
// `numbers` names no numbering system, which makes latn the native one. Compact entries are
// exponent then suffix: 1500 scaled by 3 gives 1.5 and "K", and the long suffixes start with a
// space because they are appended directly. Where a relative form lacks `one`, `other` serves: "1
// hr. ago".
constexpr std::string_view kEnglishText = R"json({
 "numbers":{"decimal":".","group":",","minGrouping":1,"indian":false,"minus":"-","percent":"%","currencyBefore":true,"currencySpace":"","compactShort":[[3,"K"],[6,"M"],[9,"B"],[12,"T"]],"compactLong":[[3," thousand"],[6," million"],[9," billion"],[12," trillion"]]},
 "currencies":{"AFN":["AFN","؋"],"ARS":["ARS","$"],"AUD":["A$","$"],"BRL":"R$","CAD":["CA$","$"],"CHF":["CHF","Fr."],"CLP":["CLP","$"],"CNY":["CN¥","¥"],"COP":["COP","$"],"DKK":["DKK","kr"],"EUR":"€","GBP":"£","HKD":["HK$","$"],"IDR":["IDR","Rp"],"ILS":"₪","INR":"₹","JPY":["JP¥","¥"],"KRW":"₩","MXN":["MX$","$"],"MYR":["MYR","RM"],"NGN":["NGN","₦"],"NOK":["NOK","kr"],"NZD":["NZ$","$"],"PHP":"₱","PLN":["PLN","zł"],"RUB":["RUB","₽"],"SEK":["SEK","kr"],"SGD":["SGD","$"],"THB":["THB","฿"],"TRY":["TRY","₺"],"TWD":["NT$","$"],"UAH":["UAH","₴"],"USD":["US$","$"],"VND":"₫","ZAR":["ZAR","R"]},
 "currencyRegions":{
  "":{"JPY":"¥","USD":"$"},
  "US":{"JPY":"¥","USD":"$"},
  "PH":{"JPY":"¥","USD":"$"},
  "CA":{"CAD":"$"},
  "AU":{"AUD":"$","BRL":["BRL","R$"],"CAD":["CAD","$"],"CNY":["CNY","¥"],"EUR":["EUR","€"],"GBP":["GBP","£"],"HKD":["HKD","$"],"ILS":["ILS","₪"],"INR":["INR","₹"],"JPY":["JPY","¥"],"KRW":["KRW","₩"],"MXN":["MXN","$"],"NZD":["NZD","$"],"PHP":["PHP","₱"],"SEK":["SEK","Kr"],"TWD":["TWD","$"],"USD":["USD","$"],"VND":["VND","₫"]},
  "NZ":{"NZD":"$"},
  "IN":{"USD":"$"},
  "ZA":{"ZAR":"R"},
  "MX":{"JPY":"¥","USD":"$"},
  "SG":{"SGD":"$"}},
 "dates":{"hour12":false,"padHour24":true,"am":"AM","pm":"PM","periodFirst":false,"periodSpace":" ","hourSuffix":"","numeric":[["day","/"],["month","/"],["year",""]],"shortYear2digit":false,"text":[["day"," "],["month"," "],["year",""]],"textLong":null,"weekdayFirst":true,"weekdaySep":", ","dateTimeSep":", ","names":{"months":["January","February","March","April","May","June","July","August","September","October","November","December"],"monthsShort":["Jan","Feb","Mar","Apr","May","Jun","Jul","Aug","Sep","Oct","Nov","Dec"],"weekdays":["Sunday","Monday","Tuesday","Wednesday","Thursday","Friday","Saturday"],"weekdaysShort":["Sun","Mon","Tue","Wed","Thu","Fri","Sat"]},"cjk":false},
 "lists":{
  "conjunction":{"long":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, and {1}","pair":"{0} and {1}"},"short":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, & {1}","pair":"{0} & {1}"},"narrow":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, {1}","pair":"{0}, {1}"}},
  "disjunction":{"long":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, or {1}","pair":"{0} or {1}"},"short":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, or {1}","pair":"{0} or {1}"},"narrow":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, or {1}","pair":"{0} or {1}"}},
  "unit":{"long":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, {1}","pair":"{0}, {1}"},"short":{"start":"{0}, {1}","middle":"{0}, {1}","end":"{0}, {1}","pair":"{0}, {1}"},"narrow":{"start":"{0} {1}","middle":"{0} {1}","end":"{0} {1}","pair":"{0} {1}"}}},
 "relative":{
  "long":{"second":{"past":{"one":"{0} second ago","other":"{0} seconds ago"},"future":{"one":"in {0} second","other":"in {0} seconds"},"relative":{"0":"now"}},"minute":{"past":{"one":"{0} minute ago","other":"{0} minutes ago"},"future":{"one":"in {0} minute","other":"in {0} minutes"},"relative":{"0":"this minute"}},"hour":{"past":{"one":"{0} hour ago","other":"{0} hours ago"},"future":{"one":"in {0} hour","other":"in {0} hours"},"relative":{"0":"this hour"}},"day":{"past":{"one":"{0} day ago","other":"{0} days ago"},"future":{"one":"in {0} day","other":"in {0} days"},"relative":{"-1":"yesterday","0":"today","1":"tomorrow"}},"week":{"past":{"one":"{0} week ago","other":"{0} weeks ago"},"future":{"one":"in {0} week","other":"in {0} weeks"},"relative":{"-1":"last week","0":"this week","1":"next week"}},"month":{"past":{"one":"{0} month ago","other":"{0} months ago"},"future":{"one":"in {0} month","other":"in {0} months"},"relative":{"-1":"last month","0":"this month","1":"next month"}},"quarter":{"past":{"one":"{0} quarter ago","other":"{0} quarters ago"},"future":{"one":"in {0} quarter","other":"in {0} quarters"},"relative":{"-1":"last quarter","0":"this quarter","1":"next quarter"}},"year":{"past":{"one":"{0} year ago","other":"{0} years ago"},"future":{"one":"in {0} year","other":"in {0} years"},"relative":{"-1":"last year","0":"this year","1":"next year"}}},
  "short":{"second":{"past":{"other":"{0} sec. ago"},"future":{"other":"in {0} sec."},"relative":{"0":"now"}},"minute":{"past":{"other":"{0} min. ago"},"future":{"other":"in {0} min."},"relative":{"0":"this minute"}},"hour":{"past":{"other":"{0} hr. ago"},"future":{"other":"in {0} hr."},"relative":{"0":"this hour"}},"day":{"past":{"one":"{0} day ago","other":"{0} days ago"},"future":{"one":"in {0} day","other":"in {0} days"},"relative":{"-1":"yesterday","0":"today","1":"tomorrow"}},"week":{"past":{"other":"{0} wk. ago"},"future":{"other":"in {0} wk."},"relative":{"-1":"last wk.","0":"this wk.","1":"next wk."}},"month":{"past":{"other":"{0} mo. ago"},"future":{"other":"in {0} mo."},"relative":{"-1":"last mo.","0":"this mo.","1":"next mo."}},"quarter":{"past":{"one":"{0} qtr. ago","other":"{0} qtrs. ago"},"future":{"one":"in {0} qtr.","other":"in {0} qtrs."},"relative":{"-1":"last qtr.","0":"this qtr.","1":"next qtr."}},"year":{"past":{"other":"{0} yr. ago"},"future":{"other":"in {0} yr."},"relative":{"-1":"last yr.","0":"this yr.","1":"next yr."}}},
  "narrow":{"second":{"past":{"other":"{0}s ago"},"future":{"other":"in {0}s"},"relative":{"0":"now"}},"minute":{"past":{"other":"{0}m ago"},"future":{"other":"in {0}m"},"relative":{"0":"this minute"}},"hour":{"past":{"other":"{0}h ago"},"future":{"other":"in {0}h"},"relative":{"0":"this hour"}},"day":{"past":{"other":"{0}d ago"},"future":{"other":"in {0}d"},"relative":{"-1":"yesterday","0":"today","1":"tomorrow"}},"week":{"past":{"other":"{0}w ago"},"future":{"other":"in {0}w"},"relative":{"-1":"last wk.","0":"this wk.","1":"next wk."}},"month":{"past":{"other":"{0}mo ago"},"future":{"other":"in {0}mo"},"relative":{"-1":"last mo.","0":"this mo.","1":"next mo."}},"quarter":{"past":{"other":"{0}q ago"},"future":{"other":"in {0}q"},"relative":{"-1":"last qtr.","0":"this qtr.","1":"next qtr."}},"year":{"past":{"other":"{0}y ago"},"future":{"other":"in {0}y"},"relative":{"-1":"last yr.","0":"this yr.","1":"next yr."}}}},
 "regions":{
  "":{"dates":{"hour12":true,"numeric":[["month","/"],["day","/"],["year",""]],"shortYear2digit":true,"text":[["month"," "],["day",", "],["year",""]]}},
  "US":{"dates":{"hour12":true,"numeric":[["month","/"],["day","/"],["year",""]],"shortYear2digit":true,"text":[["month"," "],["day",", "],["year",""]]}},
  "PH":{"dates":{"hour12":true,"numeric":[["month","/"],["day","/"],["year",""]],"shortYear2digit":true,"text":[["month"," "],["day",", "],["year",""]]}},
  "CA":{"dates":{"hour12":true,"numeric":[["year","-"],["month","-"],["day",""]],"text":[["month"," "],["day",", "],["year",""]]}},
  "AU":{"numbers":{"exponential":"e"},"dates":{"hour12":true}},
  "NZ":{"dates":{"hour12":true}},
  "IN":{"numbers":{"indian":true},"dates":{"hour12":true}},
  "ZA":{"numbers":{"group":" ","decimal":","}}}
}
)json";

}  // namespace

// Gives the text without parsing it, so it works whether or not `english_data` has run. The view
// points at a string literal and stays valid for the whole process; its length comes with it, and
// the raw literal keeps the line breaks after the opening and closing braces.
std::string_view english_text() { return kEnglishText; }

// The first call pays for the parse; later calls return the same tree. It is const and shared
// between threads, which is why `build_locale_data` overlays regions and symbols on copies of its
// sections. Only the JSON syntax is checked here. A section with a missing field or a wrong type
// still parses, and shows up later as the error message of the build that reads it, so an edit to
// the text needs both a parse and a build for each region to be tested.
const JsonValue& english_data() {
  // A function-local static: one thread parses, the others wait for it.
  static const JsonValue value = [] {
    // This is the plain parse, not `parse_keeping_repeats`, so the record readers' refusal of a
    // field named twice does not cover this tree. Keep the keys of each object in the text unique.
    // The parse takes the whole literal, including the line break at either end, which JSON allows
    // as whitespace.
    auto parsed = qel_util::json::parse(kEnglishText);
    // This check has to come before the dereference below, since reading the value of an
    // `expected` that holds an error is undefined behaviour. The text is part of the program, so a
    // failure is not handed to the caller as a message, unlike the errors of `build_locale_data`.
    // The header promises the "English data" prefix.
    if (!parsed) qel_util::invariant_stop("English data: " + parsed.error().to_string());
    // The move matters: `*parsed` is not a plain local name, so returning it without `std::move`
    // would copy the entire tree. The lambda returns by value, and that result becomes the static
    // itself.
    return std::move(*parsed);
  }();
  // Callers may keep this reference, and pointers into the tree such as the region entry in
  // `build_locale_data`, because the static is never replaced or changed after it is built.
  return value;
}

}  // namespace qel_js::web::format::locale
