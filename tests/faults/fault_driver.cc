// Fails every system call vork makes, one at a time, with each of several
// errors, cuts every transfer short, and checks after every run that the
// failure was reported and the user's files are exactly as promised. Does
// all of it in each of the ways the end-to-end tests create files (unnamed
// files, linked through /proc, named as on a file system without unnamed
// files, named for want of a link). Also checks the order in which a build
// makes its archive durable.
// Runs the plain build with the inject library preloaded; prints what it
// saw and exits 1 on any violation.
//
//   fault_driver <inject library>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // name -> content

struct Outcome {
  RunResult run;
  Files files;
  std::map<std::string, long> calls;
  std::string faulted;             // The file the failed call concerned.
  std::vector<std::string> steps;  // "fsync <file>", "link <name>", "rename <name>", in order.
};

// One run's fault: the Nth call of a family fails with an errno, and the
// call before may be cut short. `harmless` faults must leave the result of
// the run without a fault: EINTR, short transfers, and the kernel copy's
// "not here" answers, after which the copy goes on through the buffer.
struct Fault {
  std::string family;
  long call = 0;
  int error_number = 0;
  long short_call = 0;
  bool harmless = false;
};

struct Operation {
  std::string name;
  std::string switch_text;
  std::function<void(const fs::path&)> prepare;
  // Checks a faulted run against the run without a fault; returns the
  // violations, empty when all is as promised.
  std::function<std::vector<std::string>(const Outcome&, const Outcome&, const Fault&)> check;
};

std::string g_library;

// Every file under `dir` by its path there: a file's bytes, a symbolic
// link's target; folders are where files are, not files themselves.
Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (name == "fault.report") continue;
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

// The bytes of `name` in `files`, or nullptr where there is no such file.
const std::string* Find(const Files& files, const std::string& name) {
  const auto found = files.find(name);
  return found == files.end() ? nullptr : &found->second;
}

Outcome Run(const Operation& operation, const FileCreation& creation, const Fault& fault) {
  TempDir dir;
  operation.prepare(dir.path);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + g_library,
                         "VORK_FAULT_REPORT=" + (dir / "fault.report").string()};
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
  outcome.run = RunVork(dir.path, {operation.switch_text}, options);
  std::ifstream report(dir / "fault.report");
  std::string word, value;
  while (report >> word && std::getline(report >> std::ws, value)) {
    if (word == "faulted") outcome.faulted = value;
    else if (word == "step") outcome.steps.push_back(value);
    else outcome.calls[word] = std::stol(value);
  }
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

const std::regex kReportAtEnd(
    "Exception EInOutError in module vork at [0-9A-F]{8}\\.\r\n([^\r\n]*)\\.\r\n\r\n$");

// What every faulted run must show on the console: the result of the run
// without a fault (for a harmless fault, or one the tool may ignore), or
// the output so far followed by the report the errno calls for, or for a
// failed existence check one of the tool's own error lines.
std::vector<std::string> CheckConsole(const Outcome& clean, const Outcome& faulted,
                                      const Fault& fault,
                                      const std::vector<std::string>& missing_lines) {
  std::vector<std::string> problems;
  const RunResult& run = faulted.run;
  const std::string& family = fault.family;
  if (!run.err.empty()) problems.push_back("wrote to standard error: " + run.err);
  const bool same = run.out == clean.run.out && run.exit_code == clean.run.exit_code &&
                    faulted.files == clean.files;
  if (fault.harmless) {
    if (!same) problems.push_back("a harmless fault changed the result");
    return problems;
  }
  if (same) {
    // Only the bell, and the probes that decide how files get their names
    // (a link to ".", which never succeeds), may fail unnoticed.
    const bool probe = family == "link" && faulted.faulted == ".";
    if (faulted.faulted != "/dev/tty" && !probe) problems.push_back("fault went unreported");
    return problems;
  }
  if (run.exit_code != 1) problems.push_back("exit status " + std::to_string(run.exit_code));
  std::smatch match;
  if (std::regex_search(run.out, match, kReportAtEnd)) {
    if (match[1] != MessageFor(fault.error_number)) problems.push_back("message " + match[1].str());
    const std::string before = run.out.substr(0, static_cast<std::size_t>(match.position(0)));
    if (clean.run.out.compare(0, before.size(), before) != 0) {
      problems.push_back("output before the report is not what a clean run prints");
    }
    return problems;
  }
  const bool existence_check = family == "stat" || family == "fstatat";
  for (const auto& line : missing_lines) {
    if (existence_check && run.out == kBanner + line) return problems;
  }
  problems.push_back("no failure report at the end: [" + run.out.substr(kBanner.size()) + "]");
  return problems;
}

