// Runs vork where game folders live on Linux: ext4, xfs, btrfs, tmpfs,
// overlay (its lower layer holding an earlier extraction), NTFS (ntfs-3g),
// exFAT (exfat-fuse) and FAT32 (fusefat), each made new for every case, on
// a loop device (tmpfs and overlay in memory). On each:
//   - a round trip: extraction, then building, byte for byte, printing
//     what the same runs print in the host's temporary folder;
//   - extraction again over earlier outputs the user edited, and building
//     over an old archive: every file as that reference run leaves it;
//   - the same with the disk full midway: a failure report, exit 1, and
//     every file that was there before old or complete new (the fault
//     drivers' checks);
//   - where a FUSE server flushes its device when asked (NTFS, exFAT): by
//     the total, the whole run written to the device and its cache flushed.
//     (fusefat writes nothing before it is unmounted, whatever a program
//     asks: not checked.)
// Needs root, loop devices, /dev/fuse and the file systems' tools; prints
// a line per file system and case, and exits 1 on any failure.
//
//   filesystems_driver [ext4|xfs|btrfs|tmpfs|overlay|ntfs|exfat|vfat ...]

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/power_loss/block_device.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

// Large enough for xfs's minimum; sparse, in memory.
constexpr std::uint64_t kImageSize = std::uint64_t{320} << 20;
constexpr const char* kMemorySize = "size=320m";

const std::vector<std::string> kAllTypes = {"ext4",    "xfs",  "btrfs", "tmpfs",
                                            "overlay", "ntfs", "exfat", "vfat"};

