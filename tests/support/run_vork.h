#pragma once
// Runs the built vork binary as a user would, in a given directory, and
// collects exactly what it printed and how it ended.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vork::testing {

/// The binary the end-to-end tests run: the vork built beside them, or
/// the one VORK_TEST_EXE names, started through the program VORK_TEST_RUNNER
/// names, its whole value one path (blanks included): cmake/wine-run.sh for
/// vork.exe under Wine (with WINEPREFIX set), or qemu's user mode for
/// another machine (with QEMU_LD_PREFIX set where the binary is dynamic).
struct Target {
  std::string binary;
  std::string runner;    ///< Empty: the binary runs itself.
  bool windows = false;  ///< A Windows binary: Linux-only cases are skipped.
  /// A Linux binary of another machine started through an emulator (qemu's
  /// user mode): cases that need what the emulator hides are skipped.
  bool emulated = false;
};
const Target& TargetUnderTest();

/// Skips the test where the binary under test is a Windows one, which
/// cannot meet `reason`'s condition (another user, resource limits, /proc,
/// FIFOs, the fault injector).
#define VORK_SKIP_ON_WINDOWS(reason)                                                            \
  do {                                                                                          \
    if (::vork::testing::TargetUnderTest().windows) GTEST_SKIP() << "on Windows: " << (reason); \
  } while (false)

/// Skips the test where the binary under test runs in an emulator, which
/// cannot meet `reason`'s condition.
#define VORK_SKIP_UNDER_EMULATOR(reason)                 \
  do {                                                   \
    if (::vork::testing::TargetUnderTest().emulated)     \
      GTEST_SKIP() << "under an emulator: " << (reason); \
  } while (false)

enum class Stdout { kCapture, kClosed, kDevFull, kFile };

struct RunOptions {
  Stdout stdout_mode = Stdout::kCapture;
  std::string stdout_file;                    ///< With Stdout::kFile.
  bool stop_before_exec = false;              ///< See ContinueVork().
  std::vector<std::string> environment;       ///< Extra NAME=value settings.
  bool unprivileged = false;                  ///< Run as nobody (uid/gid 65534).
  std::optional<rlim_t> file_size_limit;      ///< RLIMIT_FSIZE in bytes.
  std::optional<rlim_t> open_files_limit;     ///< RLIMIT_NOFILE.
  std::optional<rlim_t> address_space_limit;  ///< RLIMIT_AS in bytes.
  /// Ends a run that hangs with SIGALRM after this long, so that a test of
  /// "never blocks" fails instead of waiting for ever.
  std::optional<unsigned> alarm_seconds;
  /// Another program of the target's system to run instead of vork, by its
  /// path (a test helper), started the same way.
  std::string program;
  /// Signals the run starts with ignored, as nohup (SIGHUP) and a shell's
  /// background jobs (SIGINT) start theirs.
  std::vector<int> ignored_signals;
};

inline RunOptions WithStdout(Stdout mode) {
  RunOptions options;
  options.stdout_mode = mode;
  return options;
}
inline RunOptions AsNobody() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}
inline RunOptions WithFileSizeLimit(rlim_t bytes) {
  RunOptions options;
  options.file_size_limit = bytes;
  return options;
}
inline RunOptions WithOpenFilesLimit(rlim_t count) {
  RunOptions options;
  options.open_files_limit = count;
  return options;
}

struct RunResult {
  std::string out;      ///< Standard output, byte for byte.
  std::string err;      ///< Standard error; the tool never writes there.
  int exit_code = -1;   ///< -1 when ended by a signal.
  int term_signal = 0;  ///< The signal that ended it, or 0.
};

/// A started run whose output is read when it is waited for.
struct RunningVork {
  pid_t pid = -1;
  int out_fd = -1;  ///< A pipe, or with a runner a file read from its start.
  int err_fd = -1;
  int status_fd = -1;  ///< Closed by the child's exec; carries its failure otherwise.
};

/// Starts vork and returns once it runs. Throws std::runtime_error naming
/// the step and the system's reason when the child cannot start it.
RunningVork StartVork(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const RunOptions& options = {});
RunResult WaitVork(RunningVork& running);

/// With `stop_before_exec`, StartVork returns once the child has stopped
/// itself, its pid known but vork not yet started; this lets it go on.
void ContinueVork(RunningVork& running);

/// Runs vork (or `options.program`) to its end. vork.exe writes its banner
/// before anything else and the test helpers end with 0 or 2, so a run
/// under Wine whose captured output is empty, with exit status 1, is one
/// that Wine, now and then under load, did not start: it is started again,
/// up to three times in all, and each restart is shown.
RunResult RunVork(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const RunOptions& options = {});

/// Starts vork (or `options.program`) and waits, for at most a minute,
/// until `ready` holds for the run; `became_ready` tells whether it did.
/// A run under Wine that ends before it is ready, with no output and exit
/// status 1, is one Wine did not start: started again as RunVork does.
RunningVork StartVorkUntil(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const RunOptions& options,
                           const std::function<bool(const RunningVork&)>& ready,
                           bool& became_ready);

/// True while the run has a file open in `dir` that has no name yet (an
/// unnamed file, which /proc shows as "<dir>/#<inode> (deleted)"), or, with
/// `named` set, the file `named` in `dir`.
bool IsWritingIn(const RunningVork& running, const std::filesystem::path& dir,
                 const std::string& named = "");

/// What a run started through a runner has printed so far.
std::string OutputSoFar(const RunningVork& running);

/// Polls `predicate` until it holds, for at most a minute; false if it never did.
bool WaitFor(const std::function<bool()>& predicate);

/// The six lines every run begins with.
extern const std::string kBanner;

/// The failure report the binary under test prints for `message` (a "." is
/// added), with its site masked as XXXXXXXX.
std::string Report(const std::string& class_name, const std::string& message);

/// `out` with the site of every failure report replaced by XXXXXXXX, and
/// the module name of a Windows binary (vork.exe) by vork's, so that whole
/// outputs can be compared byte for byte.
std::string MaskSite(std::string out);

/// The site a failure report in `out` names, or "" when there is none.
std::string SiteOf(const std::string& out);

}  // namespace vork::testing
