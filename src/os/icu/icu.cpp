/*
 * Forwards a set of plain functions to ICU's common library, which is loaded at run time rather
 * than linked. The first use opens the library, binds every listed function into one table of
 * pointers and opens a shared case map; the result is kept for the whole process. Each wrapper
 * asks common() for that table, converts its opaque pointers and enums to ICU's types and makes
 * the call. With no table it returns a neutral value, and the wrappers that take a status report
 * kFileAccessError through it.
 */
#include "os/icu/icu.h"

#include <numeric>
#include <string>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/uenum.h>
#include <unicode/uidna.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/uvernum.h>

#include "qel_util/shared_library.h"

namespace os::icu {
namespace {

namespace sl = qel_util::shared_library;

// The header's plain values are ICU's own.
static_assert(sizeof(UErrorCode) == sizeof(ErrorCode));
// ICU writes its codes straight into the caller's status, so these must be the same numbers.
static_assert(kBufferOverflowError == U_BUFFER_OVERFLOW_ERROR);
static_assert(kStringNotTerminatedWarning == U_STRING_NOT_TERMINATED_WARNING);
static_assert(kMissingResourceError == U_MISSING_RESOURCE_ERROR && kFileAccessError == U_FILE_ACCESS_ERROR);
// break_open casts the kind without translating it, and the wrappers return kBreakDone where ICU
// would return UBRK_DONE.
static_assert(int32_t(BreakKind::kCharacter) == UBRK_CHARACTER && int32_t(BreakKind::kWord) == UBRK_WORD &&
              int32_t(BreakKind::kLine) == UBRK_LINE && kBreakDone == UBRK_DONE);
// Property is cast straight to UProperty, so an enumerator that differed would silently query
// another property.
static_assert(int32_t(Property::kAlphabetic) == UCHAR_ALPHABETIC &&
              int32_t(Property::kGraphemeExtend) == UCHAR_GRAPHEME_EXTEND &&
              int32_t(Property::kWhiteSpace) == UCHAR_WHITE_SPACE &&
              int32_t(Property::kXidContinue) == UCHAR_XID_CONTINUE &&
              int32_t(Property::kXidStart) == UCHAR_XID_START &&
              int32_t(Property::kEmojiPresentation) == UCHAR_EMOJI_PRESENTATION &&
              int32_t(Property::kNumericType) == UCHAR_NUMERIC_TYPE && kNumericTypeNone == U_NT_NONE);
// These masks have one bit per category number, so a char_type result is tested as 1 << type: a
// control character's 15 gives 0x8000.
static_assert(kCategoryControlMask == U_GC_C_MASK && kCategorySeparatorMask == U_GC_Z_MASK);
// idna_open_uts46 passes the option bits on unchanged.
static_assert(kIdnaUseStd3Rules == UIDNA_USE_STD3_RULES && kIdnaCheckBidi == UIDNA_CHECK_BIDI &&
              kIdnaCheckContextj == UIDNA_CHECK_CONTEXTJ &&
              kIdnaNontransitionalToAscii == UIDNA_NONTRANSITIONAL_TO_ASCII &&
              kIdnaNontransitionalToUnicode == UIDNA_NONTRANSITIONAL_TO_UNICODE);
// idna_name_to_ascii_utf8 copies ICU's error bits out as they are.
static_assert(kIdnaErrorEmptyLabel == UIDNA_ERROR_EMPTY_LABEL && kIdnaErrorLabelTooLong == UIDNA_ERROR_LABEL_TOO_LONG &&
              kIdnaErrorDomainNameTooLong == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG &&
              kIdnaErrorLeadingHyphen == UIDNA_ERROR_LEADING_HYPHEN &&
              kIdnaErrorTrailingHyphen == UIDNA_ERROR_TRAILING_HYPHEN && kIdnaErrorHyphen34 == UIDNA_ERROR_HYPHEN_3_4);
// ICU's capacities count the terminating NUL, so a buffer of this size needs no extra byte.
static_assert(kLocaleFullnameCapacity == ULOC_FULLNAME_CAPACITY && kLocaleLanguageCapacity == ULOC_LANG_CAPACITY &&
              kLocaleCountryCapacity == ULOC_COUNTRY_CAPACITY && kLocaleScriptCapacity == ULOC_SCRIPT_CAPACITY &&
              kLocaleKeywordAndValuesCapacity == ULOC_KEYWORD_AND_VALUES_CAPACITY);
// res_type returns ICU's number and res_locale_by_type casts the caller's, with no translation in
// either.
static_assert(kResourceNone == URES_NONE && kResourceString == URES_STRING && kResourceTable == URES_TABLE &&
              kResourceInt == URES_INT && kActualLocale == ULOC_ACTUAL_LOCALE);
// Level arrays pass between the two sides without being copied, so the element widths must agree.
static_assert(sizeof(BidiLevel) == sizeof(UBiDiLevel));

// Two steps are needed because # does not expand its argument. QEL_ICU_TEXT(ubrk_open) alone gives
// "ubrk_open"; going through QEL_ICU_NAME expands ICU's renaming macro first and gives
// "ubrk_open_72".
#define QEL_ICU_TEXT(x) #x
#define QEL_ICU_NAME(x) QEL_ICU_TEXT(x)
// The symbol names carry the major version, so the library must have that of the headers: 72 asks
// for "libicuuc.so.72".
constexpr char kCommonSoname[] = "libicuuc.so." QEL_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);

// Every function called, under the versioned names that ICU's headers
// rename them to (ubrk_open is ubrk_open_72).
#define QEL_ICU_FUNCTIONS(X)                                                                                        \
  X(ubrk_open) X(ubrk_close) X(ubrk_setText) X(ubrk_setUText) X(ubrk_following) X(ubrk_preceding) X(ubrk_next)      \
  X(ubrk_isBoundary) X(utext_openUTF8) X(utext_close) X(u_hasBinaryProperty) X(u_getIntPropertyValue)               \
  X(u_isUWhiteSpace) X(u_isWhitespace) X(u_charType) X(u_foldCase) X(u_strToLower) X(ucasemap_open)                 \
  X(ucasemap_close) X(ucasemap_utf8ToUpper) X(ucasemap_utf8ToLower) X(ubidi_openSized) X(ubidi_close)               \
  X(ubidi_setPara) X(ubidi_getLevels) X(ubidi_reorderVisual) X(uidna_openUTS46) X(uidna_close)                      \
  X(uidna_nameToASCII_UTF8) X(uloc_forLanguageTag) X(uloc_toLanguageTag) X(uloc_addLikelySubtags)                   \
  X(uloc_getLanguage) X(uloc_getScript) X(uloc_getCountry) X(uloc_getParent) X(uloc_getKeywordValue)                \
  X(uloc_getLCID) X(uloc_getLocaleForLCID) X(uloc_isRightToLeft) X(ures_open) X(ures_openDirect) X(ures_close)      \
  X(ures_getByKey) X(ures_getByIndex) X(ures_getNextResource) X(ures_hasNext) X(ures_getSize) X(ures_getType)       \
  X(ures_getKey) X(ures_getString) X(ures_getStringByIndex) X(ures_getStringByKey) X(ures_getInt)                   \
  X(ures_getIntVector) X(ures_getLocaleByType) X(uenum_next) X(uenum_close) X(u_UCharsToChars)

// One pointer per listed function, typed from ICU's own declaration so that calls are checked by
// the compiler. The decltype is not evaluated and so needs no linking against ICU.
struct Common {
#define QEL_ICU_SLOT(name) decltype(&::name) name = nullptr;
  // ICU's renaming macros apply to the member names too, both here and in the wrappers'
  // c->ubrk_open, so the two agree.
  QEL_ICU_FUNCTIONS(QEL_ICU_SLOT)
#undef QEL_ICU_SLOT
  // The root locale's case map, shared: ICU allows its use from several
  // threads at once.
  UCaseMap* root_case_map = nullptr;
};

// The static is initialised once even when several threads arrive together. A failed load is kept
// as well and is not tried again.
const sl::Loaded<Common>& loaded() {
  static const sl::Loaded<Common> library =
      sl::open<Common>(kCommonSoname, [](void* handle, sl::Loaded<Common>& out) {
#define QEL_ICU_BIND(name) sl::bind_symbol(handle, kCommonSoname, "", QEL_ICU_NAME(name), out.table.name, out.error);
        QEL_ICU_FUNCTIONS(QEL_ICU_BIND)
#undef QEL_ICU_BIND
        if (!out.error.empty()) return;
        // Reached only when binding left no error, since ucasemap_open is itself called through
        // the table being filled.
        UErrorCode status = U_ZERO_ERROR;
        // No wrapper closes this map; utf8_to_upper and utf8_to_lower borrow it for each call.
        out.table.root_case_map = out.table.ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) out.error = "cannot open the root case map: status " + std::to_string(status);
      });
  return library;
}