// An entry file left by an earlier run, which extraction replaces.
const std::string kEarlierEntryName = "SFX_0001.wav";
const std::string kEarlierEntry(5000, 'o');

// Extraction: every file main.txt lists is complete; nothing else was made.
std::vector<std::string> CheckExtraction(const Outcome& clean, const Outcome& faulted,
                                         const Fault& fault) {
  auto problems = CheckConsole(clean, faulted, fault, {"Error...Main.sfx no found.\r\n"});
  const Files& files = faulted.files;
  const std::string* archive = Find(files, "main.sfx");
  if (archive == nullptr || *archive != clean.files.at("main.sfx")) {
    problems.push_back("main.sfx changed or gone");
  }
  std::size_t listed = 0;
  if (files.count("main.txt")) {
    const std::string& manifest = files.at("main.txt");
    const std::string& full = clean.files.at("main.txt");
    if (full.compare(0, manifest.size(), manifest) != 0 ||
        (!manifest.empty() && !manifest.ends_with("\r\n"))) {
      problems.push_back("main.txt is not whole lines of the full manifest");
    }
    for (std::size_t at = 0; (at = manifest.find("\r\n", at)) != std::string::npos; at += 2) {
      ++listed;
    }
  }
  std::size_t entry_files = 0;
  for (const auto& [name, content] : files) {
    if (name == "main.sfx" || name == "main.txt") continue;
    // The user's earlier file, which the run did not get to.
    if (name == kEarlierEntryName && content == kEarlierEntry) continue;
    ++entry_files;
    if (!clean.files.count(name) || content != clean.files.at(name)) {
      problems.push_back(name + " is partial or not an entry");
    }
  }
  if (entry_files != listed) {
    problems.push_back(std::to_string(entry_files) + " entry files, " + std::to_string(listed) +
                       " listed");
  }
  return problems;
}

// Building: the old archive or the complete new one in `archive` (main.sfx,
// or the file a link there leads to), no temporary file, inputs and links
// untouched.
std::vector<std::string> CheckBuildingInto(const std::string& archive, const Outcome& clean,
                                           const Outcome& faulted, const Fault& fault) {
  auto problems = CheckConsole(clean, faulted, fault,
                               {"Error...Main.txt no found.\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0000.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0001.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:empty.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0002.wav\r\n"});
  for (const auto& [name, content] : faulted.files) {
    if (name == archive) {
      const bool old = content == kOldArchive;
      const bool complete = content == clean.files.at(archive);
      if (!old && !complete) {
        problems.push_back(archive + " is neither the old nor the new archive");
      }
      const bool total = faulted.run.out.find("Total WAVs added:") != std::string::npos;
      if (total && !complete) {
        problems.push_back("total printed but the archive is not the new one");
      }
    } else if (!clean.files.count(name)) {
      problems.push_back("stray file " + name);
    } else if (content != clean.files.at(name)) {
      problems.push_back(name + " changed");
    }
  }
  if (!faulted.files.count(archive)) problems.push_back(archive + " is gone");
  return problems;
}

std::vector<std::string> CheckBuilding(const Outcome& clean, const Outcome& faulted,
                                       const Fault& fault) {
  return CheckBuildingInto("main.sfx", clean, faulted, fault);
}

// The linked archive's own file, inside a folder, so that its temporary
// name is made there.
const std::string kLinkedArchive = "store/real.sfx";

std::vector<std::string> CheckLinkedBuilding(const Outcome& clean, const Outcome& faulted,
                                             const Fault& fault) {
  return CheckBuildingInto(kLinkedArchive, clean, faulted, fault);
}

std::vector<std::string> SampleWavs() {
  // One larger than the copy buffer, so that the kernel copy runs too.
  return {MakeWav(2, 16, 700000, 1), MakeWav(1, 8, 1001, 2), MakeWav(1, 24, 333, 3)};
}

