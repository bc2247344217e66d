/*
 * Tests the number formatting engine without any script: option records are filled by hand,
 * doubles become decimal values, and the typed parts that come out are compared. Small helpers
 * build a record from a base plus a change, and show() flattens the parts to one line that the
 * tables can hold. As no option reader runs, a case must itself set the fields that belong
 * together, such as a rounding type and its digit limits. Later tests vary the locale data, check
 * rounding on decimal digits directly and probe the limit on output length.
 */
#include "qel_js/web/format/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "qel_js/web/format/locale_registry.h"

namespace qel_js::web::format::number {
namespace {

// Parts written as "type:value|type:value"; U+00A0 shows as "nbsp".
std::string show(const std::vector<FormatPart>& parts) {
  // Types are printed as well as values, so a wrong split or a wrong type fails even when the
  // joined text would be right.
  std::string out;
  for (const FormatPart& part : parts) {
    if (!out.empty()) out += "|";
    std::string value = part.value;
    // U+00A0 is two bytes in UTF-8, hence the length 2. The search restarts from the front after
    // each replacement and ends because "nbsp" does not contain the character.
    for (size_t at; (at = value.find("\u00A0")) != std::string::npos;) value.replace(at, 2, "nbsp");
    out += std::string(part.type) + ":" + value;
  }
  return out;
}

// The reference points into data reached through a temporary result, so the static registry has to
// keep that data for the rest of the run. Passing no numbering system leaves the choice to the
// locale tag.
const locale::Numbers& english(std::string_view tag = "en-US") {
  static locale::LocaleRegistry registry;
  return registry.get_or_build(locale::LanguageTag::of(tag), std::nullopt, locale::CalendarChoice::Unspecified)
      .numbers->value;
}

using Options = std::function<void(NumberFormatOptions&)>;

// Base of the other helpers: it sets the two fraction limits and leaves the remaining fields at
// their defaults. The limits are narrowed to eight bits, so they must lie in 0 to 255.
NumberFormatOptions fraction(int min, int max) {
  NumberFormatOptions o;
  o.minimum_fraction_digits = static_cast<uint8_t>(min);
  o.maximum_fraction_digits = static_cast<uint8_t>(max);
  return o;
}

// Takes the record by value, so a shared base such as a named constant is not altered by the
// change.
NumberFormatOptions with(NumberFormatOptions o, const Options& change) {
  change(o);
  return o;
}

// Both digit limits are active and the finer result wins. 1234 scales to 1.234: no fraction digits
// would give 1, two significant digits give 1.2, so 1.2K. 123456 scales to 123.456: two
// significant digits would give 120, no fraction digits give 123, so 123K.
NumberFormatOptions compact(CompactDisplay display) {
  return with(fraction(0, 0), [&](auto& o) {
    o.notation = Notation::Compact;
    o.compact_display = display;
    o.rounding_type = RoundingType::MorePrecision;
    o.minimum_significant_digits = 1;
    o.maximum_significant_digits = 2;
  });
}

// Two fraction digits are set for whatever code is passed; the engine gets them from the record.
NumberFormatOptions currency(std::string code, CurrencyDisplay display = CurrencyDisplay::Symbol) {
  return with(fraction(2, 2), [&](auto& o) {
    o.style = Style::Currency;
    o.currency_or_unit = code;
    o.currency_display = display;
  });
}

// The identifier goes into the same field that currency() uses for its code, and the style tells
// which of the two it is.
NumberFormatOptions unit(std::string id, UnitDisplay display) {
  return with(fraction(0, 3), [&](auto& o) {
    o.style = Style::Unit;
    o.currency_or_unit = id;
    o.unit_display = display;
  });
}

// With the default record of up to three fraction digits, -0.0001 rounds to zero, which is what
// the sign rows below depend on.
auto sign(SignDisplay display, NumberFormatOptions o = fraction(0, 3)) {
  o.sign_display = display;
  return o;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row: the input, the complete option record and the expected parts in the notation of show().
struct Case {
  // Goes through decimal_from_double, so rounding works on the decimal digits 1.005 and gives
  // 1.01, although the nearest double lies slightly below 1.005.
  double value;
  NumberFormatOptions options;
  std::string parts;
};

TEST(NumberEngine, FormatsByTheOptions) {
  // Three significant digits, no more and no fewer: 0 becomes 0.00, 1.5 becomes 1.50, and 9.999
  // carries to 10.0, which still has three digits.
  const NumberFormatOptions sig3 = with(fraction(0, 3), [](auto& o) {
    o.rounding_type = RoundingType::SignificantDigits;
    o.minimum_significant_digits = 3;
    o.maximum_significant_digits = 3;
  });
  // Makes the two limits tie for 1.5: three significant digits and two fraction digits both round
  // at the second decimal. On a tie MorePrecision takes the significant result, 1.5, and
  // LessPrecision takes the fraction result, 1.50.
  auto precision = [](RoundingType type) {
    return with(fraction(2, 2), [&](auto& o) {
      o.rounding_type = type;
      o.minimum_significant_digits = 1;
      o.maximum_significant_digits = 3;
    });
  };
  auto grouping = [](UseGrouping g) { return with(fraction(0, 3), [&](auto& o) { o.use_grouping = g; }); };
  // The digit limits apply to the scaled number: 123456 becomes 1.23456 and then 1.235 with
  // exponent 5 in scientific notation, but 123.456 with exponent 3 in engineering notation.
  auto notation = [](Notation n) { return with(fraction(0, 3), [&](auto& o) { o.notation = n; }); };
  // The value is multiplied by 100 before rounding, so 0.256 is 25.6 and then 26.
  const NumberFormatOptions percent = with(fraction(0, 0), [](auto& o) { o.style = Style::Percent; });
  // Whether the value is an integer is judged after rounding: 1.001 becomes 1.00 and loses its
  // zeros, while 1.5 stays 1.50.
  const NumberFormatOptions strip = with(fraction(2, 2), [](auto& o) {
    o.trailing_zero_display = TrailingZeroDisplay::StripIfInteger;
  });

  // Several rows exist for the order of steps. Compact 999.95 rounds to 1000 and must then move up
  // to 1K, and 999999 must become 1M, not 1000K. Integer padding comes before grouping, so 1234
  // padded to five digits is 01,234. A value that rounds to zero keeps its minus sign under Auto
  // and loses it under Negative.
  const Case cases[] = {
      {1234.5, fraction(0, 3), "integer:1|group:,|integer:234|decimal:.|fraction:5"},
      {-1234.5, fraction(0, 3), "minusSign:-|integer:1|group:,|integer:234|decimal:.|fraction:5"},
      // Half away from zero on the decimal digits.
      {0.5, fraction(0, 0), "integer:1"},
      {2.5, fraction(0, 0), "integer:3"},
      {-2.5, fraction(0, 0), "minusSign:-|integer:3"},
      {0.49, fraction(0, 0), "integer:0"},
      {1.005, fraction(0, 2), "integer:1|decimal:.|fraction:01"},
      // Signs of zero and of values that round to zero.
      {-0.0, sign(SignDisplay::Auto), "minusSign:-|integer:0"},
      {-0.0, sign(SignDisplay::Always), "minusSign:-|integer:0"},
      {-0.0, sign(SignDisplay::ExceptZero), "integer:0"},
      {-0.0, sign(SignDisplay::Negative), "integer:0"},
      {-0.0, sign(SignDisplay::Never), "integer:0"},
      {-0.0001, sign(SignDisplay::Auto), "minusSign:-|integer:0"},
      {-0.0001, sign(SignDisplay::Negative), "integer:0"},
      {5, sign(SignDisplay::ExceptZero), "plusSign:+|integer:5"},
      {kNaN, fraction(0, 3), "nan:NaN"},
      {kNaN, sign(SignDisplay::Always), "plusSign:+|nan:NaN"},
      {kNaN, sign(SignDisplay::ExceptZero), "plusSign:+|nan:NaN"},
      {-kInf, fraction(0, 3), "minusSign:-|infinity:\u221E"},
      {-kInf, sign(SignDisplay::Never), "infinity:\u221E"},
      {kNaN, percent, "nan:NaN|percentSign:%"},
      // Significant digits and the two precision choices.
      {0, sig3, "integer:0|decimal:.|fraction:00"},
      {1.5, sig3, "integer:1|decimal:.|fraction:50"},
      {9.999, sig3, "integer:10|decimal:.|fraction:0"},
      {1.5, precision(RoundingType::MorePrecision), "integer:1|decimal:.|fraction:5"},
      {1.5, precision(RoundingType::LessPrecision), "integer:1|decimal:.|fraction:50"},
      {0.256, percent, "integer:26|percentSign:%"},
      // Scientific and engineering.
      {123456, notation(Notation::Scientific),
       "integer:1|decimal:.|fraction:235|exponentSeparator:E|exponentInteger:5"},
      {0.00012, notation(Notation::Scientific),
       "integer:1|decimal:.|fraction:2|exponentSeparator:E|exponentMinusSign:-|exponentInteger:4"},
      {0, notation(Notation::Scientific), "integer:0|exponentSeparator:E|exponentInteger:0"},
      {123456, notation(Notation::Engineering),
       "integer:123|decimal:.|fraction:456|exponentSeparator:E|exponentInteger:3"},
      {999999, with(notation(Notation::Engineering), [](auto& o) { o.maximum_fraction_digits = 0; }),
       "integer:1|exponentSeparator:E|exponentInteger:6"},
      // Compact.
      {1234, compact(CompactDisplay::Short), "integer:1|decimal:.|fraction:2|compact:K"},
      {12345, compact(CompactDisplay::Short), "integer:12|compact:K"},
      {123456, compact(CompactDisplay::Short), "integer:123|compact:K"},
      {999, compact(CompactDisplay::Short), "integer:999"},
      {999.95, compact(CompactDisplay::Short), "integer:1|compact:K"},
      {999999, compact(CompactDisplay::Short), "integer:1|compact:M"},
      {0, compact(CompactDisplay::Short), "integer:0"},
      {1234, compact(CompactDisplay::Long), "integer:1|decimal:.|fraction:2|literal: |compact:thousand"},
      // Grouping and padding.
      {1234, grouping(UseGrouping::Always), "integer:1|group:,|integer:234"},
      {1234, grouping(UseGrouping::Min2), "integer:1234"},
      {12345, grouping(UseGrouping::Min2), "integer:12|group:,|integer:345"},
      {12345, grouping(UseGrouping::False), "integer:12345"},
      {7, with(fraction(0, 3), [](auto& o) { o.minimum_integer_digits = 3; }), "integer:007"},
      {1234, with(fraction(0, 3), [](auto& o) { o.minimum_integer_digits = 5; }), "integer:01|group:,|integer:234"},
      {1, strip, "integer:1"},
      {1.5, strip, "integer:1|decimal:.|fraction:50"},
      {1.001, strip, "integer:1"},
      // Currency.
      {1234.5, currency("USD"), "currency:$|integer:1|group:,|integer:234|decimal:.|fraction:50"},
      {-5, currency("USD"), "minusSign:-|currency:$|integer:5|decimal:.|fraction:00"},
      {5, currency("USD", CurrencyDisplay::Code), "currency:USD|literal:nbsp|integer:5|decimal:.|fraction:00"},
      {5, currency("USD", CurrencyDisplay::Name), "integer:5|decimal:.|fraction:00|literal:nbsp|currency:USD"},
      {5, currency("CHF"), "currency:CHF|literal:nbsp|integer:5|decimal:.|fraction:00"},
      {5, currency("EUR"), "currency:\u20AC|integer:5|decimal:.|fraction:00"},
      {5, currency("XYZ"), "currency:XYZ|literal:nbsp|integer:5|decimal:.|fraction:00"},
      // Units.
      {50, unit("kilometer-per-hour", UnitDisplay::Short), "integer:50|literal: |unit:km/h"},
      {50, unit("kilometer-per-hour", UnitDisplay::Narrow), "integer:50|unit:km/h"},
      {50, unit("kilometer-per-hour", UnitDisplay::Long), "integer:50|literal: |unit:kilometers per hour"},
      {1, unit("kilometer-per-hour", UnitDisplay::Long), "integer:1|literal: |unit:kilometer per hour"},
      {1, with(unit("kilometer-per-hour", UnitDisplay::Long), [](auto& o) { o.minimum_fraction_digits = 1; }),
       "integer:1|decimal:.|fraction:0|literal: |unit:kilometer per hour"},
      {50, unit("percent", UnitDisplay::Short), "integer:50|unit:%"},
      {50, unit("percent", UnitDisplay::Long), "integer:50|literal: |unit:percent"},
      {72, unit("fahrenheit", UnitDisplay::Narrow), "integer:72|unit:\u00B0"},
      // Temperatures, like percentages, take their short unit without a space.
      {-3.5, unit("celsius", UnitDisplay::Short), "minusSign:-|integer:3|decimal:.|fraction:5|unit:\u00B0C"},
      {72, unit("fahrenheit", UnitDisplay::Short), "integer:72|unit:\u00B0F"},
      {20, unit("degree", UnitDisplay::Short), "integer:20|literal: |unit:deg"},
      {1200, with(unit("meter", UnitDisplay::Long), [](auto& o) {
         // The compact suffix comes before the unit. compact_display is not touched, so the short
         // K appears even though the unit is written in its long form.
         o.notation = Notation::Compact;
         o.rounding_type = RoundingType::MorePrecision;
         o.maximum_fraction_digits = 0;
         o.maximum_significant_digits = 2;
       }),
       "integer:1|decimal:.|fraction:2|compact:K|literal: |unit:meters"},
  };
  for (const Case& c : cases) {
    auto parts = format_to_parts(decimal_from_double(c.value), c.options, english());
    // A failed result has no parts to read, so the test must stop before the dereference below.
    ASSERT_TRUE(parts) << c.value;
    EXPECT_EQ(show(*parts), c.parts) << c.value << " expected " << c.parts;
  }
}

// Checks that separators, group sizes, currency placement and digits come from the locale data and
// are not fixed in the engine. Three tests of shipped locales are followed by altered copies and
// by another numbering system.
TEST(NumberEngine, LocaleSymbolsAndDigits) {
  // en-IN groups by twos after the first three; en-ZA uses the no-break space.
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(1234567), fraction(0, 3), english("en-IN"))),
            "12,34,567");
  // Six digits are the shortest case with two groups of unequal size: the last group has three
  // digits, the one before it two.
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(123456), fraction(0, 3), english("en-IN"))), "1,23,456");
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(1234.5), fraction(0, 3), english("en-ZA"))),
            "1\u00A0234,5");
  // The symbol depends on the locale: the same currency that is $ in en-US is written as its code
  // here, with a no-break space.
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(5), currency("USD"), english("en-AU"))), "USD\u00A05.00");

  // A copy, since english() returns a reference to data shared by the other tests. A minimum of 2
  // asks for two digits before the first separator: 1234 has one and stays whole, 12345 has two
  // and becomes 12,345.
  locale::Numbers numbers = english();
  numbers.min_grouping = 2;
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(1234), fraction(0, 3), numbers)), "1234");
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(12345), fraction(0, 3), numbers)), "12,345");

  // Currency amounts have separators of their own. They are set to differ from the ordinary ones,
  // so the result shows which pair was used; the symbol moves behind the number with a no-break
  // space between.
  locale::Numbers after = english();
  after.currency_before = false;
  after.currency_group = " ";
  after.currency_decimal = ",";
  auto parts = format_to_parts(decimal_from_double(1234.5), currency("USD"), after);
  EXPECT_EQ(show(*parts), "integer:1|group: |integer:234|decimal:,|fraction:50|literal:nbsp|currency:$");

  locale::LocaleRegistry registry;
  // The numbering system is passed separately, so the tag can remain plain en-US while digits and
  // separators change.
  const auto arab = registry.get_or_build(locale::LanguageTag::of("en-US"), numbering::by_name("arab"),
                                          locale::CalendarChoice::Unspecified);
  EXPECT_EQ(join_parts(*format_to_parts(decimal_from_double(-1234.5), fraction(0, 3), arab.numbers->value)),
            "\u061C-\u0661\u066C\u0662\u0663\u0664\u066B\u0665");
  auto scientific = format_to_parts(decimal_from_double(123),
                                    with(fraction(0, 3), [](auto& o) { o.notation = Notation::Scientific; }),
                                    arab.numbers->value);
  // 123 is 1.23 times 10^2, and the last part is that 2. It must use the digits of the numbering
  // system just as the mantissa does.
  EXPECT_EQ(scientific->back().value, "\u0662");
  // A sign of direction marks around the core: literals, then the sign.
  EXPECT_EQ(show(*format_to_parts(decimal_from_double(-1), fraction(0, 0), arab.numbers->value)),
            "literal:\u061C|minusSign:-|integer:\u0661");
}

