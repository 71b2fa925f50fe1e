// What the fault drivers of both systems share: the runs' fixtures, the
// record of a run, and the checks that a faulted run reported its failure
// and left the user's files as promised.

#ifndef VORK_TESTS_FAULTS_FAULT_CHECKS_H_
#define VORK_TESTS_FAULTS_FAULT_CHECKS_H_

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/faults/shards.h"
#include "tests/support/run_vork.h"

namespace vork::testing {

using Files = std::map<std::string, std::string>;  // name -> content

struct Outcome {
  RunResult run;
  Files before;                       // The folder as the run found it.
  Files files;                        // The folder as the run left it.
  std::map<std::string, long> calls;  // Function -> calls made.
  std::string faulted;                // What the failed call concerned.
  // The calls that move data to the disk or files under names, and what
  // the user sees, in order: "fsync <file>", "syncfs <folder>",
  // "link <name>", "rename <name>", "write <stdout>".
  std::vector<std::string> steps;
  // Where the injector was asked to (VORK_FAULT_SIZE_AT_PRINT), the size of
  // a file at each write to standard output, in order.
  std::vector<long> print_marks;
};

// One run's fault: the Nth call of a function fails with an error number
// of the system, or a call moves fewer bytes than asked. `harmless` faults
// must leave the result of the run without a fault.
struct Fault {
  std::string family;
  long call = 0;
  int error_number = 0;
  long short_call = 0;
  bool harmless = false;
};

// What the system's driver knows of a fault: the message the report must
// give, whether the tool may carry on unaffected (a failed alert, a probe
// with a fallback), and whether the failed call may make an input count
// as missing (a failed check of existence).
struct Expectation {
  std::string message;
  bool may_go_unnoticed = false;
  bool may_count_as_missing = false;
};

using Check = std::function<std::vector<std::string>(const Outcome& clean, const Outcome& faulted,
                                                     const Fault&, const Expectation&)>;

struct Operation {
  std::string name;
  std::string switch_text;
  std::function<void(const std::filesystem::path&)> prepare;
  Check check;
};

/// The report file a run's injector writes, beside the run's files.
inline const std::string kFaultReport = "fault.report";

/// Every file under `dir` by its path there, the fault report aside: a
/// file's bytes, a symbolic link's target.
Files Snapshot(const std::filesystem::path& dir);

/// Reads the injector's report ("function count", "faulted what", "step
/// what" lines) into `outcome`.
void ReadFaultReport(const std::filesystem::path& report, Outcome& outcome);

/// Extraction and building of a small archive: one entry larger than the
/// copy buffer, an empty listed file, an old archive that building must
/// keep or replace whole. Extraction runs in a folder that holds only the
/// archive, and in one that holds what a user has after an earlier
/// extraction: the entry files edited, one more SFX file than the archive
/// has entries, and a sound of their own that the earlier main.txt lists.
Operation ExtractionOperation();
Operation ExtractionOverEarlierOutputsOperation();
Operation BuildOperation();
/// main.sfx a symbolic link: the file it leads to is replaced.
Operation BuildThroughALinkOperation();

/// Extraction, checked against every file that was there before the run
/// and every file there after it: main.sfx untouched; an earlier main.txt
/// old (each entry then old or complete new) or the full new manifest,
/// else main.txt whole lines of the full manifest; each listed entry
/// complete; every other file its old bytes. The one exception: the entry after the
/// listed ones may be complete where it replaced an earlier file (the run
/// failed between replacing it and listing it). Where `killed`, it may
/// also be complete at a name that was free, or be left empty there, or
/// the run's file may be left, empty or complete, under its temporary
/// name, or the earlier file it was exchanged with: the windows a kill
/// leaves. All of it for one output name at most. A file that was
/// there before and is gone is always a violation.
/// Building: the old or the complete new archive in `archive`, nothing
/// else changed or gone. Where `may_leave_empty` is set, one empty file
/// the run was about to mark (the documented kill window) may remain.
std::vector<std::string> CheckExtractedFiles(const Outcome& clean, const Outcome& faulted,
                                             bool killed);
std::vector<std::string> CheckBuiltFiles(const std::string& archive, const Outcome& clean,
                                         const Outcome& faulted, bool may_leave_empty);

/// The bytes of `name` in `files`, or nullptr where there is no such file.
const std::string* Find(const Files& files, const std::string& name);

/// Whether `name` is one of the tool's temporary names, ".<name>.<pid>.tmp",
/// and the name such a temporary name stands in for.
bool IsTemporaryName(const std::string& name);
std::string TargetOfTemporary(const std::string& name);

/// The file names a manifest lists, in its order (comments cut off).
std::vector<std::string> ManifestEntries(const std::string& manifest);

/// The index of the first of `steps` that `matches`, or -1.
long StepIndex(const std::vector<std::string>& steps,
               const std::function<bool(const std::string&)>& matches);

struct FaultTally {
  std::size_t points = 0;
  std::size_t violations = 0;
};

/// Prints the run's calls, runs the faults `shard` takes against it,
/// prints each violation and a summary line, and adds what it ran and
/// found to `tally`.
void RunFaults(const std::string& label, const Operation& operation,
               const std::function<Outcome(const Operation&, const Fault&)>& run,
               const Outcome& clean, const std::vector<Fault>& faults,
               const std::function<Expectation(const Fault&, const Outcome&)>& expect,
               const Shard& shard, FaultTally& tally);

}  // namespace vork::testing

#endif  // VORK_TESTS_FAULTS_FAULT_CHECKS_H_