std::string ErrorText(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new file system of `type` at `root`/mnt, holding the folder "game" as
// `prepare` fills it; for overlay, `prepare` fills the lower layer.
class TestFileSystem {
 public:
  TestFileSystem(const std::string& type, const fs::path& root,
                 const std::function<void(const fs::path&)>& prepare)
      : root_(root), mount_point_(root / "mnt") {
    fs::create_directories(mount_point_);
    if (type == "tmpfs") {
      mount_.emplace("tmpfs", mount_point_, "tmpfs", kMemorySize);
    } else if (type == "overlay") {
      const fs::path lower = root / "lower", upper = root / "upper";
      fs::create_directories(lower / "game");
      fs::create_directories(upper);
      prepare(lower / "game");
      upper_.emplace("tmpfs", upper, "tmpfs", kMemorySize);
      fs::create_directories(upper / "data");
      fs::create_directories(upper / "work");
      mount_.emplace("overlay", mount_point_, "overlay",
                     "lowerdir=" + lower.string() + ",upperdir=" + (upper / "data").string() +
                         ",workdir=" + (upper / "work").string());
      return;
    } else {
      MakeFileSystem(type, Image(), kImageSize);
      loop_.emplace(Image());
      mount_.emplace(loop_->Path(), mount_point_, type);
    }
    fs::create_directories(Game());
    prepare(Game());
  }

  fs::path Game() const { return mount_point_ / "game"; }
  fs::path Top() const { return mount_point_; }
  fs::path Image() const { return root_ / "disk.img"; }
  const std::string& Device() const { return loop_->Path(); }

 private:
  fs::path root_, mount_point_;
  std::optional<LoopDevice> loop_;
  // Unmounted in reverse order: the overlay before its upper layer.
  std::optional<Mount> upper_, mount_;
};

// Writes to the end of `file` until the file system refuses (ENOSPC;
// fusefat says EPERM).
void WriteUntilFull(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(ErrorText("opening " + file.string()));
  const std::vector<char> block(64 << 10, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fsync(fd);  // Refused too where the disk is full: what counts is the room.
  close(fd);
}

void SyncFileSystem(const fs::path& top) {
  const int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || syncfs(folder) != 0) throw std::runtime_error(ErrorText("syncfs"));
  close(folder);
}

// Fills the file system at `top` but for about `keep` bytes, outside the
// game folder: a file of that size is written first, the disk filled up,
// and that file removed again. Filled twice, since xfs gives back the
// room it had set aside past a file's end when the file is closed.
void FillLeaving(const fs::path& top, std::size_t keep) {
  const fs::path room = top / "room";
  WriteFile(room, std::string(keep, 'r'));
  // Made while there is room for them: a full xfs makes no file.
  WriteFile(top / "filler", "");
  WriteFile(top / "filler2", "");
  SyncFileSystem(top);
  WriteUntilFull(top / "filler");
  WriteUntilFull(top / "filler2");
  fs::remove(room);
  SyncFileSystem(top);
}

// `at_end` is called as the run ends, before its files are read (which
// may write: access times).
Outcome Run(
    const fs::path& dir, const std::string& switch_text,
    const std::function<void()>& at_end = [] {}) {
  Outcome outcome;
  outcome.before = Snapshot(dir);
  outcome.run = RunVork(dir, {switch_text});
  at_end();
  outcome.files = Snapshot(dir);
  return outcome;
}

// The operation in the host's temporary folder: what every file system
// must give.
Outcome Reference(const Operation& operation) {
  TempDir dir;
  operation.prepare(dir.path);
  Outcome outcome = Run(dir.path, operation.switch_text);
  if (outcome.run.exit_code != 0) throw std::runtime_error(operation.name + ": reference failed");
  return outcome;
}

std::size_t OutputBytes(const Outcome& reference) {
  std::size_t bytes = 0;
  for (const auto& [name, content] : reference.files) {
    const std::string* was = Find(reference.before, name);
    if (was == nullptr || *was != content) bytes += content.size();
  }
  return bytes;
}

std::vector<std::string> SameAs(const Outcome& reference, const Outcome& run) {
  std::vector<std::string> problems;
  if (run.run.exit_code != reference.run.exit_code || run.run.out != reference.run.out) {
    problems.push_back("ended with " + std::to_string(run.run.exit_code) + ", printing [" +
                       run.run.out + "]");
  }
  for (const auto& [name, content] : reference.files) {
    const std::string* is = Find(run.files, name);
    if (is == nullptr) problems.push_back(name + " missing");
    else if (*is != content) problems.push_back(name + " differs");
  }
  for (const auto& [name, content] : run.files) {
    if (Find(reference.files, name) == nullptr) problems.push_back(name + " left behind");
  }
  return problems;
}

std::vector<std::string> FailedAsPromised(const Operation& operation, const Outcome& reference,
                                          const Outcome& run) {
  std::vector<std::string> problems;
  if (run.run.exit_code != 1 || run.run.out.find("Exception EInOutError") == std::string::npos ||
      run.run.out.find("Total") != std::string::npos) {
    problems.push_back("a full disk ended with " + std::to_string(run.run.exit_code) +
                       ", printing [" + run.run.out + "]");
  }
  const std::vector<std::string> found = operation.switch_text == "-x"
                                             ? CheckExtractedFiles(reference, run, false)
                                             : CheckBuiltFiles("main.sfx", reference, run, false);
  problems.insert(problems.end(), found.begin(), found.end());
  return problems;
}

// What a block device has been sent so far: sectors written, and cache
// flushes (fields 7 and 16 of its statistics).
struct DeviceCounts {
  long long sectors_written = 0;
  long long flushes = 0;
};

DeviceCounts CountsOf(const std::string& device) {
  const fs::path stat = fs::path("/sys/block") / fs::path(device).filename() / "stat";
  std::ifstream in(stat);
  std::vector<long long> fields;
  for (long long field; in >> field;) fields.push_back(field);
  if (fields.size() < 16) throw std::runtime_error("no flush count in " + stat.string());
  return {fields[6], fields[15]};
}

struct Tally {
  int cases = 0;
  int failures = 0;
};

void Report(const std::string& type, const std::string& what,
            const std::vector<std::string>& problems, Tally& tally) {
  ++tally.cases;
  if (problems.empty()) {
    std::printf("%s, %s: ok\n", type.c_str(), what.c_str());
  } else {
    ++tally.failures;
    for (const auto& problem : problems) {
      std::printf("%s, %s: FAILED: %s\n", type.c_str(), what.c_str(), problem.c_str());
    }
  }
  std::fflush(stdout);
}

// A fresh file system for each case, in a folder of its own under `root`.
template <typename Body>
void WithFileSystem(const std::string& type, const fs::path& root, const Operation& operation,
                    const std::string& what, Tally& tally, Body body) {
  const fs::path folder = root / type;
  fs::create_directories(folder);
  std::vector<std::string> problems;
  try {
    TestFileSystem file_system(type, folder, operation.prepare);
    problems = body(file_system);
  } catch (const std::exception& error) {
    problems.push_back(error.what());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  Report(type, what, problems, tally);
}

void RunType(const std::string& type, const fs::path& root, Tally& tally) {
  const Operation extract = ExtractionOperation();
  const Operation again = ExtractionOverEarlierOutputsOperation();
  const Operation build = BuildOperation();
  const Outcome extracted = Reference(extract);

  WithFileSystem(type, root, extract, "round trip", tally, [&](const TestFileSystem& disk) {
    const fs::path game = disk.Game();
    const bool flushes_when_asked = type == "ntfs" || type == "exfat";
    DeviceCounts before, at_total, after_sync;
    if (flushes_when_asked) before = CountsOf(disk.Device());
    const auto at_total_line = [&] {
      if (!flushes_when_asked) return;
      at_total = CountsOf(disk.Device());
      SyncFileSystem(disk.Top());
      after_sync = CountsOf(disk.Device());
    };
    std::vector<std::string> problems = SameAs(extracted, Run(game, "-x", at_total_line));
    if (flushes_when_asked) {
      // Durable at the total: all of the run written to the device, and
      // its cache flushed. syncfs sends the server nothing, so only vork's
      // own fsync can have brought the flush.
      if (at_total.flushes == before.flushes) {
        problems.push_back("the device's cache was never flushed before the total");
      }
      if (after_sync.sectors_written != at_total.sectors_written) {
        problems.push_back(std::to_string(after_sync.sectors_written - at_total.sectors_written) +
                           " sectors still to write at the total");
      }
    }
    const std::string archive = ReadFile(game / "main.sfx");
    fs::rename(game / "main.sfx", game / "original.sfx");
    const Outcome built = Run(game, "-b");
    if (built.run.exit_code != 0 || built.run.out.find("Total WAVs added:") == std::string::npos ||
        ReadFile(game / "main.sfx") != archive) {
      problems.push_back("built back: [" + built.run.out + "], not the same archive");
    }
    return problems;
  });

  for (const Operation* operation : {&again, &build}) {
    const Outcome reference = Reference(*operation);
    WithFileSystem(type, root, *operation, operation->name, tally, [&](const TestFileSystem& disk) {
      return SameAs(reference, Run(disk.Game(), operation->switch_text));
    });
  }

  for (const Operation* operation : {&extract, &again, &build}) {
    const Outcome reference = Reference(*operation);
    WithFileSystem(type, root, *operation, operation->name + ", the disk full midway", tally,
                   [&](const TestFileSystem& disk) {
                     FillLeaving(disk.Top(), OutputBytes(reference) / 3);
                     return FailedAsPromised(*operation, reference,
                                             Run(disk.Game(), operation->switch_text));
                   });
  }
}

// The driver's scratch folder, in memory, removed however the run ends.
struct Workspace {
  fs::path root;
  Workspace() {
    char pattern[] = "/dev/shm/vork-filesystems-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error(ErrorText("mkdtemp in /dev/shm"));
    root = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

int Main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "filesystems_driver: needs root (loop devices, mounts)\n");
    return 2;
  }
  std::vector<std::string> types(argv + 1, argv + argc);
  if (types.empty()) types = kAllTypes;
  const Workspace workspace;
  Tally tally;
  for (const std::string& type : types) {
    if (std::find(kAllTypes.begin(), kAllTypes.end(), type) == kAllTypes.end()) {
      std::fprintf(stderr, "filesystems_driver: no such file system here: %s\n", type.c_str());
      return 2;
    }
    RunType(type, workspace.root, tally);
  }
  std::printf("%d passed, %d failed\n", tally.cases - tally.failures, tally.failures);
  return tally.failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vork::testing

int main(int argc, char** argv) {
  try {
    return vork::testing::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "filesystems_driver: %s\n", error.what());
    return 2;
  }
}
