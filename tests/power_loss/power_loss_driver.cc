// Cuts the power under vork, on real file systems, at every moment a disk
// could be caught in: runs extraction into a fresh folder, extraction over
// earlier outputs, and building, each on an ext4, an xfs, a btrfs, an NTFS
// (ntfs-3g) and an exFAT (exfat-fuse) made with their mkfs defaults, on a
// disk that records every write and flush (recording_disk.h); then mounts
// every crash state of that record (as after a reboot, the journal
// replayed) and checks what the user finds (on NTFS and exFAT, which
// replay no journal here, only after the total; before it, what the
// states leave is counted and shown):
//   - always: main.sfx the old archive (extraction) or the old or the
//     complete new one (building), and every file that is not one of the
//     run's outputs as it was;
//   - before the run printed its total: each output the old file, the
//     complete new one, or unfinished (missing, empty, a head of it, or
//     zeros where its data had not reached the disk); one run's file at
//     most under its temporary name;
//   - after it printed its total: everything as after a clean run.
// Short runs land in one journal transaction, so each run is also made
// once per call of vork, the file system written back from outside
// (syncfs) while vork waits before that call.
// Then it fails writes of the disk under extraction (see RunWriteErrors):
// a run in which writes failed must report it, or leave its files on disk
// all the same.
// Each operation in each way on each file system, and each file system's
// write errors, is a job of its own, run by one of several workers (one
// per processor), each with its own disk and folders; what the jobs find
// is printed in their order all the same.
// Needs root, loop devices and /dev/fuse; prints "N crash states, M
// violations" per file system and in all, a line of write errors per file
// system, and exits 1 on any violation. VORK_POWER_LOSS_ONLY, a name such
// as "build", "extract over earlier outputs" or "write errors", runs only
// the operations whose name starts so: to try a change on what it
// concerns.
//
//   power_loss_driver <inject library> [ext4|xfs|btrfs|ntfs|exfat ...]

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/faults/shards.h"
#include "tests/power_loss/block_device.h"
#include "tests/power_loss/crash_checks.h"
#include "tests/power_loss/crash_states.h"
#include "tests/power_loss/disk_log.h"
#include "tests/power_loss/recording_disk.h"
#include "tests/support/run_vork.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

// Sparse, and large enough for every file system's minimum and for ext4's
// default layout rather than its one for small disks.
constexpr std::uint64_t kImageSize = std::uint64_t{1} << 30;
// Seeded choices of unflushed writes per stretch between two flushes; and
// how many of a stretch's writes are each lost alone and kept alone (all
// of them in a stretch no longer).
constexpr int kShuffles = 3;
constexpr std::size_t kSingles = 4;

struct Folders {
  fs::path root, fuse, run, check;
};

// One recorded run: the disk's record, and how much of the log the disk
// had written when the run printed its last line (bytes).
struct Recording {
  DiskLog log;
  std::size_t mark = 0;
  long failed_writes = 0;  // Writes the disk failed on request.
  std::string output;
  int exit_status = -1;
  long calls = 0;
};

std::string ErrorText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The fault hook vork runs under, and its settings ("NAME=value"): which
// way of creating and replacing files vork is made to take.
struct Injection {
  std::string library;
  std::vector<std::string> settings;
};

// The ways the file systems give vork to write a file out of sight and
// put it in place: unnamed files and the exchange of two names (ext4, xfs,
// btrfs); named files moved over the old ones, as NTFS, exFAT and FAT give
// through their FUSE servers; unnamed files moved over, as overlay gives.
// The fault hook forces the last two on ext4, which replays its journal
// (so every crash state counts) and is the most common upper layer of an
// overlay.
struct Way {
  std::string name;  // Empty for the file system's own way.
  std::vector<std::string> settings;
  bool replacing_only = false;  // Only the operations that replace files.
};

// Whether the operation writes over a file that stood there before.
bool Replaces(const Expected& expected) {
  const std::set<std::string> outputs = OutputsOf(expected);
  return std::any_of(outputs.begin(), outputs.end(),
                     [&](const std::string& name) { return expected.before.count(name) > 0; });
}