// The table, or none (and `status`, when given and not yet failing, set to
// a failure).
const Common* common(ErrorCode* status = nullptr) {
  // The feature switch is asked on every call, so ICU can be turned off after it was loaded. While
  // it is off, this line does not open the library.
  const Common* table = os::testing::available(kFeatureIcuCommon) ? sl::table_of(loaded(), nullptr) : nullptr;
  // An earlier failure is kept, as ICU's own functions do, so a chain of calls reports its first
  // error.
  if (!table && status && succeeded(*status)) *status = kFileAccessError;
  return table;
}

// Lets ICU read and update the caller's status in place, which the size check above permits.
UErrorCode* st(ErrorCode* status) { return reinterpret_cast<UErrorCode*>(status); }
// The opaque pointers handed out are ICU's own, merely retyped. These casts turn them back and
// neither copy nor take ownership.
UBreakIterator* to(BreakIterator* it) { return reinterpret_cast<UBreakIterator*>(it); }
UText* to(Text* text) { return reinterpret_cast<UText*>(text); }
UBiDi* to(Bidi* bidi) { return reinterpret_cast<UBiDi*>(bidi); }
const UIDNA* to(const Idna* idna) { return reinterpret_cast<const UIDNA*>(idna); }
UIDNA* to(Idna* idna) { return reinterpret_cast<UIDNA*>(idna); }
UResourceBundle* to(ResourceBundle* bundle) { return reinterpret_cast<UResourceBundle*>(bundle); }
const UResourceBundle* to(const ResourceBundle* bundle) { return reinterpret_cast<const UResourceBundle*>(bundle); }
UEnumeration* to(Enumeration* e) { return reinterpret_cast<UEnumeration*>(e); }
ResourceBundle* from(UResourceBundle* bundle) { return reinterpret_cast<ResourceBundle*>(bundle); }

}  // namespace