// Decimal values are compared as whole structs, which works because each number has one normal
// form, without outer zeros.
TEST(NumberEngine, DecimalValuesAndRounding) {
  EXPECT_EQ(decimal_from_double(123.45), (DecimalValue{DecimalValue::Kind::Finite, "12345", 3, false}));
  EXPECT_EQ(decimal_from_double(0.05), (DecimalValue{DecimalValue::Kind::Finite, "5", -1, false}));
  EXPECT_EQ(decimal_from_double(-0.0), (DecimalValue{DecimalValue::Kind::Finite, "", 0, true}));
  EXPECT_EQ(decimal_from_double(1e21).digits, "1");
  // 1e21 is 0.1 times 10^22. The zeros are implied by the exponent and are not stored.
  EXPECT_EQ(decimal_from_double(1e21).exponent, 22);
  const DecimalValue v = decimal_from_double(9.96);
  // The second argument counts digits kept from the first one on. 9.96 is "996" with exponent 1;
  // two digits give 10, and the carry leaves "1" with exponent 2.
  EXPECT_EQ(round_to_digits(v, 2), (DecimalValue{DecimalValue::Kind::Finite, "1", 2, false}));
  // A negative count cuts above the first digit with room to spare, so the value becomes zero in
  // its normal form, with exponent 0.
  EXPECT_EQ(round_to_digits(v, -1), (DecimalValue{DecimalValue::Kind::Finite, "", 0, false}));
  // Asking for more digits than there are adds no zeros.
  EXPECT_EQ(round_to_digits(v, 5), v);
}

