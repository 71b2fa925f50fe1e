#include "tests/faults/hooked_run.h"

#include <cstdio>

#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_helpers.h"

namespace vork::testing {

namespace {

constexpr int kStartAttempts = 3;
std::size_t g_restarts = 0;

Outcome RunHookedOnce(const Operation& operation, const std::vector<std::string>& settings) {
  TempDir dir;
  operation.prepare(dir.path);
  RunOptions options;
  options.program = WindowsHelper("vork_launch_hooked.exe");
  options.environment = settings;
  options.environment.push_back("VORK_FAULT_REPORT=" + WindowsPath((dir / kFaultReport).string()));
  Outcome outcome;
  outcome.before = Snapshot(dir.path);
  outcome.run = RunVork(dir.path,
                        {WindowsPath(WindowsHelper("vork_fault_hook.dll")),
                         WindowsPath(TargetUnderTest().binary), operation.switch_text},
                        options);
  ReadFaultReport(dir / kFaultReport, outcome);
  outcome.files = Snapshot(dir.path);
  return outcome;
}

}  // namespace

Outcome RunHooked(const Operation& operation, const std::vector<std::string>& settings) {
  for (int attempt = 1;; ++attempt) {
    Outcome outcome = RunHookedOnce(operation, settings);
    // Killed through the hook, a run leaves no report either, but ends
    // with the hook's own status.
    const bool never_started =
        outcome.calls.empty() && outcome.run.out.empty() && outcome.run.exit_code == 1;
    // Wine's own loader, a Linux program, now and then fails its assertion
    // as the process ends, after vork.exe ran (exit status 127): seen once
    // in about 10,000 runs. No Windows program can make the host's ld.so
    // say this; the run is made again in a fresh folder.
    const bool wine_failed_at_exit =
        outcome.run.err.find("Inconsistency detected by ld.so") != std::string::npos;
    if ((!never_started && !wine_failed_at_exit) || attempt == kStartAttempts) return outcome;
    ++g_restarts;
    std::string described;
    for (const std::string& setting : settings) described += " " + setting;
    std::printf(
        "  RESTARTED %s,%s: Wine failed (exit %d, %zu bytes of output, standard error [%s])\n",
        operation.name.c_str(), described.c_str(), outcome.run.exit_code, outcome.run.out.size(),
        outcome.run.err.c_str());
    std::fflush(stdout);
  }
}

std::size_t HookedRestarts() { return g_restarts; }

long TotalCalls(const Outcome& outcome) {
  long total = 0;
  for (const auto& [family, count] : outcome.calls) total += count;
  return total;
}

}  // namespace vork::testing
