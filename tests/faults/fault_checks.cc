#include "tests/faults/fault_checks.h"

#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

// The bytes of `name` in `files`, or nullptr where there is no such file.
const std::string* Find(const Files& files, const std::string& name) {
  const auto found = files.find(name);
  return found == files.end() ? nullptr : &found->second;
}

bool IsTemporaryName(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  return base.starts_with(".") && base.ends_with(".tmp");
}

// The name a temporary name ".<name>.<pid>.tmp" stands in for.
std::string TargetOfTemporary(const std::string& name) {
  const std::string inner = name.substr(1, name.size() - 1 - 4);
  return inner.substr(0, inner.rfind('.'));
}

const std::regex kReportAtEnd(
    "Exception EInOutError in module vork(\\.exe)? at [0-9A-F]{8}\\.\r\n([^\r\n]*)\\.\r\n\r\n$");

// What every faulted run must show on the console: the result of the run
// without a fault (for a harmless fault, or one the tool may ignore), or
// the output so far followed by the report the error calls for, or for a
// failed existence check one of the tool's own error lines.
std::vector<std::string> CheckConsole(const Outcome& clean, const Outcome& faulted,
                                      const Fault& fault, const Expectation& expectation,
                                      const std::vector<std::string>& missing_lines) {
  std::vector<std::string> problems;
  const RunResult& run = faulted.run;
  if (!run.err.empty()) problems.push_back("wrote to standard error: " + run.err);
  const bool same = run.out == clean.run.out && run.exit_code == clean.run.exit_code &&
                    faulted.files == clean.files;
  if (fault.harmless) {
    if (!same) problems.push_back("a harmless fault changed the result");
    return problems;
  }
  if (same) {
    if (!expectation.may_go_unnoticed) problems.push_back("fault went unreported");
    return problems;
  }
  if (run.exit_code != 1) problems.push_back("exit status " + std::to_string(run.exit_code));
  std::smatch match;
  if (std::regex_search(run.out, match, kReportAtEnd)) {
    if (match[2] != expectation.message) problems.push_back("message " + match[2].str());
    const std::string before = run.out.substr(0, static_cast<std::size_t>(match.position(0)));
    if (clean.run.out.compare(0, before.size(), before) != 0) {
      problems.push_back("output before the report is not what a clean run prints");
    }
    return problems;
  }
  for (const auto& line : missing_lines) {
    if (expectation.may_count_as_missing && run.out == kBanner + line) return problems;
  }
  const bool after_banner = run.out.starts_with(kBanner);
  problems.push_back("no failure report at the end: [" +
                     (after_banner ? run.out.substr(kBanner.size()) : run.out) + "]");
  return problems;
}

// An entry file left by an earlier run, which extraction replaces.
const std::string kEarlierEntryName = "SFX_0001.wav";
const std::string kEarlierEntry(5000, 'o');