// error is written only when the library is unavailable. The text belongs to this module and must
// not be freed. An empty load error without a table means the switch is off; telling the two apart
// may itself load the library.
bool available(const char** error) {
  const Common* table = common();
  if (!table && error) {
    *error = loaded().error.empty() ? "switched off" : loaded().error.c_str();
  }
  return table != nullptr;
}

// The iterator starts without text, so break_set_text or break_set_utext has to follow before it
// is moved. The caller releases it with break_close.
BreakIterator* break_open(BreakKind kind, const char* locale, ErrorCode* status) {
  const Common* c = common(status);
  if (!c) return nullptr;
  return reinterpret_cast<BreakIterator*>(
      c->ubrk_open(static_cast<UBreakIteratorType>(kind), locale, nullptr, 0, st(status)));
}

void break_close(BreakIterator* it) {
  if (const Common* c = common(); c && it) c->ubrk_close(to(it));
}

// ICU keeps the pointer and does not copy the text, so the characters must stay alive and
// unchanged while the iterator is used on them.
void break_set_text(BreakIterator* it, const char16_t* text, int32_t length, ErrorCode* status) {
  if (const Common* c = common(status)) c->ubrk_setText(to(it), text, length, st(status));
}

// ICU makes a shallow clone of the UText, so the Text may be closed afterwards, but the characters
// beneath it must stay. Over UTF-8 the iterator's offsets count bytes.
void break_set_utext(BreakIterator* it, Text* text, ErrorCode* status) {
  if (const Common* c = common(status)) c->ubrk_setUText(to(it), to(text), st(status));
}

// Finds the first boundary strictly after offset. Without the library kBreakDone reads as no
// further boundary, so a caller's loop ends.
int32_t break_following(BreakIterator* it, int32_t offset) {
  const Common* c = common();
  return c ? c->ubrk_following(to(it), offset) : kBreakDone;
}

// The mirror of break_following: the last boundary strictly before offset.
int32_t break_preceding(BreakIterator* it, int32_t offset) {
  const Common* c = common();
  return c ? c->ubrk_preceding(to(it), offset) : kBreakDone;
}

int32_t break_next(BreakIterator* it) {
  const Common* c = common();
  return c ? c->ubrk_next(to(it)) : kBreakDone;
}

// Not a pure query: ICU also moves the iterator, to offset if that is a boundary and otherwise to
// the next one after it.
bool break_is_boundary(BreakIterator* it, int32_t offset) {
  const Common* c = common();
  return c && c->ubrk_isBoundary(to(it), offset);
}

