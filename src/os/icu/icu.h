// ICU's common library (break iterators, character properties, case
// mapping, bidi levels, IDNA, locale ids and the resource bundles of its
// data), opened on the first call that needs it: a process whose start asks
// none of these (a first frame of ASCII text) maps none of its pages, nor
// the shared C++ runtime that it needs.
//
// The functions are ICU's C functions under names of this module, taking
// this module's opaque handles and plain integers, so that callers need
// none of ICU's headers. When the library or one of its functions is
// missing, each function answers as ICU does when it fails: a call with a
// status sets it to a failure and returns nothing (a null handle, a zero
// length), a property answers false or zero, a case fold returns the
// character itself. Switched off (kFeatureIcuCommon), the library reads as
// missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/testing/available.h"

namespace os::icu {

inline constexpr os::testing::Feature kFeatureIcuCommon{"os::icu::common_library"};

// ICU's status code: zero is success, a negative value a warning, a positive
// one a failure.
using ErrorCode = int32_t;
inline constexpr ErrorCode kZeroError = 0;
inline constexpr ErrorCode kMissingResourceError = 2;
inline constexpr ErrorCode kFileAccessError = 4;
inline constexpr ErrorCode kBufferOverflowError = 15;
inline constexpr ErrorCode kStringNotTerminatedWarning = -124;
constexpr bool failed(ErrorCode code) { return code > kZeroError; }
constexpr bool succeeded(ErrorCode code) { return code <= kZeroError; }

// Whether the library opens (and all its functions are there); the reason
// it does not in `error` when given.
bool available(const char** error = nullptr);

// --- Break iterators -------------------------------------------------------
struct BreakIterator;
struct Text;
enum class BreakKind : int32_t { kCharacter = 0, kWord = 1, kLine = 2 };
inline constexpr int32_t kBreakDone = -1;

// A break iterator of `kind` for `locale` ("" is the root), with no text.
BreakIterator* break_open(BreakKind kind, const char* locale, ErrorCode* status);
void break_close(BreakIterator* it);
void break_set_text(BreakIterator* it, const char16_t* text, int32_t length, ErrorCode* status);
void break_set_utext(BreakIterator* it, Text* text, ErrorCode* status);
int32_t break_following(BreakIterator* it, int32_t offset);
int32_t break_preceding(BreakIterator* it, int32_t offset);
int32_t break_next(BreakIterator* it);
bool break_is_boundary(BreakIterator* it, int32_t offset);

// A text over UTF-8 bytes (which it does not copy), for break_set_utext;
// offsets are then byte offsets.
Text* text_open_utf8(const char* text, int64_t length, ErrorCode* status);
void text_close(Text* text);

// --- Character properties --------------------------------------------------
enum class Property : int32_t {
  kAlphabetic = 0,
  kGraphemeExtend = 11,
  kLowercase = 22,
  kUppercase = 30,
  kWhiteSpace = 31,
  kXidContinue = 32,
  kXidStart = 33,
  kEmojiPresentation = 58,
  kNumericType = 0x1009,
};
inline constexpr int32_t kNumericTypeNone = 0;
// The general category masks of the control (Cc, Cf, Cs, Co, Cn) and the
// separator (Zs, Zl, Zp) categories.
inline constexpr uint32_t kCategoryControlMask = 491521;
inline constexpr uint32_t kCategorySeparatorMask = 28672;
constexpr uint32_t category_mask(int8_t category) { return uint32_t{1} << category; }

bool has_binary_property(char32_t c, Property property);
int32_t int_property_value(char32_t c, Property property);
bool is_white_space(char32_t c);
// ICU's narrower white space (a string's trimming): the space separators
// but the no-break ones, the line and paragraph separators, and the
// controls 9-13 and 28-31.
bool is_whitespace(char32_t c);
// The general category; 0 (unassigned) when the library is missing.
int8_t char_type(char32_t c);
// The default simple case fold of `c`.
char32_t fold_case(char32_t c);

// --- Case mapping ----------------------------------------------------------
// The full lower-case mapping of UTF-16 text in `locale`; the needed length
// is returned (with kBufferOverflowError when it exceeds `capacity`).
int32_t to_lower(char16_t* dest, int32_t capacity, const char16_t* src, int32_t length, const char* locale,
                 ErrorCode* status);
// The root locale's full lower-case mapping of UTF-16 text (to_lower with
// its buffer made to fit); none when the mapping fails.
std::optional<std::u16string> lower_case(std::u16string_view text);
// The root locale's full upper- and lower-case mappings of UTF-8 text.
int32_t utf8_to_upper(char* dest, int32_t capacity, const char* src, int32_t length, ErrorCode* status);
int32_t utf8_to_lower(char* dest, int32_t capacity, const char* src, int32_t length, ErrorCode* status);

// --- Bidi levels -----------------------------------------------------------
struct Bidi;
using BidiLevel = uint8_t;
Bidi* bidi_open_sized(int32_t max_length, int32_t max_runs, ErrorCode* status);
void bidi_close(Bidi* bidi);
void bidi_set_para(Bidi* bidi, const char16_t* text, int32_t length, BidiLevel paragraph_level, ErrorCode* status);
const BidiLevel* bidi_levels(Bidi* bidi, ErrorCode* status);
// The visual order of runs at `levels` (the identity when the library is
// missing).
void bidi_reorder_visual(const BidiLevel* levels, int32_t length, int32_t* index_map);

// --- IDNA ------------------------------------------------------------------
struct Idna;
inline constexpr uint32_t kIdnaUseStd3Rules = 2;
inline constexpr uint32_t kIdnaCheckBidi = 4;
inline constexpr uint32_t kIdnaCheckContextj = 8;
inline constexpr uint32_t kIdnaNontransitionalToAscii = 16;
inline constexpr uint32_t kIdnaNontransitionalToUnicode = 32;
inline constexpr uint32_t kIdnaErrorEmptyLabel = 1;
inline constexpr uint32_t kIdnaErrorLabelTooLong = 2;
inline constexpr uint32_t kIdnaErrorDomainNameTooLong = 4;
inline constexpr uint32_t kIdnaErrorLeadingHyphen = 8;
inline constexpr uint32_t kIdnaErrorTrailingHyphen = 16;
inline constexpr uint32_t kIdnaErrorHyphen34 = 32;

Idna* idna_open_uts46(uint32_t options, ErrorCode* status);
void idna_close(Idna* idna);
// A domain name's ASCII form; the processing's error bits in `errors`.
int32_t idna_name_to_ascii_utf8(const Idna* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                                uint32_t* errors, ErrorCode* status);

// --- Locale ids ------------------------------------------------------------
inline constexpr int32_t kLocaleFullnameCapacity = 157;
inline constexpr int32_t kLocaleLanguageCapacity = 12;
inline constexpr int32_t kLocaleCountryCapacity = 4;
inline constexpr int32_t kLocaleScriptCapacity = 6;
inline constexpr int32_t kLocaleKeywordAndValuesCapacity = 100;

int32_t locale_for_language_tag(const char* tag, char* locale, int32_t capacity, int32_t* parsed_length,
                                ErrorCode* status);
int32_t locale_to_language_tag(const char* locale, char* tag, int32_t capacity, bool strict, ErrorCode* status);
int32_t locale_add_likely_subtags(const char* locale, char* out, int32_t capacity, ErrorCode* status);
int32_t locale_language(const char* locale, char* out, int32_t capacity, ErrorCode* status);
int32_t locale_script(const char* locale, char* out, int32_t capacity, ErrorCode* status);
int32_t locale_country(const char* locale, char* out, int32_t capacity, ErrorCode* status);
int32_t locale_parent(const char* locale, char* out, int32_t capacity, ErrorCode* status);
int32_t locale_keyword_value(const char* locale, const char* keyword, char* out, int32_t capacity,
                             ErrorCode* status);
uint32_t locale_lcid(const char* locale);
int32_t locale_for_lcid(uint32_t lcid, char* locale, int32_t capacity, ErrorCode* status);
bool locale_is_right_to_left(const char* locale);

// --- Resource bundles of ICU's data ----------------------------------------
struct ResourceBundle;
// A resource's type (res_type).
inline constexpr int32_t kResourceNone = -1;
inline constexpr int32_t kResourceString = 0;
inline constexpr int32_t kResourceTable = 2;
inline constexpr int32_t kResourceInt = 7;
// Which locale a bundle's data came from.
inline constexpr int32_t kActualLocale = 0;

ResourceBundle* res_open(const char* package, const char* locale, ErrorCode* status);
ResourceBundle* res_open_direct(const char* package, const char* locale, ErrorCode* status);
void res_close(ResourceBundle* bundle);
ResourceBundle* res_by_key(const ResourceBundle* bundle, const char* key, ResourceBundle* fill, ErrorCode* status);
ResourceBundle* res_by_index(const ResourceBundle* bundle, int32_t index, ResourceBundle* fill, ErrorCode* status);
ResourceBundle* res_next_resource(ResourceBundle* bundle, ResourceBundle* fill, ErrorCode* status);
bool res_has_next(const ResourceBundle* bundle);
int32_t res_size(const ResourceBundle* bundle);
// The type of the resource; -1 (none) when the library is missing.
int32_t res_type(const ResourceBundle* bundle);
const char* res_key(const ResourceBundle* bundle);
const char16_t* res_string(const ResourceBundle* bundle, int32_t* length, ErrorCode* status);
const char16_t* res_string_by_index(const ResourceBundle* bundle, int32_t index, int32_t* length, ErrorCode* status);
const char16_t* res_string_by_key(const ResourceBundle* bundle, const char* key, int32_t* length, ErrorCode* status);
int32_t res_int(const ResourceBundle* bundle, ErrorCode* status);
const int32_t* res_int_vector(const ResourceBundle* bundle, int32_t* length, ErrorCode* status);
const char* res_locale_by_type(const ResourceBundle* bundle, int32_t type, ErrorCode* status);

// The next id of an enumeration that ICU's functions made (the i18n
// library's zone list); null at its end.
struct Enumeration;
const char* enum_next(Enumeration* e, int32_t* length, ErrorCode* status);
void enum_close(Enumeration* e);

// ICU's invariant characters of UTF-16 units as chars (a unit outside
// them as a NUL).
void chars_of_units(const char16_t* units, char* out, int32_t length);

}  // namespace os::icu