std::vector<Way> WaysOn(const std::string& type) {
  std::vector<Way> ways = {{"", {}, false}};
  if (type != "ext4") return ways;
  ways.push_back(
      {"named files moved over", {"VORK_FAULT_NO_TMPFILE=1", "VORK_FAULT_NO_EXCHANGE=1"}, false});
  ways.push_back({"unnamed files moved over", {"VORK_FAULT_NO_EXCHANGE=1"}, true});
  return ways;
}

// Runs vork in `dir` under the injector; where `pause_call` is set, writes
// the file system at `dir` back while vork waits before that call (a sync
// that may hear of a failed write where `writes_fail`). The size of
// `marked` is noted at each line vork prints.
Recording RunRecorded(const fs::path& dir, const std::string& switch_text,
                      const Injection& injection, long pause_call, const Folders& folders,
                      const fs::path& marked, bool writes_fail = false) {
  const fs::path report = folders.root / "report";
  const fs::path out = folders.root / "out";
  fs::remove(report);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(ErrorText("fork"));
  if (child == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    setenv("LD_PRELOAD", injection.library.c_str(), 1);
    for (const std::string& setting : injection.settings) {
      const auto equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    setenv("VORK_FAULT_REPORT", report.c_str(), 1);
    setenv("VORK_FAULT_SIZE_AT_PRINT", marked.c_str(), 1);
    if (pause_call > 0) setenv("VORK_FAULT_PAUSE_CALL", std::to_string(pause_call).c_str(), 1);
    const std::string binary = TargetUnderTest().binary;
    execl(binary.c_str(), "vork", switch_text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Recording recording;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(ErrorText("waitpid"));
    }
    if (WIFSTOPPED(status)) {
      // A stopped run holds the file system: ended before any failure here
      // goes on, so that the mounts can be undone.
      const auto fail = [&](const std::string& what) {
        const std::string text = ErrorText(what);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        throw std::runtime_error(text);
      };
      // A file system stopped by a failed write (xfs) refuses even the open.
      const auto failed_write = [&] { return writes_fail && (errno == EIO || errno == EROFS); };
      const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0 && !failed_write()) fail("opening " + dir.string());
      if (folder >= 0 && syncfs(folder) != 0 && !failed_write()) fail("syncfs");
      if (folder >= 0) close(folder);
      if (kill(child, SIGCONT) != 0) fail("SIGCONT");
      continue;
    }
    recording.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    break;
  }
  recording.output = ReadFile(out);
  Outcome outcome;
  ReadFaultReport(report, outcome);
  for (const auto& [family, count] : outcome.calls) recording.calls += count;
  // The total is the last line printed, in one write. A run that printed
  // nothing fails the comparison of its output before this counts.
  if (!outcome.print_marks.empty()) {
    if (outcome.print_marks.back() < 0) {
      throw std::runtime_error("the hook could not take the disk log's size at a printed line");
    }
    recording.mark = static_cast<std::size_t>(outcome.print_marks.back());
  }
  return recording;
}

struct Tally {
  std::size_t runs = 0;
  std::size_t states = 0;
  std::size_t violations = 0;
  // Where the file system keeps no journal it replays (NTFS through
  // ntfs-3g, exFAT), what states before the total leave is reported, not
  // counted: states with any file not as promised, and those among them
  // whose archive is neither old nor new.
  std::size_t damaged_before = 0;
  std::size_t archive_damaged_before = 0;
  std::size_t unmountable_before = 0;
  std::string example;  // The first such state's first problem.
};

// ntfs-3g does not replay NTFS's log, and exFAT keeps none: a power loss
// in the middle of a run may damage the file system itself, whatever a
// program does, so only what the total promises is checked there.
bool ReplaysAJournal(const std::string& type) { return type != "ntfs" && type != "exfat"; }

// Violations shown in full per operation and file system; the rest counted.
constexpr std::size_t kShownViolations = 20;