// The null first argument makes ICU allocate the UText, which text_close must release. It refers
// to the caller's bytes without copying them; a length of -1 means NUL-terminated.
Text* text_open_utf8(const char* text, int64_t length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? reinterpret_cast<Text*>(c->utext_openUTF8(nullptr, text, length, st(status))) : nullptr;
}

void text_close(Text* text) {
  if (const Common* c = common(); c && text) c->utext_close(to(text));
}

bool has_binary_property(char32_t ch, Property property) {
  const Common* c = common();
  return c && c->u_hasBinaryProperty(static_cast<UChar32>(ch), static_cast<UProperty>(property));
}

// The 0 returned without the library equals U_NT_NONE, so for kNumericType the character counts as
// not numeric.
int32_t int_property_value(char32_t ch, Property property) {
  const Common* c = common();
  return c ? c->u_getIntPropertyValue(static_cast<UChar32>(ch), static_cast<UProperty>(property)) : 0;
}

// Follows Unicode's White_Space property, which includes the no-break space U+00A0.
bool is_white_space(char32_t ch) {
  const Common* c = common();
  return c && c->u_isUWhiteSpace(static_cast<UChar32>(ch));
}

// Differs from is_white_space: ICU's Java-like rule leaves out no-break spaces such as U+00A0 and
// takes in the separators U+001C to U+001F.
bool is_whitespace(char32_t ch) {
  const Common* c = common();
  return c && c->u_isWhitespace(static_cast<UChar32>(ch));
}

// The 0 returned without the library is ICU's category for unassigned characters.
int8_t char_type(char32_t ch) {
  const Common* c = common();
  return c ? c->u_charType(static_cast<UChar32>(ch)) : int8_t{0};
}

// Simple folding maps one character to one character, so U+00DF stays as it is and does not become
// "ss".
char32_t fold_case(char32_t ch) {
  const Common* c = common();
  return c ? static_cast<char32_t>(c->u_foldCase(static_cast<UChar32>(ch), U_FOLD_CASE_DEFAULT)) : ch;
}

// Returns the full length of the result even when it exceeds capacity, which lets lower_case size
// its second attempt.
int32_t to_lower(char16_t* dest, int32_t capacity, const char16_t* src, int32_t length, const char* locale,
                 ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->u_strToLower(dest, capacity, src, length, locale, st(status)) : 0;
}

std::optional<std::u16string> lower_case(std::u16string_view text) {
  // Lower-casing can lengthen text, as when U+0130 becomes i plus U+0307. The eight spare units
  // let small growth fit at once.
  std::u16string out(text.size() + 8, u'\0');
  // Two attempts are enough, since an overflow reports the length needed. If 20 units grow to 40,
  // the first buffer of 28 overflows and the second holds exactly 40.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ErrorCode status = kZeroError;
    const int32_t n = to_lower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                               static_cast<int32_t>(text.size()), "", &status);
    if (status == kBufferOverflowError) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    // A second buffer of exactly n units has no room for a terminator, which ICU reports as a
    // warning and not a failure, so the result is accepted.
    if (failed(status)) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::nullopt;
}

// Lengths are in bytes and the result may be longer than the source: U+0149 takes two bytes, its
// upper case three. On overflow the return value is the length needed.
int32_t utf8_to_upper(char* dest, int32_t capacity, const char* src, int32_t length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ucasemap_utf8ToUpper(c->root_case_map, dest, capacity, src, length, st(status)) : 0;
}

int32_t utf8_to_lower(char* dest, int32_t capacity, const char* src, int32_t length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ucasemap_utf8ToLower(c->root_case_map, dest, capacity, src, length, st(status)) : 0;
}

// Nonzero maxima reserve the memory now, and a longer text then fails in bidi_set_para; 0 lets ICU
// allocate as needed.
Bidi* bidi_open_sized(int32_t max_length, int32_t max_runs, ErrorCode* status) {
  const Common* c = common(status);
  return c ? reinterpret_cast<Bidi*>(c->ubidi_openSized(max_length, max_runs, st(status))) : nullptr;
}

void bidi_close(Bidi* bidi) {
  if (const Common* c = common(); c && bidi) c->ubidi_close(to(bidi));
}

