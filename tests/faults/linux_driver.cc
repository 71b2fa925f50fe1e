// Fails every system call vork makes, one at a time, with each of several
// errors, cuts every transfer short, and checks after every run that the
// failure was reported and the user's files are exactly as promised. Does
// all of it in each of the ways the end-to-end tests create files (unnamed
// files, linked through /proc, named as on a file system without unnamed
// files, named for want of a link). Also checks the order in which a build
// makes its archive durable, and that an extraction makes its files durable
// before it prints its total.
// Runs the plain build with the inject library preloaded, the faults
// shared among one process per processor; prints what it saw and exits 1
// on any violation.
//
//   fault_driver <inject library>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/support/file_creations.h"
#include "tests/support/run_vork.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

std::string g_library;

Outcome Run(const FileCreation& creation, const Operation& operation, const Fault& fault) {
  TempDir dir;
  operation.prepare(dir.path);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + g_library,
                         "VORK_FAULT_REPORT=" + (dir / kFaultReport).string()};
  // The way's own settings of the injector, which every run here loads.
  for (const std::string& setting : creation.options.environment) {
    if (!setting.starts_with("LD_PRELOAD=")) options.environment.push_back(setting);
  }
  if (!fault.family.empty()) {
    options.environment.push_back("VORK_FAULT_FUNCTION=" + fault.family);
    options.environment.push_back("VORK_FAULT_CALL=" + std::to_string(fault.call));
    options.environment.push_back("VORK_FAULT_ERRNO=" + std::to_string(fault.error_number));
    options.environment.push_back("VORK_FAULT_SHORT_CALL=" + std::to_string(fault.short_call));
  }
  Outcome outcome;
  outcome.before = Snapshot(dir.path);
  outcome.run = RunVork(dir.path, {operation.switch_text}, options);
  ReadFaultReport(dir / kFaultReport, outcome);
  outcome.files = Snapshot(dir.path);
  return outcome;
}

std::string MessageFor(int error_number) {
  switch (error_number) {
    case EIO: return "I/O error 5";
    case ENOSPC: return "Disk full";
    case EACCES: return "File access denied";
    case EMFILE: return "Too many open files";
  }
  return "?";
}

Expectation Expect(const Fault& fault, const Outcome& faulted) {
  Expectation expectation;
  expectation.message = MessageFor(fault.error_number);
  // Only the bell, and the probes that decide how files get their names
  // (a link to ".", which never succeeds), may fail unnoticed.
  expectation.may_go_unnoticed =
      faulted.faulted == "/dev/tty" || (fault.family == "link" && faulted.faulted == ".");
  expectation.may_count_as_missing = fault.family == "stat" || fault.family == "fstatat";
  return expectation;
}

// A build must put the new archive's data on disk, then give it a name
// (where it was unnamed), then rename it over main.sfx, then put the folder
// on disk: otherwise a crash could leave a main.sfx without its data, or
// lose the rename.
std::vector<std::string> CheckDurableOrder(const Outcome& clean, bool unnamed_files) {
  const auto& steps = clean.steps;
  const long data_sync = StepIndex(steps, [](const std::string& step) {
    return step.starts_with("fsync ") && !step.starts_with("fsync <folder");
  });
  const long link = StepIndex(steps, [](const std::string& step) {
    return step.starts_with("link ") && step.ends_with(".tmp");
  });
  const long rename = StepIndex(steps, [](const std::string& step) {
    // Over main.sfx, or over the file a link there leads to.
    return step.starts_with("rename ") && step.ends_with(".sfx");
  });
  const long folder_sync =
      StepIndex(steps, [](const std::string& step) { return step.starts_with("fsync <folder"); });
  std::vector<std::string> problems;
  if (data_sync < 0) problems.push_back("the new archive's data is never synced");
  if (unnamed_files && link < 0) problems.push_back("the unnamed archive is never linked");
  if (!unnamed_files && link >= 0) problems.push_back("a link where no unnamed file was made");
  if (rename < 0) problems.push_back("the new archive is never renamed over main.sfx");
  if (folder_sync < 0) problems.push_back("the folder is never synced after the rename");
  if (!problems.empty()) return problems;
  if (link >= 0 && link < data_sync) problems.push_back("linked before its data was synced");
  if (rename < std::max(data_sync, link)) problems.push_back("renamed before its data was synced");
  if (folder_sync < rename) problems.push_back("the folder was synced before the rename");
  return problems;
}

