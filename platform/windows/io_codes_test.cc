/*
 * Checks FailureFromSystemError against a table: each named error gets its code and text, both
 * disk-full errors give 101, and any other error keeps its own number, which MessageOf turns into
 * "I/O error N".
 */
#include <gtest/gtest.h>

#include "platform/windows/system_call.h"

namespace vork {
namespace {

TEST(FailureFromSystemError, NamesTheKnownRefusalsAndNumbersEverythingElse) {
  const struct {
    DWORD error;
    int code;
    std::string_view message;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, "File not found"},
      {ERROR_PATH_NOT_FOUND, 3, "Invalid filename"},
      {ERROR_TOO_MANY_OPEN_FILES, 4, "Too many open files"},
      {ERROR_ACCESS_DENIED, 5, "File access denied"},
      {ERROR_DISK_FULL, 101, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, 101, "Disk full"},
      {ERROR_SHARING_VIOLATION, 32, "I/O error 32"},
      {ERROR_LOCK_VIOLATION, 33, "I/O error 33"},
      {ERROR_INVALID_HANDLE, 6, "I/O error 6"},
  };
  for (const auto& c : cases) {
    // The failure must carry the given site's code through unchanged.
    const EInOutError failure = FailureFromSystemError(c.error, Site{7});
    EXPECT_EQ(failure.code, c.code) << "error " << c.error;
    EXPECT_EQ(MessageOf(failure), c.message) << "error " << c.error;
    EXPECT_EQ(failure.site.code, 7u);
  }
}

}  // namespace
}  // namespace vork