// ICU keeps a pointer to the text, which must outlive the use of bidi or last until the next call
// here. The null argument means that no explicit embedding levels are given.
void bidi_set_para(Bidi* bidi, const char16_t* text, int32_t length, BidiLevel paragraph_level, ErrorCode* status) {
  if (const Common* c = common(status)) c->ubidi_setPara(to(bidi), text, length, paragraph_level, nullptr, st(status));
}

// Needs a successful bidi_set_para first. The array belongs to bidi, has one level per UTF-16 unit
// and lasts until the next paragraph or bidi_close.
const BidiLevel* bidi_levels(Bidi* bidi, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ubidi_getLevels(to(bidi), st(status)) : nullptr;
}

// Fills index_map so that index_map[visual] is the logical index: levels 0 0 1 1 give 0 1 3 2.
void bidi_reorder_visual(const BidiLevel* levels, int32_t length, int32_t* index_map) {
  if (const Common* c = common()) {
    c->ubidi_reorderVisual(levels, length, index_map);
  } else if (length > 0) {
    // Without the library the map is the identity, so the text keeps its logical order.
    std::iota(index_map, index_map + length, 0);
  }
}

Idna* idna_open_uts46(uint32_t options, ErrorCode* status) {
  const Common* c = common(status);
  return c ? reinterpret_cast<Idna*>(c->uidna_openUTS46(options, st(status))) : nullptr;
}

void idna_close(Idna* idna) {
  if (const Common* c = common(); c && idna) c->uidna_close(to(idna));
}

// Without the library errors is left unwritten, so status must be checked before it is read.
int32_t idna_name_to_ascii_utf8(const Idna* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                                uint32_t* errors, ErrorCode* status) {
  const Common* c = common(status);
  if (!c) return 0;
  // The initializer sets the structure's size field, which ICU checks before it fills in the rest.
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = c->uidna_nameToASCII_UTF8(to(idna), name, length, dest, capacity, &info, st(status));
  // Problems with the name itself, such as a label that is too long, appear here while status
  // still reports success, so a caller has to look at both.
  if (errors) *errors = info.errors;
  return n;
}

// A malformed tail need not fail: ICU converts the leading part it understands, and parsed_length
// says how much of the tag that was.
int32_t locale_for_language_tag(const char* tag, char* locale, int32_t capacity, int32_t* parsed_length,
                                ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_forLanguageTag(tag, locale, capacity, parsed_length, st(status)) : 0;
}

// With strict set, an ill-formed part of the locale is a failure; otherwise ICU leaves that part
// out.
int32_t locale_to_language_tag(const char* locale, char* tag, int32_t capacity, bool strict, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_toLanguageTag(locale, tag, capacity, strict, st(status)) : 0;
}

// Fills in the probable script and region: "en" becomes "en_Latn_US".
int32_t locale_add_likely_subtags(const char* locale, char* out, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_addLikelySubtags(locale, out, capacity, st(status)) : 0;
}

int32_t locale_language(const char* locale, char* out, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getLanguage(locale, out, capacity, st(status)) : 0;
}

int32_t locale_script(const char* locale, char* out, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getScript(locale, out, capacity, st(status)) : 0;
}

int32_t locale_country(const char* locale, char* out, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getCountry(locale, out, capacity, st(status)) : 0;
}

// Cuts off the last subtag: "zh_Hant_TW" gives "zh_Hant".
int32_t locale_parent(const char* locale, char* out, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getParent(locale, out, capacity, st(status)) : 0;
}

int32_t locale_keyword_value(const char* locale, const char* keyword, char* out, int32_t capacity,
                             ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getKeywordValue(locale, keyword, out, capacity, st(status)) : 0;
}

// "en_US" gives 0x0409. ICU also returns 0 for a locale it has no identifier for, so 0 does not by
// itself mean that the library is absent.
uint32_t locale_lcid(const char* locale) {
  const Common* c = common();
  return c ? c->uloc_getLCID(locale) : 0;
}

int32_t locale_for_lcid(uint32_t lcid, char* locale, int32_t capacity, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uloc_getLocaleForLCID(lcid, locale, capacity, st(status)) : 0;
}

bool locale_is_right_to_left(const char* locale) {
  const Common* c = common();
  return c && c->uloc_isRightToLeft(locale);
}

ResourceBundle* res_open(const char* package, const char* locale, ErrorCode* status) {
  const Common* c = common(status);
  return c ? from(c->ures_open(package, locale, st(status))) : nullptr;
}

// Unlike res_open, this does not fall back to a parent or default locale when the one asked for
// has no bundle.
ResourceBundle* res_open_direct(const char* package, const char* locale, ErrorCode* status) {
  const Common* c = common(status);
  return c ? from(c->ures_openDirect(package, locale, st(status))) : nullptr;
}