// Mounts each crash state of `recording` on an image made from `base`
// and checks it.
void CheckRecording(const std::string& type, const std::string& label, const fs::path& base,
                    const Recording& recording, const Expected& expected, std::uint32_t seed,
                    const Folders& folders, Tally& tally) {
  std::vector<DiskEvent> events;
  for (const auto& record : recording.log.records) events.push_back(record.event);
  const auto states =
      CrashStates(events, recording.log.RecordsWithin(recording.mark), seed, kShuffles, kSingles);
  // The image after the first `prefix` records, moved on as the states go.
  const fs::path rolling = folders.root / "rolling.img";
  const fs::path state_image = folders.root / "state.img";
  CopyImage(base, rolling);
  const int rolling_fd = open(rolling.c_str(), O_RDWR | O_CLOEXEC);
  if (rolling_fd < 0) throw std::runtime_error(ErrorText("opening " + rolling.string()));
  std::size_t applied = 0;
  for (const CrashState& state : states) {
    for (; applied < state.prefix; ++applied) {
      ApplyDiskRecord(rolling_fd, recording.log.records[applied]);
    }
    CopyImage(rolling, state_image);
    {
      const int fd = open(state_image.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error(ErrorText("opening " + state_image.string()));
      for (const std::size_t index : state.extra) ApplyDiskRecord(fd, recording.log.records[index]);
      close(fd);
    }
    std::vector<std::string> problems;
    {
      LoopDevice loop(state_image);
      try {
        Mount mounted(loop.Path(), folders.check, type);
        problems = CheckState(expected, Snapshot(folders.check), state.after_mark);
        mounted.Unmount();
      } catch (const std::exception& error) {
        // The first line says it; a mount helper may add a page of advice.
        const std::string what = error.what();
        problems.push_back("the disk does not mount or read: " + what.substr(0, what.find('\n')));
      }
    }
    ++tally.states;
    if (!state.after_mark && !ReplaysAJournal(type)) {
      if (problems.empty()) continue;
      ++tally.damaged_before;
      if (tally.example.empty()) tally.example = state.Describe() + ": " + problems.front();
      const auto any = [&](const char* start) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& problem) { return problem.starts_with(start); });
      };
      tally.unmountable_before += any("the disk does not mount or read");
      tally.archive_damaged_before += any("main.sfx");
      continue;
    }
    for (const auto& problem : problems) {
      if (++tally.violations > kShownViolations) continue;
      std::printf("  VIOLATION %s, %s, %s (%s the total): %s\n", type.c_str(), label.c_str(),
                  state.Describe().c_str(), state.after_mark ? "after" : "before", problem.c_str());
    }
  }
  close(rolling_fd);
}

Expected ReferenceRun(const Operation& operation) {
  TempDir dir;
  operation.prepare(dir.path);
  Expected expected;
  expected.extraction = operation.switch_text == "-x";
  expected.before = Snapshot(dir.path);
  const RunResult run = RunVork(dir.path, {operation.switch_text});
  if (run.exit_code != 0) throw std::runtime_error(operation.name + ": the clean run failed");
  expected.output = run.out;
  expected.after = Snapshot(dir.path);
  return expected;
}

// The file system as the run finds it: made, mounted, the operation's
// files put in, unmounted.
void MakeBase(const std::string& type, const Operation& operation, const fs::path& base,
              const Folders& folders) {
  MakeFileSystem(type, base, kImageSize);
  LoopDevice loop(base);
  Mount mounted(loop.Path(), folders.run, type);
  operation.prepare(folders.run);
  mounted.Unmount();
}

// One run of vork on the recording disk, starting from `base`. With
// `failing` ("first count"), the disk fails those writes (see
// RecordingDisk) and the recording counts how many it failed.
Recording Record(const std::string& type, const std::string& switch_text, const fs::path& base,
                 const Injection& injection, long pause_call, const Folders& folders,
                 const std::string& failing = "") {
  const fs::path live = folders.root / "live.img";
  const fs::path log = folders.root / "disk.log";
  CopyImage(base, live);
  Recording recording;
  {
    RecordingDisk disk(live, log, folders.fuse);
    LoopDevice loop(disk.DiskPath());
    Mount mounted(loop.Path(), folders.run, type);
    if (!failing.empty()) WriteFile(disk.FailuresPath(), failing);
    recording = RunRecorded(folders.run, switch_text, injection, pause_call, folders, log,
                            !failing.empty());
    if (!failing.empty()) {
      recording.failed_writes = static_cast<long>(fs::file_size(disk.FailuresPath()));
    }
    mounted.Unmount();
  }
  recording.log = ReadDiskLog(log);
  return recording;
}

