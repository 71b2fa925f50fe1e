// vork.exe interrupted by Ctrl-C, or ended by TerminateProcess, before a
// call to the system picked at random among all those a run makes: the
// fault hook delivers Ctrl-C as the system does (the handler on a thread
// of its own) or ends the process there. Whatever the moment, the run
// leaves what it promises.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/faults/fault_checks.h"
#include "tests/faults/hooked_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"

namespace vork::testing {
namespace {

// The exit status Linux sees for STATUS_CONTROL_C_EXIT (0xC000013A), and
// for the hook's TerminateProcess.
constexpr int kControlCExit = 0x3A;
constexpr int kKilledExit = 9;
constexpr int kMomentsPerOperation = 50;

struct Moment {
  const char* action;  // The hook's VORK_FAULT_ACTION.
  long at;             // Before this call, counting from 1.
};

std::string Describe(const Operation& operation, const Moment& moment) {
  return operation.name + ", " + moment.action + " before call " + std::to_string(moment.at);
}

// Ctrl-C ends the run as SIGINT does on Linux: what was being written is
// gone, no report, the status of an interrupted program; or, where it
// comes after the run's last look, the run ends complete.
void CheckInterrupted(const Operation& operation, const Outcome& clean, const Outcome& run,
                      const Moment& moment) {
  const std::string what = Describe(operation, moment);
  EXPECT_EQ(run.run.err, "") << what;
  if (run.run.exit_code == 0) {
    EXPECT_EQ(run.run.out, clean.run.out) << what;
    EXPECT_EQ(run.files, clean.files) << what;
    return;
  }
  EXPECT_EQ(run.run.exit_code, kControlCExit) << what;
  EXPECT_EQ(clean.run.out.compare(0, run.run.out.size(), run.run.out), 0)
      << what << ": printed " << run.run.out;
  const auto problems = operation.switch_text == "-x"
                            ? CheckExtractedFiles(clean, run, false)
                            : CheckBuiltFiles("main.sfx", clean, run, false);
  for (const auto& problem : problems) ADD_FAILURE() << what << ": " << problem;
}

// A kill leaves main.sfx old or new and, besides, at most the one file a
// kill between creating a file and marking it for deletion leaves.
void CheckKilled(const Operation& operation, const Outcome& clean, const Outcome& run,
                 const Moment& moment) {
  const std::string what = Describe(operation, moment);
  EXPECT_EQ(run.run.exit_code, kKilledExit) << what;
  const auto problems = operation.switch_text == "-x"
                            ? CheckExtractedFiles(clean, run, true)
                            : CheckBuiltFiles("main.sfx", clean, run, true);
  for (const auto& problem : problems) ADD_FAILURE() << what << ": " << problem;
}

TEST(WindowsInterrupts, CtrlCOrAKillAtAnyCallLeavesWhatIsPromised) {
  if (!TargetUnderTest().windows) GTEST_SKIP() << "runs against a Windows vork.exe";
  std::mt19937 random(TestSeed());
  for (const Operation& operation :
       {ExtractionOperation(), ExtractionOverEarlierOutputsOperation(), BuildOperation()}) {
    const Outcome clean = RunHooked(operation, {});
    ASSERT_EQ(clean.run.exit_code, 0) << operation.name << ": " << clean.run.err;
    const long calls = TotalCalls(clean);
    ASSERT_GT(calls, 0) << operation.name;
    std::uniform_int_distribution<long> pick(1, calls);
    for (const char* action : {"ctrl-c", "kill"}) {
      int ended_early = 0;
      for (int i = 0; i < kMomentsPerOperation; ++i) {
        const Moment moment{action, pick(random)};
        const Outcome run = RunHooked(operation, {"VORK_FAULT_ACTION=" + std::string(action),
                                                  "VORK_FAULT_AT=" + std::to_string(moment.at)});
        if (std::string(action) == "kill") {
          CheckKilled(operation, clean, run, moment);
        } else {
          CheckInterrupted(operation, clean, run, moment);
        }
        if (run.run.out != clean.run.out) ++ended_early;
      }
      std::printf("%s, %s: %d of %d runs ended before their total line\n", operation.name.c_str(),
                  action, ended_early, kMomentsPerOperation);
    }
  }
  std::printf("%zu runs started again: Wine did not start them\n", HookedRestarts());
}

}  // namespace
}  // namespace vork::testing