void res_close(ResourceBundle* bundle) {
  if (const Common* c = common(); c && bundle) c->ures_close(to(bundle));
}

// ICU reuses fill when it is given and otherwise allocates a bundle that the caller must close.
// Returning fill without the library means that a caller who assigns the result back to the same
// variable keeps the pointer to close.
ResourceBundle* res_by_key(const ResourceBundle* bundle, const char* key, ResourceBundle* fill, ErrorCode* status) {
  const Common* c = common(status);
  return c ? from(c->ures_getByKey(to(bundle), key, to(fill), st(status))) : fill;
}

ResourceBundle* res_by_index(const ResourceBundle* bundle, int32_t index, ResourceBundle* fill, ErrorCode* status) {
  const Common* c = common(status);
  return c ? from(c->ures_getByIndex(to(bundle), index, to(fill), st(status))) : fill;
}

// Steps the bundle's own iterator, hence the non-const parameter; res_has_next tells whether
// another step is possible.
ResourceBundle* res_next_resource(ResourceBundle* bundle, ResourceBundle* fill, ErrorCode* status) {
  const Common* c = common(status);
  return c ? from(c->ures_getNextResource(to(bundle), to(fill), st(status))) : fill;
}

bool res_has_next(const ResourceBundle* bundle) {
  const Common* c = common();
  return c && c->ures_hasNext(to(bundle));
}

int32_t res_size(const ResourceBundle* bundle) {
  const Common* c = common();
  return c ? c->ures_getSize(to(bundle)) : 0;
}

int32_t res_type(const ResourceBundle* bundle) {
  const Common* c = common();
  return c ? c->ures_getType(to(bundle)) : URES_NONE;
}

// Null is also an ordinary answer, for an item without a key such as an array element.
const char* res_key(const ResourceBundle* bundle) {
  const Common* c = common();
  return c ? c->ures_getKey(to(bundle)) : nullptr;
}

// The string lies in ICU's resource data and is not copied: the caller must not free it, nor use
// it after closing the bundle.
const char16_t* res_string(const ResourceBundle* bundle, int32_t* length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getString(to(bundle), length, st(status)) : nullptr;
}

const char16_t* res_string_by_index(const ResourceBundle* bundle, int32_t index, int32_t* length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getStringByIndex(to(bundle), index, length, st(status)) : nullptr;
}

const char16_t* res_string_by_key(const ResourceBundle* bundle, const char* key, int32_t* length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getStringByKey(to(bundle), key, length, st(status)) : nullptr;
}

// 0 can be a stored value too, so only status tells a failure apart.
int32_t res_int(const ResourceBundle* bundle, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getInt(to(bundle), st(status)) : 0;
}

// length receives the number of integers, not bytes.
const int32_t* res_int_vector(const ResourceBundle* bundle, int32_t* length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getIntVector(to(bundle), length, st(status)) : nullptr;
}

// With kActualLocale this names the locale that supplied the data, which after a fallback differs
// from the one asked for.
const char* res_locale_by_type(const ResourceBundle* bundle, int32_t type, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->ures_getLocaleByType(to(bundle), static_cast<ULocDataLocaleType>(type), st(status)) : nullptr;
}

// Null with a successful status is the end of the list, and null with a failure is an error. The
// string belongs to the enumeration and lasts until the next call on it.
const char* enum_next(Enumeration* e, int32_t* length, ErrorCode* status) {
  const Common* c = common(status);
  return c ? c->uenum_next(to(e), length, st(status)) : nullptr;
}

void enum_close(Enumeration* e) {
  if (const Common* c = common(); c && e) c->uenum_close(to(e));
}

// Writes exactly length chars and no terminator, so the caller adds one if it needs it.
void chars_of_units(const char16_t* units, char* out, int32_t length) {
  if (const Common* c = common()) {
    c->u_UCharsToChars(units, out, length);
  } else {
    // ASCII is copied as it is and any other unit becomes NUL: 'A' stays 0x41, while U+00E9 gives
    // 0.
    for (int32_t i = 0; i < length; ++i) out[i] = units[i] < 0x80 ? static_cast<char>(units[i]) : '\0';
  }
}

#undef QEL_ICU_FUNCTIONS
#undef QEL_ICU_NAME
#undef QEL_ICU_TEXT

}  // namespace os::icu