std::vector<std::string> CheckExtraction(const Outcome& clean, const Outcome& faulted,
                                         const Fault& fault, const Expectation& expectation) {
  auto problems =
      CheckConsole(clean, faulted, fault, expectation, {"Error...Main.sfx no found.\r\n"});
  for (auto& problem : CheckExtractedFiles(clean, faulted.files, false)) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

std::vector<std::string> CheckBuildingInto(const std::string& archive, const Outcome& clean,
                                           const Outcome& faulted, const Fault& fault,
                                           const Expectation& expectation) {
  auto problems = CheckConsole(clean, faulted, fault, expectation,
                               {"Error...Main.txt no found.\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0000.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0001.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:empty.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0002.wav\r\n"});
  for (auto& problem : CheckBuiltFiles(archive, clean, faulted, false)) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

// The linked archive's own file, inside a folder, so that its temporary
// name is made there.
const std::string kLinkedArchive = "store/real.sfx";

// Made once: every run of a driver prepares its folder from them.
const std::vector<std::string>& SampleWavs() {
  // One larger than the copy buffer, so that the kernel copy runs too.
  static const std::vector<std::string> wavs = {MakeWav(2, 16, 700000, 1), MakeWav(1, 8, 1001, 2),
                                                MakeWav(1, 24, 333, 3)};
  return wavs;
}

// What a build reads: the listed files and main.txt.
void PrepareInputs(const fs::path& dir) {
  const auto& wavs = SampleWavs();
  for (std::size_t i = 0; i < wavs.size(); ++i) {
    WriteFile(dir / ("SFX_000" + std::to_string(i) + ".wav"), wavs[i]);
  }
  WriteFile(dir / "empty.wav", "");
  WriteFile(dir / "main.txt",
            "SFX_0000.wav;comment\r\nSFX_0001.wav\r\nempty.wav\r\nSFX_0002.wav\r\n");
}

}  // namespace

Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (name == kFaultReport) continue;
    if (entry.is_symlink()) {
      files[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else if (!entry.is_directory()) {
      files[name] = "<not a file>";
    }
  }
  return files;
}

void ReadFaultReport(const fs::path& report_path, Outcome& outcome) {
  std::ifstream report(report_path);
  std::string word, value;
  while (report >> word && std::getline(report >> std::ws, value)) {
    if (word == "faulted") outcome.faulted = value;
    else if (word == "step") outcome.steps.push_back(value);
    else outcome.calls[word] = std::stol(value);
  }
}

std::vector<std::string> CheckExtractedFiles(const Outcome& clean, const Files& files,
                                             bool may_leave_empty) {
  std::vector<std::string> problems;
  const std::string* archive = Find(files, "main.sfx");
  if (archive == nullptr || *archive != clean.files.at("main.sfx")) {
    problems.push_back("main.sfx changed or gone");
  }
  std::size_t listed = 0;
  if (const std::string* manifest = Find(files, "main.txt")) {
    const std::string& full = clean.files.at("main.txt");
    if (full.compare(0, manifest->size(), *manifest) != 0 ||
        (!manifest->empty() && !manifest->ends_with("\r\n"))) {
      problems.push_back("main.txt is not whole lines of the full manifest");
    }
    for (std::size_t at = 0; (at = manifest->find("\r\n", at)) != std::string::npos; at += 2) {
      ++listed;
    }
  }
  std::size_t entry_files = 0;
  std::size_t left_in_the_window = 0;
  for (const auto& [name, content] : files) {
    if (name == "main.sfx" || name == "main.txt") continue;
    // The user's earlier file, which the run did not get to.
    if (name == kEarlierEntryName && content == kEarlierEntry) continue;
    // Killed between creating a file and marking it, a run leaves it
    // empty; between clearing the mark and moving it over its target,
    // complete under its temporary name.
    const bool complete_beside_target = IsTemporaryName(name) &&
                                        Find(clean.files, TargetOfTemporary(name)) != nullptr &&
                                        content == clean.files.at(TargetOfTemporary(name));
    if (may_leave_empty && (content.empty() || complete_beside_target)) {
      ++left_in_the_window;
      continue;
    }
    ++entry_files;
    if (!clean.files.count(name) || content != clean.files.at(name)) {
      problems.push_back(name + " is partial or not an entry");
    }
  }
  // Killed, a run may also have named an entry and not yet listed it.
  const bool one_unlisted = may_leave_empty && entry_files == listed + 1;
  if (entry_files != listed && !one_unlisted) {
    problems.push_back(std::to_string(entry_files) + " entry files, " + std::to_string(listed) +
                       " listed");
  }
  if (left_in_the_window + (one_unlisted ? 1 : 0) > 1) {
    problems.push_back("more than the one file a kill may leave");
  }
  return problems;
}

std::vector<std::string> CheckBuiltFiles(const std::string& archive, const Outcome& clean,
                                         const Outcome& faulted, bool may_leave_empty) {
  std::vector<std::string> problems;
  const std::string& new_archive = clean.files.at(archive);
  for (const auto& [name, content] : faulted.files) {
    if (name == archive) {
      const bool old = content == kOldArchive;
      const bool complete = content == new_archive;
      if (!old && !complete) {
        problems.push_back(archive + " is neither the old nor the new archive");
      }
      const bool total = faulted.run.out.find("Total WAVs added:") != std::string::npos;
      if (total && !complete) {
        problems.push_back("total printed but the archive is not the new one");
      }
    } else if (may_leave_empty && IsTemporaryName(name) &&
               (content.empty() || content == new_archive)) {
      continue;
    } else if (!clean.files.count(name)) {
      problems.push_back("stray file " + name);
    } else if (content != clean.files.at(name)) {
      problems.push_back(name + " changed");
    }
  }
  if (!faulted.files.count(archive)) problems.push_back(archive + " is gone");
  return problems;
}

Operation ExtractionOperation() {
  return {"extract", "-x",
          [](const fs::path& dir) {
            WriteFile(dir / "main.sfx", Concatenate(SampleWavs()));
            WriteFile(dir / kEarlierEntryName, kEarlierEntry);
            WriteFile(dir / "main.txt", "");  // An earlier manifest, which the run replaces.
          },
          CheckExtraction};
}

Operation BuildOperation() {
  return {"build", "-b",
          [](const fs::path& dir) {
            PrepareInputs(dir);
            WriteFile(dir / "main.sfx", kOldArchive);
          },
          [](const Outcome& clean, const Outcome& faulted, const Fault& fault,
             const Expectation& expectation) {
            return CheckBuildingInto("main.sfx", clean, faulted, fault, expectation);
          }};
}

Operation BuildThroughALinkOperation() {
  return {"build through a link", "-b",
          [](const fs::path& dir) {
            PrepareInputs(dir);
            fs::create_directory(dir / "store");
            WriteFile(dir / kLinkedArchive, kOldArchive);
            fs::create_symlink(kLinkedArchive, dir / "main.sfx");
          },
          [](const Outcome& clean, const Outcome& faulted, const Fault& fault,
             const Expectation& expectation) {
            return CheckBuildingInto(kLinkedArchive, clean, faulted, fault, expectation);
          }};
}

long StepIndex(const std::vector<std::string>& steps,
               const std::function<bool(const std::string&)>& matches) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (matches(steps[i])) return static_cast<long>(i);
  }
  return -1;
}

void RunFaults(const std::string& label, const Operation& operation,
               const std::function<Outcome(const Operation&, const Fault&)>& run,
               const Outcome& clean, const std::vector<Fault>& faults,
               const std::function<Expectation(const Fault&, const Outcome&)>& expect,
               FaultTally& tally) {
  std::printf("%s: calls seen:", label.c_str());
  for (const auto& [family, count] : clean.calls) {
    if (count > 0) std::printf(" %s %ld", family.c_str(), count);
  }
  std::printf("\n");
  std::size_t violations = 0;
  for (const Fault& fault : faults) {
    const Outcome faulted = run(operation, fault);
    for (const auto& problem : operation.check(clean, faulted, fault, expect(fault, faulted))) {
      ++violations;
      std::printf("  VIOLATION %s: %s call %ld (%s) error %d, short call %ld, exit %d: %s\n",
                  label.c_str(), fault.family.c_str(), fault.call, faulted.faulted.c_str(),
                  fault.error_number, fault.short_call, faulted.run.exit_code, problem.c_str());
    }
  }
  std::printf("%s: %zu fault points run, %zu violations\n", label.c_str(), faults.size(),
              violations);
  std::fflush(stdout);
  tally.points += faults.size();
  tally.violations += violations;
}

}  // namespace vork::testing
