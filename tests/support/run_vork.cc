#include "tests/support/run_vork.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vork::testing {

const std::string kBanner =
    "VORK builder, version 1.0\r\n"
    "Splits a sound archive into WAV files and joins them again.\r\n"
    "\r\n"
    "Usage:  VORK -x|b\r\n"
    "Switchs: -x : Extract WAV files from MAIN.SFX\r\n"
    "         -b : Build MAIN.SFX with the WAV files using main.txt\r\n";

namespace {
const std::regex kSitePattern(" in module vork(?:\\.exe)? at ([0-9A-F]{8})\\.\r\n");

}  // namespace

const Target& TargetUnderTest() {
  static const Target target = [] {
    Target chosen{VORK_BINARY, {}, false};
    if (const char* exe = std::getenv("VORK_TEST_EXE"); exe != nullptr && *exe != '\0') {
      chosen.binary = exe;
      chosen.windows = chosen.binary.ends_with(".exe");
    }
    if (const char* runner = std::getenv("VORK_TEST_RUNNER")) chosen.runner = runner;
    chosen.emulated = !chosen.windows && !chosen.runner.empty();
    return chosen;
  }();
  return target;
}

std::string Report(const std::string& class_name, const std::string& message) {
  return "Exception " + class_name + " in module vork at XXXXXXXX.\r\n" + message + ".\r\n\r\n";
}

std::string MaskSite(std::string out) {
  return std::regex_replace(out, kSitePattern, " in module vork at XXXXXXXX.\r\n");
}

std::string SiteOf(const std::string& out) {
  std::smatch match;
  return std::regex_search(out, match, kSitePattern) ? match[1].str() : "";
}

namespace {

// A step of the child's set-up that failed, sent to the parent over a pipe
// that exec closes: the parent then knows why vork never started.
struct ChildFailure {
  char step[48];
  int error_number;
};

int g_child_status_fd = -1;

[[noreturn]] void ChildFail(const char* step) {
  ChildFailure failure{};
  std::snprintf(failure.step, sizeof failure.step, "%s", step);
  failure.error_number = errno;
  [[maybe_unused]] const ssize_t ignored = write(g_child_status_fd, &failure, sizeof failure);
  _exit(127);
}

void SetLimit(int resource, rlim_t value, const char* step) {
  const rlimit limit{value, value};
  if (setrlimit(resource, &limit) != 0) ChildFail(step);
}

void DropPrivileges() {
  if (geteuid() != 0) return;  // Already unprivileged.
  constexpr gid_t kNobody = 65534;
  if (setgroups(0, nullptr) != 0) ChildFail("setgroups");
  if (setgid(kNobody) != 0) ChildFail("setgid to nobody");
  if (setuid(kNobody) != 0) ChildFail("setuid to nobody");
}

std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) break;
  }
  return text;
}

// Reads two pipes to their ends, whichever has data first.
void DrainBoth(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  char chunk[4096];
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // At its end: poll passes it over from now on.
        --open_count;
      }
    }
  }
}