// One operation on one file system: made once, then run without a pause
// and once per call of that run, each run's crash states checked. A run
// that does not end as the clean one did counts as a violation.
Tally RunOperation(const std::string& type, const Operation& operation, const Expected& expected,
                   const Injection& injection, const std::string& way, std::uint32_t seed,
                   const Folders& folders) {
  const fs::path base = folders.root / "base.img";
  MakeBase(type, operation, base, folders);
  Tally tally;
  std::vector<long> pauses = {0};
  for (std::size_t run = 0; run < pauses.size(); ++run) {
    const Recording recording =
        Record(type, operation.switch_text, base, injection, pauses[run], folders);
    const std::string label =
        operation.name + (way.empty() ? "" : ", " + way) +
        (pauses[run] == 0 ? "" : ", written back before call " + std::to_string(pauses[run]));
    ++tally.runs;
    if (recording.exit_status != 0 || recording.output != expected.output) {
      ++tally.violations;
      std::printf("  VIOLATION %s, %s: the run ended with %d, printing [%s]\n", type.c_str(),
                  label.c_str(), recording.exit_status, recording.output.c_str());
      continue;
    }
    if (run == 0) {
      for (long call = 1; call <= recording.calls; ++call) pauses.push_back(call);
    }
    CheckRecording(type, label, base, recording, expected, seed + static_cast<std::uint32_t>(run),
                   folders, tally);
  }
  if (tally.violations > kShownViolations) {
    std::printf("  ... and %zu more violations\n", tally.violations - kShownViolations);
  }
  return tally;
}

// Write errors: the disk fails kFailedInARow writes in a row, from each of
// several positions on (counted from vork's start), while vork extracts; each
// run once as it is and once per call of a clean run, synced from outside
// before that call, as another program may do. Where writes failed, the
// run must end in a failure report, or else have its files on disk all
// the same: a run that prints its total must leave, in what the disk had
// flushed by then, exactly what a clean run leaves, whoever else heard of
// the error first.
constexpr long kFailedInARow = 3;
// Their name, for VORK_POWER_LOSS_ONLY.
constexpr const char* kWriteErrors = "write errors";

// 1, 2, 3, 5, 8, ... up to the writes a clean run makes: early data,
// late data, the journal's commits.
std::vector<long> FailurePositions(std::size_t writes) {
  std::vector<long> positions;
  for (long a = 1, b = 2; a <= static_cast<long>(writes); b += a, a = b - a) positions.push_back(a);
  return positions;
}

struct ErrorTally {
  std::size_t runs = 0;
  std::size_t failed_writes = 0;  // Runs in which the disk failed writes.
  std::size_t reported = 0;       // Of those, runs that ended in a failure report.
  std::size_t violations = 0;
};

