/*
 * Keeps a constant table of decimal numbering systems and finds entries in it by a linear search
 * on the name, either ignoring ASCII case or exactly. A match is expanded to its ten digits by
 * counting up from the stored zero, except for the one system that has its digits listed. Results
 * carry the table's own spelling of the name, whatever case the caller used.
 */
#include "qel_js/web/format/numbering.h"

#include <cstdint>

namespace qel_js::web::format::numbering {

namespace {

struct Row {
  // Must be lower case: the case-insensitive search lowers just the caller's text.
  std::string_view name;
  char32_t zero;  // the digits are the ten code points from here on
};

// Digit zero 0 marks the one system whose digits are not consecutive.
constexpr Row kRows[] = {
    {"adlm", 0x1E950},
    {"ahom", 0x11730},
    {"arab", 0x0660},
    {"arabext", 0x06F0},
    {"bali", 0x1B50},
    {"beng", 0x09E6},
    {"bhks", 0x11C50},
    {"brah", 0x11066},
    {"cakm", 0x11136},
    {"cham", 0xAA50},
    {"deva", 0x0966},
    {"diak", 0x11950},
    {"fullwide", 0xFF10},
    {"gara", 0x10D40},
    {"gong", 0x11DA0},
    {"gonm", 0x11D50},
    {"gujr", 0x0AE6},
    {"gukh", 0x16130},
    {"guru", 0x0A66},
    {"hanidec", 0x0000},
    {"hmng", 0x16B50},
    {"hmnp", 0x1E140},
    {"java", 0xA9D0},
    {"kali", 0xA900},
    {"kawi", 0x11F50},
    {"khmr", 0x17E0},
    {"knda", 0x0CE6},
    {"krai", 0x16D70},
    {"lana", 0x1A80},
    {"lanatham", 0x1A90},
    {"laoo", 0x0ED0},
    {"latn", 0x0030},
    {"lepc", 0x1C40},
    {"limb", 0x1946},
    {"mathbold", 0x1D7CE},
    {"mathdbl", 0x1D7D8},
    {"mathmono", 0x1D7F6},
    {"mathsanb", 0x1D7EC},
    {"mathsans", 0x1D7E2},
    {"mlym", 0x0D66},
    {"modi", 0x11650},
    {"mong", 0x1810},
    {"mroo", 0x16A60},
    {"mtei", 0xABF0},
    {"mymr", 0x1040},
    {"mymrepka", 0x116DA},
    {"mymrpao", 0x116D0},
    {"mymrshan", 0x1090},
    {"mymrtlng", 0xA9F0},
    {"nagm", 0x1E4F0},
    {"newa", 0x11450},
    {"nkoo", 0x07C0},
    {"olck", 0x1C50},
    {"onao", 0x1E5F1},
    {"orya", 0x0B66},
    {"osma", 0x104A0},
    {"outlined", 0x1CCF0},
    {"rohg", 0x10D30},
    {"saur", 0xA8D0},
    {"segment", 0x1FBF0},
    {"shrd", 0x111D0},
    {"sind", 0x112F0},
    {"sinh", 0x0DE6},
    {"sora", 0x110F0},
    {"sund", 0x1BB0},
    {"sunu", 0x11BF0},
    {"takr", 0x116C0},
    {"talu", 0x19D0},
    {"tamldec", 0x0BE6},
    {"telu", 0x0C66},
    {"thai", 0x0E50},
    {"tibt", 0x0F20},
    {"tirh", 0x114D0},
    {"tnsa", 0x16AC0},
    {"tols", 0x11DE0},
    {"vaii", 0xA620},
    {"wara", 0x118E0},
    {"wcho", 0x1E2F0},
};

// Indexed by digit value, so zero comes first.
constexpr std::array<char32_t, 10> kHanidec = {U'\u3007', U'\u4E00', U'\u4E8C', U'\u4E09', U'\u56DB',
                                               U'\u4E94', U'\u516D', U'\u4E03', U'\u516B', U'\u4E5D'};

// Built from kRows at compile time, so a new row appears in names() without a second list to keep
// in step.
constexpr std::array<std::string_view, std::size(kRows)> kNames = [] {
  std::array<std::string_view, std::size(kRows)> out{};
  for (size_t i = 0; i < std::size(kRows); ++i) out[i] = kRows[i].name;
  return out;
}();

// For thai the zero is 0x0E50, so digit 2 becomes 0x0E52.
NumberingSystem system_of(const Row& row) {
  if (row.zero == 0) return {row.name, kHanidec};
  NumberingSystem out{row.name, {}};
  for (char32_t i = 0; i < 10; ++i) out.digits[i] = row.zero + i;
  return out;
}

// ASCII letters only, and independent of the process locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Not symmetric: b is compared as it stands and must already be lower case, so the table name goes
// second.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

// "THAI" finds thai here, while by_exact_name returns nothing for it.
std::optional<NumberingSystem> by_name(std::string_view name) {
  for (const Row& row : kRows) {
    if (equal_ignoring_case(name, row.name)) return system_of(row);
  }
  return std::nullopt;
}

std::optional<NumberingSystem> by_exact_name(std::string_view name) {
  for (const Row& row : kRows) {
    if (name == row.name) return system_of(row);
  }
  return std::nullopt;
}

// A view of static storage, valid for the whole run.
std::span<const std::string_view> names() { return kNames; }

}  // namespace qel_js::web::format::numbering