// The index of the first step that `matches`, or -1.
long StepIndex(const std::vector<std::string>& steps,
               const std::function<bool(const std::string&)>& matches) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (matches(steps[i])) return static_cast<long>(i);
  }
  return -1;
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
  g_library = fs::absolute(argv[1]).string();
  const auto wavs = SampleWavs();
  // What a build reads: the listed files and main.txt.
  const auto prepare_inputs = [&](const fs::path& dir) {
    for (std::size_t i = 0; i < wavs.size(); ++i) {
      WriteFile(dir / ("SFX_000" + std::to_string(i) + ".wav"), wavs[i]);
    }
    WriteFile(dir / "empty.wav", "");
    WriteFile(dir / "main.txt",
              "SFX_0000.wav;comment\r\nSFX_0001.wav\r\nempty.wav\r\nSFX_0002.wav\r\n");
  };
  const std::vector<Operation> operations = {
      {"extract", "-x",
       [&](const fs::path& dir) {
         WriteFile(dir / "main.sfx", Concatenate(wavs));
         WriteFile(dir / kEarlierEntryName, kEarlierEntry);
         WriteFile(dir / "main.txt", "");  // An earlier manifest, which the run replaces.
       },
       CheckExtraction},
      {"build", "-b",
       [&](const fs::path& dir) {
         prepare_inputs(dir);
         WriteFile(dir / "main.sfx", kOldArchive);
       },
       CheckBuilding},
      // main.sfx a link: the link stays, the file it leads to is replaced.
      {"build through a link", "-b",
       [&](const fs::path& dir) {
         prepare_inputs(dir);
         fs::create_directory(dir / "store");
         WriteFile(dir / kLinkedArchive, kOldArchive);
         fs::create_symlink(kLinkedArchive, dir / "main.sfx");
       },
       CheckLinkedBuilding},
  };
  std::size_t total_violations = 0;
  for (const FileCreation& creation : FileCreations()) {
    const bool unnamed_files = creation.unnamed;
    const char* files = creation.name;
    for (const auto& operation : operations) {
      const Outcome clean = Run(operation, creation, Fault{});
      if (clean.run.exit_code != 0 || clean.calls.empty()) {
        std::printf("%s, %s: the run without a fault failed (exit %d)\n", operation.name.c_str(),
                    files, clean.run.exit_code);
        return 1;
      }
      std::printf("%s, %s: calls seen:", operation.name.c_str(), files);
      for (const auto& [family, count] : clean.calls) {
        if (count > 0) std::printf(" %s %ld", family.c_str(), count);
      }
      std::printf("\n");
      std::vector<std::string> clean_problems;
      if (operation.switch_text == "-b") {
        clean_problems = CheckDurableOrder(clean, unnamed_files);
      }
      const bool linked = StepIndex(clean.steps, [](const std::string& step) {
                            return step.starts_with("link ");
                          }) >= 0;
      if (linked != unnamed_files) clean_problems.push_back("unnamed files used or not as asked");
      std::size_t violations = 0;
      for (const auto& problem : clean_problems) {
        ++violations;
        std::printf("  VIOLATION %s, %s, without a fault: %s\n", operation.name.c_str(), files,
                    problem.c_str());
      }
      const std::vector<Fault> faults = FaultsFor(clean.calls);
      for (const Fault& fault : faults) {
        const Outcome faulted = Run(operation, creation, fault);
        for (const auto& problem : operation.check(clean, faulted, fault)) {
          ++violations;
          std::printf("  VIOLATION %s, %s: %s call %ld (%s) errno %d, short call %ld: %s\n",
                      operation.name.c_str(), files, fault.family.c_str(), fault.call,
                      faulted.faulted.c_str(), fault.error_number, fault.short_call,
                      problem.c_str());
        }
      }
      std::printf("%s, %s: %zu fault points run, %zu violations\n", operation.name.c_str(), files,
                  faults.size(), violations);
      total_violations += violations;
    }
  }
  std::printf("%zu violations in all\n", total_violations);
  return total_violations == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vork::testing

int main(int argc, char** argv) { return vork::testing::Main(argc, argv); }