// What the disk holds of every write it had acknowledged up to its last
// flush before the run's last line, mounted as after a power loss then.
std::vector<std::string> CheckFlushedAtTotal(const std::string& type, const fs::path& base,
                                             const Recording& recording, const Expected& expected,
                                             const Folders& folders) {
  const std::size_t within = recording.log.RecordsWithin(recording.mark);
  std::size_t flushed = 0;
  for (std::size_t i = 0; i < within; ++i) {
    if (recording.log.records[i].event == DiskEvent::kFlush) flushed = i + 1;
  }
  const fs::path state = folders.root / "state.img";
  CopyImage(base, state);
  {
    const int fd = open(state.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(ErrorText("opening " + state.string()));
    for (std::size_t i = 0; i < flushed; ++i) ApplyDiskRecord(fd, recording.log.records[i]);
    close(fd);
  }
  LoopDevice loop(state);
  Mount mounted(loop.Path(), folders.check, type);
  std::vector<std::string> problems = CheckState(expected, Snapshot(folders.check), true);
  mounted.Unmount();
  return problems;
}

ErrorTally RunWriteErrors(const std::string& type, const Injection& injection,
                          const Folders& folders) {
  const Operation operation = ExtractionOperation();
  const Expected expected = ReferenceRun(operation);
  const fs::path base = folders.root / "base.img";
  MakeBase(type, operation, base, folders);
  const Recording unfailed = Record(type, "-x", base, injection, 0, folders);
  std::size_t writes = 0;
  for (const auto& record : unfailed.log.records) writes += record.event == DiskEvent::kWrite;
  ErrorTally tally;
  for (const long first : FailurePositions(writes)) {
    for (long pause = 0; pause <= unfailed.calls; ++pause) {
      const Recording recording =
          Record(type, "-x", base, injection, pause, folders,
                 std::to_string(first) + " " + std::to_string(kFailedInARow));
      ++tally.runs;
      const bool reported = recording.exit_status == 1 &&
                            recording.output.find("Exception EInOutError") != std::string::npos &&
                            recording.output.find("Total") == std::string::npos;
      const bool clean = recording.exit_status == 0 && recording.output == expected.output;
      std::vector<std::string> problems;
      if (recording.failed_writes == 0) {
        if (!clean) problems.push_back("no write failed, and the run did not end as a clean one");
      } else if (reported) {
        ++tally.reported;
      } else if (!clean) {
        problems.push_back("writes failed, and the run neither reported it nor ended cleanly");
      } else {
        problems = CheckFlushedAtTotal(type, base, recording, expected, folders);
        for (auto& problem : problems) problem = "writes failed, the total printed, but " + problem;
      }
      if (recording.failed_writes > 0) ++tally.failed_writes;
      for (const auto& problem : problems) {
        if (++tally.violations > kShownViolations) continue;
        const std::string label =
            "writes " + std::to_string(first) + " to " + std::to_string(first + kFailedInARow - 1) +
            " failing" +
            (pause == 0 ? "" : ", synced from outside before call " + std::to_string(pause));
        std::printf("  VIOLATION %s, %s: %s\n", type.c_str(), label.c_str(), problem.c_str());
      }
    }
  }
  return tally;
}

// The driver's scratch folder, in memory, removed however the run ends.
struct Workspace {
  Folders folders;
  Workspace() {
    char pattern[] = "/dev/shm/vork-power-loss-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error(ErrorText("mkdtemp in /dev/shm"));
    const fs::path root = pattern;
    folders = {root, root / "fuse", root / "run", root / "check"};
    for (const auto& folder : {folders.fuse, folders.run, folders.check}) {
      fs::create_directory(folder);
    }
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(folders.root, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

// One piece of the replay, taken by whichever worker is free: one
// operation in one way on one file system, or the write errors of one
// file system.
struct Job {
  std::string type;
  std::size_t operation = 0;
  Way way;
  bool write_errors = false;
};

// What a job found, sent to the driver in one write on a pipe: shorter
// than PIPE_BUF, so the workers' reports never interleave.
struct JobResult {
  std::uint32_t job = 0;
  std::uint64_t states = 0;
  std::uint64_t violations = 0;
};

// Everything the jobs share, made once before the workers start.
struct Plan {
  std::string library;
  std::uint32_t seed = 0;
  std::vector<Operation> operations;
  std::vector<Expected> expected;
  std::vector<Job> jobs;
};

// Runs one job in the worker's own folders, printing what it finds.
JobResult RunJob(const Plan& plan, std::uint32_t index, const Folders& folders) {
  const Job& job = plan.jobs[index];
  JobResult result;
  result.job = index;
  if (job.write_errors) {
    const ErrorTally errors = RunWriteErrors(job.type, {plan.library, {}}, folders);
    std::printf(
        "%s, write errors: %zu runs, %zu with writes failed (%zu of them reported), %zu "
        "violations\n",
        job.type.c_str(), errors.runs, errors.failed_writes, errors.reported, errors.violations);
    result.violations = errors.violations;
    return result;
  }
  const Operation& operation = plan.operations[job.operation];
  const Tally done =
      RunOperation(job.type, operation, plan.expected[job.operation],
                   {plan.library, job.way.settings}, job.way.name, plan.seed, folders);
  std::printf("%s, %s%s%s: %zu runs, %zu crash states, %zu violations\n", job.type.c_str(),
              operation.name.c_str(), job.way.name.empty() ? "" : ", ", job.way.name.c_str(),
              done.runs, done.states, done.violations);
  if (!ReplaysAJournal(job.type)) {
    std::printf(
        "  before the total, not counted: %zu states with a file not as promised: %zu "
        "with main.sfx neither old nor new, %zu not mounting or unreadable%s%s\n",
        done.damaged_before, done.archive_damaged_before, done.unmountable_before,
        done.example.empty() ? "" : "; e.g. ", done.example.c_str());
  }
  result.states = done.states;
  result.violations = done.violations;
  return result;
}

// Reads exactly `size` bytes; false at the end of the pipe.
bool ReadWhole(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return false;
    if (got != static_cast<ssize_t>(size)) throw std::runtime_error(ErrorText("reading a pipe"));
    return true;
  }
}

void WriteWhole(int fd, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put != static_cast<ssize_t>(size)) throw std::runtime_error(ErrorText("writing a pipe"));
    return;
  }
}

// A worker: its own folders, disk and mounts; takes job numbers from
// `jobs_fd` until none are left, prints each job's findings into a file of
// its own in `texts`, and reports each job on `done_fd`. Ends the process:
// the driver's own cleanup is the driver's.
[[noreturn]] void Work(const Plan& plan, int jobs_fd, int done_fd, const fs::path& texts) {
  try {
    const Workspace workspace;
    for (std::uint32_t index = 0; ReadWhole(jobs_fd, &index, sizeof index);) {
      std::fflush(stdout);
      const fs::path text = texts / std::to_string(index);
      const int fd = open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) throw std::runtime_error(ErrorText(text));
      close(fd);
      const JobResult result = RunJob(plan, index, workspace.folders);
      if (std::fflush(stdout) != 0) throw std::runtime_error(ErrorText(text));
      WriteWhole(done_fd, &result, sizeof result);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "power_loss_driver: %s\n", error.what());
    std::fflush(stderr);
    _exit(2);
  }
  _exit(0);
}