// An extraction must wait for the data of each entry and of main.txt, and
// sync the folder after the last file took its name and its data is on
// the disk, before it prints its total: from the total on, the user may
// take the files as safe.
std::vector<std::string> CheckExtractionDurable(const Outcome& clean) {
  const auto last = [&](const std::function<bool(const std::string&)>& matches) {
    for (long i = static_cast<long>(clean.steps.size()) - 1; i >= 0; --i) {
      if (matches(clean.steps[static_cast<std::size_t>(i)])) return i;
    }
    return -1L;
  };
  const long sync = last([](const std::string& step) { return step.starts_with("fsync <folder"); });
  const long named = last([](const std::string& step) {
    return step.starts_with("link ") || step.starts_with("rename ");
  });
  const long waited = last([](const std::string& step) { return step.starts_with("waited "); });
  const long total = last([](const std::string& step) { return step == "write <stdout>"; });
  const auto waits = static_cast<std::size_t>(
      std::count_if(clean.steps.begin(), clean.steps.end(),
                    [](const std::string& step) { return step.starts_with("waited "); }));
  const std::size_t outputs = ManifestEntries(clean.files.at("main.txt")).size() + 1;
  if (sync < 0) return {"the folder is never synced"};
  std::vector<std::string> problems;
  if (waits < outputs) {
    problems.push_back("the data of " + std::to_string(outputs - waits) + " of " +
                       std::to_string(outputs) + " files is never waited for");
  }
  if (sync < named) problems.push_back("synced before the last file took its name");
  if (sync < waited) problems.push_back("synced before the last file's data was on the disk");
  if (total < sync) problems.push_back("the total line printed before the files were synced");
  return problems;
}

// Every fault point of a run that made `calls`.
std::vector<Fault> FaultsFor(const std::map<std::string, long>& calls) {
  const int errors[] = {EIO, ENOSPC, EACCES, EMFILE};
  // What the kernel copy answers where it cannot copy between two files.
  const int not_here[] = {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP};
  const std::set<std::string> transfers = {"read", "write", "copy_file_range", "sendfile"};
  std::vector<Fault> faults;
  for (const auto& [family, count] : calls) {
    for (long call = 1; call <= count; ++call) {
      for (const int error_number : errors) {
        faults.push_back({family, call, error_number, 0, false});
      }
      faults.push_back({family, call, EINTR, 0, true});
      if (transfers.count(family)) faults.push_back({family, 0, 0, call, true});
      if (family != "copy_file_range") continue;
      for (const int error_number : not_here) {
        faults.push_back({family, call, error_number, 0, true});
        // Part of the range copied, then the refusal: the rest must follow
        // from where the kernel stopped, never from the start again.
        faults.push_back({family, call + 1, error_number, call, true});
      }
    }
  }
  return faults;
}

int Main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fault_driver <inject library>\n");
    return 2;
  }
  g_library = ReachableCopy(fs::absolute(argv[1])).string();
  const std::vector<Operation> operations = {ExtractionOperation(),
                                             ExtractionOverEarlierOutputsOperation(),
                                             BuildOperation(), BuildThroughALinkOperation()};
  return RunInShards([&](const Shard& shard) {
    FaultTally tally;
    for (const FileCreation& creation : FileCreations()) {
      const bool unnamed_files = creation.unnamed;
      for (const auto& operation : operations) {
        const std::string label = operation.name + ", " + creation.name;
        const auto run = [&](const Operation& op, const Fault& fault) {
          return Run(creation, op, fault);
        };
        const Outcome clean = run(operation, Fault{});
        if (clean.run.exit_code != 0 || clean.calls.empty()) {
          std::printf("%s: the run without a fault failed (exit %d)\n", label.c_str(),
                      clean.run.exit_code);
          return 1;
        }
        std::vector<std::string> clean_problems;
        clean_problems = operation.switch_text == "-b" ? CheckDurableOrder(clean, unnamed_files)
                                                       : CheckExtractionDurable(clean);
        const bool linked = StepIndex(clean.steps, [](const std::string& step) {
                              return step.starts_with("link ");
                            }) >= 0;
        if (linked != unnamed_files) clean_problems.push_back("unnamed files used or not as asked");
        // Found by every share alike: told once.
        for (const auto& problem : shard.index == 0 ? clean_problems : std::vector<std::string>{}) {
          ++tally.violations;
          std::printf("  VIOLATION %s, without a fault: %s\n", label.c_str(), problem.c_str());
        }
        RunFaults(label, operation, run, clean, FaultsFor(clean.calls), Expect, shard, tally);
      }
    }
    std::printf("%zu points, %zu violations%s\n", tally.points, tally.violations,
                DescribeShare(shard).c_str());
    return tally.violations == 0 ? 0 : 1;
  });
}

}  // namespace
}  // namespace vork::testing

int main(int argc, char** argv) { return vork::testing::Main(argc, argv); }
