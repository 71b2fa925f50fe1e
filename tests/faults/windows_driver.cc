// Fails every Win32 call vork.exe makes on files and the console, one at a
// time, with each error a user meets, cuts every ReadFile and WriteFile
// short, and checks after every run what the Linux driver checks: the
// failure reported with exit status 1, or for a harmless fault the result
// of the run without one, main.sfx the old or the complete new archive,
// main.txt listing exactly the complete entries, nothing else changed.
// The binary is the one shipped: launch_hooked loads the fault hook into
// it from outside. The faults are shared among one process per
// processor. Runs under Wine from Linux, as the end-to-end tests do:
//
//   WINEPREFIX=PREFIX VORK_TEST_EXE=build-windows/vork.exe
//   VORK_TEST_RUNNER=cmake/wine-run.sh build/vork_windows_fault_driver [extract|build]

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/faults/hooked_run.h"
#include "tests/support/run_vork.h"

namespace vork::testing {
namespace {

// Win32 errors, by their numbers.
constexpr int kAccessDenied = 5;
constexpr int kNotEnoughMemory = 8;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kHandleDiskFull = 39;
constexpr int kNetnameDeleted = 64;
constexpr int kInvalidParameter = 87;
constexpr int kDiskFull = 112;

Outcome Run(const Operation& operation, const Fault& fault) {
  if (fault.family.empty()) return RunHooked(operation, {});
  return RunHooked(operation, {"VORK_FAULT_FUNCTION=" + fault.family,
                               "VORK_FAULT_CALL=" + std::to_string(fault.call),
                               "VORK_FAULT_ERROR=" + std::to_string(fault.error_number),
                               "VORK_FAULT_SHORT_CALL=" + std::to_string(fault.short_call)});
}

std::string MessageFor(int error) {
  switch (error) {
    case kAccessDenied: return "File access denied";
    case kHandleDiskFull:
    case kDiskFull: return "Disk full";
  }
  return "I/O error " + std::to_string(error);
}

Expectation Expect(const Fault& fault, const Outcome& faulted) {
  Expectation expectation;
  expectation.message = MessageFor(fault.error_number);
  // The bell may fail unnoticed; a system that answers the move with
  // POSIX semantics with "invalid parameter" is moved the older way.
  const bool posix_move_refused = fault.family == "SetFileInformationByHandle" &&
                                  faulted.faulted.ends_with("(move with POSIX semantics)") &&
                                  fault.error_number == kInvalidParameter;
  // Closing a handle that could only read attributes loses nothing.
  const bool probe_closed =
      fault.family == "CloseHandle" && faulted.faulted.ends_with("(attributes only)");
  expectation.may_go_unnoticed =
      fault.family == "MessageBeep" || posix_move_refused || probe_closed;
  // Whether an input exists is asked through its full name and a handle to
  // it: where either cannot be had, or that handle not closed, the input
  // counts as missing.
  static const std::set<std::string> existence_calls = {"MultiByteToWideChar", "GetFullPathNameW",
                                                        "CreateFileW", "GetFileType",
                                                        "GetFileInformationByHandle"};
  expectation.may_count_as_missing = existence_calls.count(fault.family) > 0 || probe_closed;
  return expectation;
}

std::vector<Fault> FaultsFor(const std::map<std::string, long>& calls) {
  const int errors[] = {kAccessDenied, kSharingViolation, kLockViolation,  kHandleDiskFull,
                        kDiskFull,     kNotEnoughMemory,  kNetnameDeleted, kInvalidParameter};
  const std::set<std::string> transfers = {"ReadFile", "WriteFile"};
  std::vector<Fault> faults;
  for (const auto& [family, count] : calls) {
    for (long call = 1; call <= count; ++call) {
      for (const int error : errors) faults.push_back({family, call, error, 0, false});
      if (transfers.count(family)) faults.push_back({family, 0, 0, call, true});
    }
  }
  return faults;
}

// A build must flush the new archive before it moves it over main.sfx:
// otherwise a crash could leave a main.sfx without its data.
std::vector<std::string> CheckDurableOrder(const Outcome& clean) {
  const auto is_archive_step = [](const std::string& step, const std::string& what) {
    return step.starts_with(what + " .main.sfx.") && step.ends_with(".tmp");
  };
  const long flush = StepIndex(
      clean.steps, [&](const std::string& step) { return is_archive_step(step, "flush"); });
  const long move = StepIndex(
      clean.steps, [&](const std::string& step) { return is_archive_step(step, "move"); });
  if (move < 0) return {"the new archive is never moved over main.sfx"};
  if (flush < 0) return {"the new archive is never flushed"};
  if (flush > move) return {"the new archive is flushed after its move"};
  return {};
}

int Main(int argc, char** argv) {
  // One operation, by name, where one is asked for.
  const std::string only = argc > 1 ? argv[1] : "";
  if (!TargetUnderTest().windows) {
    std::fprintf(stderr, "set VORK_TEST_EXE to vork.exe and VORK_TEST_RUNNER to Wine's runner\n");
    return 2;
  }
  return RunInShards([&](const Shard& shard) {
    FaultTally tally;
    for (const Operation& operation :
         {ExtractionOperation(), ExtractionOverEarlierOutputsOperation(), BuildOperation()}) {
      if (!only.empty() && operation.name != only) continue;
      const Outcome clean = Run(operation, Fault{});
      if (clean.run.exit_code != 0 || clean.calls.empty()) {
        std::printf("%s: the run without a fault failed (exit %d): %s\n", operation.name.c_str(),
                    clean.run.exit_code, clean.run.err.c_str());
        return 1;
      }
      // Found by every share alike: told once.
      if (operation.switch_text == "-b" && shard.index == 0) {
        for (const auto& problem : CheckDurableOrder(clean)) {
          ++tally.violations;
          std::printf("  VIOLATION %s, without a fault: %s\n", operation.name.c_str(),
                      problem.c_str());
        }
      }
      RunFaults(operation.name, operation, Run, clean, FaultsFor(clean.calls), Expect, shard,
                tally);
    }
    if (HookedRestarts() > 0) {
      std::printf("%zu runs started again: Wine did not start them%s\n", HookedRestarts(),
                  DescribeShare(shard).c_str());
    }
    std::printf("%zu points, %zu violations%s\n", tally.points, tally.violations,
                DescribeShare(shard).c_str());
    return tally.violations == 0 ? 0 : 1;
  });
}

}  // namespace
}  // namespace vork::testing

int main(int argc, char** argv) { return vork::testing::Main(argc, argv); }