// Prints the jobs' findings in the jobs' order as their results come in,
// with a line per file system and one in all, and sums the violations.
class Report {
 public:
  explicit Report(const Plan& plan, const fs::path& texts)
      : plan_(plan), texts_(texts), results_(plan.jobs.size()) {}

  void Add(const JobResult& result) {
    if (result.job >= results_.size() || results_[result.job]) {
      throw std::runtime_error("a worker reported a job it was not given");
    }
    results_[result.job] = result;
    for (; printed_ < results_.size() && results_[printed_]; ++printed_) Print(printed_);
    std::fflush(stdout);
  }
  bool Complete() const { return printed_ == results_.size(); }
  bool Clean() const { return violations_ == 0; }

 private:
  void Print(std::size_t index) {
    const Job& job = plan_.jobs[index];
    const JobResult& result = *results_[index];
    std::fputs(ReadFile(texts_ / std::to_string(index)).c_str(), stdout);
    violations_ += result.violations;
    if (job.write_errors) return;
    type_states_ += result.states;
    type_violations_ += result.violations;
    states_ += result.states;
    crash_violations_ += result.violations;
    const bool last_of_type = index + 1 == plan_.jobs.size() ||
                              plan_.jobs[index + 1].write_errors ||
                              plan_.jobs[index + 1].type != job.type;
    if (!last_of_type) return;
    std::printf("%s: %zu crash states, %zu violations\n", job.type.c_str(),
                static_cast<std::size_t>(type_states_), static_cast<std::size_t>(type_violations_));
    type_states_ = type_violations_ = 0;
    if (index + 1 == plan_.jobs.size() || plan_.jobs[index + 1].write_errors) {
      std::printf("in all: %zu crash states, %zu violations\n", static_cast<std::size_t>(states_),
                  static_cast<std::size_t>(crash_violations_));
    }
  }