// Waits until the child has started vork or given up; throws with the
// step that failed and the system's reason in the second case.
void AwaitExec(RunningVork& running) {
  const std::string sent = Drain(running.status_fd);
  close(running.status_fd);
  running.status_fd = -1;
  if (sent.empty()) return;  // Closed by exec: vork runs.
  ChildFailure failure{};
  std::memcpy(&failure, sent.data(), std::min(sent.size(), sizeof failure));
  failure.step[sizeof failure.step - 1] = '\0';
  close(running.out_fd);
  close(running.err_fd);
  while (waitpid(running.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  throw std::runtime_error("cannot start " + TargetUnderTest().binary + ": " + failure.step + ": " +
                           std::strerror(failure.error_number));
}

// A removed temporary file, open twice: [0] to read from its start,
// [1] for the run to write.
void OpenCaptureFile(int descriptors[2]) {
  std::string path = (std::filesystem::temp_directory_path() / "vork-capture-XXXXXX").string();
  descriptors[1] = mkostemp(path.data(), O_CLOEXEC);
  if (descriptors[1] < 0) {
    throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
  }
  descriptors[0] = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  unlink(path.c_str());
  if (descriptors[0] < 0) throw std::runtime_error(std::string("open: ") + std::strerror(errno));
}

}  // namespace

namespace {

// The run's standard output and error, and the pipe on which its child
// reports a set-up step that failed: [0] the parent's end, [1] the child's.
struct Channels {
  int out[2];
  int err[2];
  int status[2];
};

Channels OpenChannels(const Target& target) {
  Channels channels{};
  if (pipe2(channels.status, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  }
  if (target.runner.empty()) {
    if (pipe2(channels.out, O_CLOEXEC) != 0 || pipe2(channels.err, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
  } else {
    // A runner may leave helpers running (Wine's server) that inherit what
    // the run writes to, so a pipe would never end: files do.
    OpenCaptureFile(channels.out);
    OpenCaptureFile(channels.err);
  }
  return channels;
}

// The program a run starts, reachable by the user it runs as. The kernel
// is handed a native binary as an open file; an emulator opens it by its
// path, so a run as nobody gets a copy, under the binary's own name (its
// failure report names it), in a folder anyone may enter: the build may
// lie in a folder only its owner may enter.
std::string ReachableProgram(const Target& target, const RunOptions& options) {
  if (!options.program.empty()) return options.program;
  if (!target.emulated || !options.unprivileged) return target.binary;
  static const std::filesystem::path copy = ReachableCopy(target.binary);
  return copy.string();
}

// The runner if any, the program, and the arguments.
std::vector<std::string> CommandLine(const Target& target, const RunOptions& options,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> words;
  if (!target.runner.empty()) words.push_back(target.runner);
  words.push_back(ReachableProgram(target, options));
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// In the child: the tool must set up its own signal handling.
void ResetSignals() {
  for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGALRM}) {
    signal(signal_number, SIG_DFL);
  }
}

// In the child: standard error to its channel, standard output as asked.
void RedirectOutput(const RunOptions& options, const Channels& channels) {
  if (dup2(channels.err[1], 2) < 0) ChildFail("dup2 of standard error");
  switch (options.stdout_mode) {
    case Stdout::kCapture:
      if (dup2(channels.out[1], 1) < 0) ChildFail("dup2 of standard output");
      break;
    case Stdout::kClosed: close(1); break;
    case Stdout::kDevFull:
    case Stdout::kFile: {
      const char* path =
          options.stdout_mode == Stdout::kDevFull ? "/dev/full" : options.stdout_file.c_str();
      const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) ChildFail("open of the standard output file");
      if (dup2(file, 1) < 0) ChildFail("dup2 of standard output");
      close(file);
      break;
    }
  }
}

// In the child: the user, the limits and the environment the run asks for.
void ApplyRunOptions(const RunOptions& options) {
  if (options.unprivileged) DropPrivileges();
  if (options.file_size_limit) SetLimit(RLIMIT_FSIZE, *options.file_size_limit, "RLIMIT_FSIZE");
  if (options.open_files_limit) {
    SetLimit(RLIMIT_NOFILE, *options.open_files_limit, "RLIMIT_NOFILE");
  }
  if (options.address_space_limit) {
    SetLimit(RLIMIT_AS, *options.address_space_limit, "RLIMIT_AS");
  }
  for (const auto& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
  if (options.alarm_seconds) alarm(*options.alarm_seconds);  // Survives exec.
}

[[noreturn]] void RunChild(const Target& target, const RunOptions& options,
                           const Channels& channels, const std::string& dir,
                           std::vector<std::string>& words) {
  g_child_status_fd = channels.status[1];
  ResetSignals();
  for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  RedirectOutput(options, channels);
  // Opened while the binary can still be reached: a user dropped to below
  // may not be allowed into the folders on its path.
  const std::size_t program_word = target.runner.empty() ? 0 : 1;
  const int binary = open(words[program_word].c_str(), O_RDONLY | O_CLOEXEC);
  if (binary < 0) ChildFail("open of the binary");
  // Only 0, 1 and 2 reach the tool, whatever the test runner left open.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) ChildFail("close_range");
  if (chdir(dir.c_str()) != 0) ChildFail("chdir to the test folder");
  ApplyRunOptions(options);
  if (options.stop_before_exec) raise(SIGSTOP);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A runner opens the program by its path (see ReachableProgram); it may
  // be a script, which fexecve cannot start from a close-on-exec descriptor.
  if (target.runner.empty()) {
    fexecve(binary, argv.data(), environ);
  } else {
    execv(argv.front(), argv.data());
  }
  ChildFail("exec of the binary");
}

}  // namespace

RunningVork StartVork(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const RunOptions& options) {
  const Target& target = TargetUnderTest();
  const Channels channels = OpenChannels(target);
  std::vector<std::string> words = CommandLine(target, options, args);
  const std::string dir_text = dir.string();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) RunChild(target, options, channels, dir_text, words);
  close(channels.out[1]);
  close(channels.err[1]);
  close(channels.status[1]);
  RunningVork running{pid, channels.out[0], channels.err[0], channels.status[0]};
  if (options.stop_before_exec) {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
      throw std::runtime_error("child did not stop");
    }
    return running;
  }
  AwaitExec(running);
  return running;
}

bool IsWritingIn(const RunningVork& running, const std::filesystem::path& dir,
                 const std::string& named) {
  const std::string unnamed_prefix = dir.string() + "/#";
  const std::string name = dir.string() + "/" + named;
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(running.pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (error) continue;  // Closed meanwhile.
    if (named.empty() ? target.starts_with(unnamed_prefix) && target.ends_with(" (deleted)")
                      : target == name) {
      return true;
    }
  }
  return false;
}

std::string OutputSoFar(const RunningVork& running) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(running.out_fd, chunk, sizeof chunk, at);
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

bool WaitFor(const std::function<bool()>& predicate) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void ContinueVork(RunningVork& running) {
  kill(running.pid, SIGCONT);
  AwaitExec(running);
}

RunResult WaitVork(RunningVork& running) {
  RunResult result;
  int status = 0;
  if (TargetUnderTest().runner.empty()) {
    // Read together, so that a run writing more to either than a pipe
    // holds (a sanitizer's report) never blocks on the one not read.
    DrainBoth(running.out_fd, running.err_fd, result.out, result.err);
  }
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!TargetUnderTest().runner.empty()) {
    result.out = Drain(running.out_fd);
    result.err = Drain(running.err_fd);
  }
  close(running.out_fd);
  close(running.err_fd);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

namespace {

constexpr int kStartAttempts = 3;

// Under Wine, a run with no output and exit status 1 never ran: vork.exe
// writes its banner first, the test helpers end with 0 or 2 (the launcher
// with vork.exe's status), and Wine says nothing of a start it failed.
bool WineNeverStartedIt(const RunOptions& options, const RunResult& result) {
  return TargetUnderTest().windows && options.stdout_mode == Stdout::kCapture &&
         result.exit_code == 1 && result.out.empty();
}

void ShowRestart(const std::filesystem::path& dir, const RunOptions& options,
                 const RunResult& result) {
  const std::string program = options.program.empty() ? "vork.exe" : options.program;
  std::printf(
      "  RESTARTED %s in %s: Wine did not start it (exit 1, no output, standard error [%s])\n",
      program.c_str(), dir.string().c_str(), result.err.c_str());
  std::fflush(stdout);
}

// Whether the run has ended, without collecting it.
bool HasEnded(const RunningVork& running, siginfo_t& info) {
  info = siginfo_t{};
  return waitid(P_PID, static_cast<id_t>(running.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == running.pid;
}

}  // namespace

RunResult RunVork(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  for (int attempt = 1;; ++attempt) {
    RunningVork running = StartVork(dir, args, options);
    RunResult result = WaitVork(running);
    if (!WineNeverStartedIt(options, result) || attempt == kStartAttempts) return result;
    ShowRestart(dir, options, result);
  }
}

RunningVork StartVorkUntil(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const RunOptions& options,
                           const std::function<bool(const RunningVork&)>& ready,
                           bool& became_ready) {
  for (int attempt = 1;; ++attempt) {
    RunningVork running = StartVork(dir, args, options);
    siginfo_t ended{};
    became_ready = false;
    WaitFor([&] {
      became_ready = ready(running);  // Asked once a round: it may not hold for long.
      return became_ready || HasEnded(running, ended);
    });
    if (became_ready || attempt == kStartAttempts || !HasEnded(running, ended)) return running;
    // Looked at without collecting it: a run that ended for a reason of its
    // own goes back to the caller as it is.
    RunResult so_far;
    so_far.exit_code = ended.si_code == CLD_EXITED ? ended.si_status : -1;
    if (!TargetUnderTest().runner.empty()) so_far.out = OutputSoFar(running);
    if (!WineNeverStartedIt(options, so_far)) return running;
    ShowRestart(dir, options, WaitVork(running));
  }
}

}  // namespace vork::testing
