/*
 * Tests of the error value, its builders, the mapping from errno to code, and the UTF-8 detail.
 * Properties are compared as whole lists, so a changed order fails as surely as a changed value.
 * The errno cases go through os::files::io_error first and thus cover both steps, number to kind
 * and kind to code, while the table test asks for kinds directly. Expected texts are written out
 * in full because scripts see them.
 */
#include "qel_core/system/service_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qel_core::system {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// The first "code" stands before "syscall"; setting it again removes that entry and appends the
// new one, so the order turns round.
TEST(ServiceErrorProps, AKeySetAgainLeavesOneEntryAtTheEnd) {
  ServiceError error = plain_error(ErrorKind::RangeError, "too far");
  set_error_prop(error, "code", "EONE");
  set_error_prop(error, "syscall", "open");
  set_error_prop(error, "code", "ETWO");
  EXPECT_EQ(error.error_class, ErrorKind::RangeError) << "the kind is kept";
  EXPECT_EQ(error.props, (Props{{"syscall", "open"}, {"code", "ETWO"}}));
  EXPECT_EQ(error.code(), "ETWO");
}

// The code follows the kind and not the number: EPERM shares a kind's code with EACCES, and
// EOPNOTSUPP comes out as "ENOTSUP".
TEST(ServiceErrorCodes, ErrnoValuesMapThroughTheirKinds) {
  struct Case {
    int errno_value;
    const char* code;  // null: no code
  };
  const Case cases[] = {
      {ENOENT, "ENOENT"},     {EACCES, "EACCES"},    {EPERM, "EACCES"},        {ENOTEMPTY, "ENOTEMPTY"},
      {EEXIST, "EEXIST"},     {ENOTDIR, "ENOTDIR"},  {EISDIR, "EISDIR"},       {EXDEV, "EXDEV"},
      {ENAMETOOLONG, "ENAMETOOLONG"},                {ENOSPC, "ENOSPC"},       {ETIMEDOUT, "ETIMEDOUT"},
      {EOPNOTSUPP, "ENOTSUP"}, {ENOMEM, "ENOMEM"},   {EAGAIN, "EAGAIN"},       {EINVAL, "EINVAL"},
      // Kinds without a code: a link loop, too many open files, a device
      // error, work in progress, and a number no row names.
      {ELOOP, nullptr},       {EMFILE, nullptr},     {ENFILE, nullptr},        {EIO, nullptr},
      {EINPROGRESS, nullptr}, {EBADF, nullptr},
  };
  for (const Case& c : cases) {
    const os::files::IoError error = os::files::io_error(c.errno_value);
    const std::optional<std::string_view> code = errno_code_of_io_error(error);
    // Null is handled apart because a string_view must not be built from a null pointer.
    if (c.code == nullptr) {
      EXPECT_EQ(code, std::nullopt) << c.errno_value;
    } else {
      EXPECT_EQ(code, std::string_view(c.code)) << c.errno_value;
    }
  }
}

// Pins the table to the enum at chosen places: OutOfMemory must fall on the last entry, position
// 38, and InvalidFilename on position 33. An enum value inserted earlier without a table entry
// would shift these and fail here.
TEST(ServiceErrorCodes, TheCodeTableEndsWithOutOfMemory) {
  EXPECT_EQ(errno_code_of_kind(os::IoErrorKind::OutOfMemory), "ENOMEM");
  EXPECT_EQ(errno_code_of_kind(os::IoErrorKind::InvalidFilename), "ENAMETOOLONG");
  EXPECT_EQ(errno_code_of_kind(os::IoErrorKind::InvalidData), std::nullopt);
  EXPECT_EQ(errno_code_of_kind(os::IoErrorKind::WriteZero), std::nullopt);
  // Position 39 is the first past the table, so every kind from there on must be caught by the
  // range check and not read out of bounds.
  for (size_t kind = 39; kind < os::kIoErrorKindCount; ++kind) {
    EXPECT_EQ(errno_code_of_kind(static_cast<os::IoErrorKind>(kind)), std::nullopt) << kind;
  }
  EXPECT_EQ(os::files::io_error_of_kind(os::IoErrorKind::NotFound).message, "entity not found");
}

TEST(ServiceErrorBuilders, SharedFormsCarryTheirKeysInOrder) {
  // The "${dataDir}" text is plain data to the builder, which stores it unchanged.
  const ServiceError refused = access_denied_error("no", "fs", "${dataDir}/x");
  EXPECT_EQ(refused.error_class, ErrorKind::Error);
  EXPECT_EQ(refused.props, (Props{{"code", "ERR_ACCESS_DENIED"}, {"permission", "fs"}, {"resource", "${dataDir}/x"}}));

  const ServiceError argument = invalid_arg_error("exists", "path", "expected a string, got 5");
  EXPECT_EQ(argument.error_class, ErrorKind::TypeError);
  EXPECT_EQ(argument.message, "exists: `path`: expected a string, got 5");
  // An argument error carries no `code`; its class and message say it all.
  EXPECT_TRUE(argument.props.empty());

  const ServiceError receiver = illegal_invocation_error("Stats.size", "Stats");
  EXPECT_EQ(receiver.error_class, ErrorKind::TypeError);
  EXPECT_EQ(receiver.message, "Stats.size: Illegal invocation: not a Stats");

  const ServiceError web = platform_unavailable_error();
  EXPECT_EQ(web.message, "native filesystem unavailable on this platform");
  EXPECT_EQ(web.props, (Props{{"code", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"}}));
}

// Each row gives bytes and the exact detail. The length named counts the bytes that fitted, so E0
// 80 80 reports 1: the second byte is already below A0 and only the lead is good. The valid rows
// cover a three-byte sequence between ASCII letters and a four-byte one that ends the input.
TEST(ServiceErrorText, TheFirstBadSequenceIsNamedByItsIndexAndLength) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* detail;  // null: valid
  };
  const Case cases[] = {
      {{0x66, 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{'a', 0xE2, 0x82, 0xAC, 'b'}, nullptr},
      {{0xF0, 0x9F, 0x98, 0x80}, nullptr},
      // A lead byte whose sequence breaks off before its end.
      {{'x', 0xE2, 0x82, 'y'}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {{'x', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 1"},
      // Overlong forms and surrogates are refused at their second byte.
      {{0xC0, 0xAF}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> detail = utf8_error_detail(c.bytes);
    if (c.detail == nullptr) {
      EXPECT_EQ(detail, std::nullopt);
    } else {
      EXPECT_EQ(detail, std::string(c.detail));
    }
  }
  // The detail is passed in ready-made; the builder decodes nothing and only places it in the
  // message.
  const ServiceError error = text_decoding_error("a.txt", "${dataDir}/a.txt", "incomplete utf-8 byte sequence from index 3");
  EXPECT_EQ(error.message, "cannot decode `a.txt` as UTF-8: incomplete utf-8 byte sequence from index 3");
  EXPECT_EQ(error.props, (Props{{"code", "EILSEQ"}, {"path", "${dataDir}/a.txt"}}));
}

}  // namespace
}  // namespace qel_core::system