  const Plan& plan_;
  fs::path texts_;
  std::vector<std::optional<JobResult>> results_;
  std::size_t printed_ = 0;
  std::uint64_t type_states_ = 0, type_violations_ = 0;
  std::uint64_t states_ = 0, crash_violations_ = 0, violations_ = 0;
};

// One worker per processor: a replay keeps about one processor busy,
// itself, the loop device's and the FUSE disk's work together.
std::size_t WorkerCount(std::size_t jobs) {
  return std::clamp<std::size_t>(ProcessorCount(), 1, std::max<std::size_t>(jobs, 1));
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: power_loss_driver <inject library> [ext4|xfs|btrfs|ntfs|exfat ...]\n");
    return 2;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "power_loss_driver: needs root (loop devices, mounts)\n");
    return 2;
  }
  Plan plan;
  plan.library = ReachableCopy(fs::absolute(argv[1])).string();
  std::vector<std::string> types(argv + 2, argv + argc);
  if (types.empty()) types = {"ext4", "xfs", "btrfs", "ntfs", "exfat"};
  plan.seed = TestSeed();

  plan.operations = {ExtractionOperation(), ExtractionOverEarlierOutputsOperation(),
                     BuildOperation()};
  const char* only = std::getenv("VORK_POWER_LOSS_ONLY");
  const auto chosen = [&](const std::string& name) {
    return only == nullptr || name.starts_with(only);
  };
  std::erase_if(plan.operations,
                [&](const Operation& operation) { return !chosen(operation.name); });
  if (plan.operations.empty() && !chosen(kWriteErrors)) {
    throw std::runtime_error(std::string("no operation named ") + only);
  }
  for (const auto& operation : plan.operations) plan.expected.push_back(ReferenceRun(operation));
  for (const std::string& type : types) {
    for (const Way& way : WaysOn(type)) {
      for (std::size_t i = 0; i < plan.operations.size(); ++i) {
        if (way.replacing_only && !Replaces(plan.expected[i])) continue;
        plan.jobs.push_back({type, i, way, false});
      }
    }
  }
  for (const std::string& type : chosen(kWriteErrors) ? types : std::vector<std::string>{}) {
    plan.jobs.push_back({type, 0, {}, true});
  }

  const Workspace workspace;  // The jobs' texts.
  int jobs_pipe[2], done_pipe[2];
  if (pipe2(jobs_pipe, O_CLOEXEC) != 0 || pipe2(done_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(ErrorText("pipe2"));
  }
  // All numbers at once: far fewer bytes than a pipe holds.
  for (std::uint32_t index = 0; index < plan.jobs.size(); ++index) {
    WriteWhole(jobs_pipe[1], &index, sizeof index);
  }
  close(jobs_pipe[1]);
  std::fflush(stdout);
  std::vector<pid_t> workers;
  for (std::size_t i = 0; i < WorkerCount(plan.jobs.size()); ++i) {
    const pid_t worker = fork();
    if (worker < 0) throw std::runtime_error(ErrorText("fork"));
    if (worker == 0) {
      close(done_pipe[0]);
      Work(plan, jobs_pipe[0], done_pipe[1], workspace.folders.root);
    }
    workers.push_back(worker);
  }
  close(jobs_pipe[0]);
  close(done_pipe[1]);
  Report report(plan, workspace.folders.root);
  for (JobResult result; ReadWhole(done_pipe[0], &result, sizeof result);) report.Add(result);
  close(done_pipe[0]);
  bool workers_ok = true;
  for (const pid_t worker : workers) {
    int status = 0;
    while (waitpid(worker, &status, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error(ErrorText("waitpid"));
    }
    workers_ok = workers_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!workers_ok || !report.Complete()) {
    throw std::runtime_error("a worker failed before finishing its jobs (its error is above)");
  }
  return report.Clean() ? 0 : 1;
}

}  // namespace
}  // namespace vork::testing

int main(int argc, char** argv) {
  try {
    return vork::testing::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "power_loss_driver: %s\n", error.what());
    return 2;
  }
}