// A few stored digits can stand for a huge text, so the engine has to refuse by computed length.
// The values are built by hand, as no double reaches such exponents.
TEST(NumberEngine, RefusesATextPastTheBound) {
  DecimalValue huge{DecimalValue::Kind::Finite, "1", 2000000001, false};
  auto parts = format_to_parts(huge, fraction(0, 3), english());
  ASSERT_FALSE(parts);
  EXPECT_EQ(parts.error(), kTooLong);
  // Tiny values are just as long: about two billion zeros would follow the decimal point.
  DecimalValue tiny{DecimalValue::Kind::Finite, "1", -2000000000, false};
  NumberFormatOptions significant = fraction(0, 3);
  // Needed for this case, because three fraction digits would round the value to a short 0.
  significant.rounding_type = RoundingType::SignificantDigits;
  EXPECT_FALSE(format_to_parts(tiny, significant, english()));
  // Written in scientific notation the same value is short.
  EXPECT_EQ(join_parts(*format_to_parts(huge, with(fraction(0, 3), [](auto& o) { o.notation = Notation::Scientific; }),
                                        english())),
            "1E2000000000");
  // Ten to the power 999999 has one million digits, just under the limit of 1048576. Grouping is
  // off because 333333 separators would push the text past it.
  DecimalValue fits{DecimalValue::Kind::Finite, "1", 1000000, false};
  EXPECT_TRUE(format_to_parts(fits, with(fraction(0, 3), [](auto& o) { o.use_grouping = UseGrouping::False; }),
                              english()));
}

}  // namespace
}  // namespace qel_js::web::format::number
