#include "app/run.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/failure.h"

namespace vork {
namespace {

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Whatever the run throws ends in the report and status 1, and only after
// the stack has unwound, so that every cleanup guard has done its work.
TEST(RunReportingFailures, EveryExceptionEndsInTheReportAfterTheGuardsRan) {
  // clang-format off
  const struct {
    const char* what;
    void (*fail)();
    std::string class_name;
    std::string report_end;
  } cases[] = {
      {"an I/O failure", [] { throw EInOutError{Site{0x0002000B}, 28, nullptr}; },
       "EInOutError", " at 0002000B.\r\nI/O error 28.\r\n\r\n"},
      {"no memory for a buffer", [] { throw EOutOfMemory{Site{0x00020006}}; }, "EOutOfMemory",
       " at 00020006.\r\nOut of memory.\r\n\r\n"},
      {"no memory elsewhere", [] { throw std::bad_alloc(); }, "EOutOfMemory",
       " at 00010002.\r\nOut of memory.\r\n\r\n"},
      {"a fault in vork itself", [] { throw std::logic_error("never foreseen"); }, "EInOutError",
       " at 00010003.\r\nUnexpected failure.\r\n\r\n"},
      {"something not even an exception", [] { throw 42; }, "EInOutError",
       " at 00010003.\r\nUnexpected failure.\r\n\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    struct Guard {
      bool& ran;
      ~Guard() { ran = true; }
    };
    bool guard_ran = false;
    char program[] = "vork";
    char* argv[] = {program, nullptr};
    ::testing::internal::CaptureStdout();
    const int status = RunReportingFailures(1, argv, [&]() -> int {
      Guard guard{guard_ran};
      c.fail();
      return 0;
    });
    // Compared without CRs: on Windows the capture reads back in text mode.
    // FormatFailureReport's own test checks the line ends.
    const std::string out = WithoutCarriageReturns(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_TRUE(guard_ran) << c.what;
    EXPECT_TRUE(out.starts_with("Exception " + c.class_name + " in module vork")) << c.what << out;
    EXPECT_TRUE(out.ends_with(WithoutCarriageReturns(c.report_end))) << c.what << out;
  }
}

}  // namespace
}  // namespace vork
