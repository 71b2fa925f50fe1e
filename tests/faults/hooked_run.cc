#include "tests/faults/hooked_run.h"

#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_helpers.h"

namespace vork::testing {

Outcome RunHooked(const Operation& operation, const std::vector<std::string>& settings) {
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

long TotalCalls(const Outcome& outcome) {
  long total = 0;
  for (const auto& [family, count] : outcome.calls) total += count;
  return total;
}

}  // namespace vork::testing
