#include "platform/process.h"

#include <csignal>
#include <string_view>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/portable/path_names.h"
#include "platform/posix/interrupt.h"
#include "platform/posix/system_call.h"

namespace vork {
namespace {

volatile std::sig_atomic_t g_termination_signal = 0;

extern "C" void RecordTerminationSignal(int signal_number) { g_termination_signal = signal_number; }

void SetAction(int signal_number, const struct sigaction& action, Site site) {
  if (::sigaction(signal_number, &action, nullptr) != 0) ThrowErrno(errno, site);
}

void Ignore(int signal_number, Site site) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  SetAction(signal_number, action, site);
}

void CatchUnlessIgnored(int signal_number, Site site) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) ThrowErrno(errno, site);
  // A job started with the signal ignored (nohup, a background job) keeps it so.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = RecordTerminationSignal;
  sigfillset(&action.sa_mask);
  // No SA_RESTART: a call blocked on a pipe or FIFO returns EINTR, so the
  // run notices the signal instead of waiting on forever.
  action.sa_flags = 0;
  SetAction(signal_number, action, site);
}

}  // namespace

void PrepareProcess(Site site) {
  // A failed write is reported as a failure, not the end of the process.
  Ignore(SIGPIPE, site);
  Ignore(SIGXFSZ, site);
  CatchUnlessIgnored(SIGINT, site);
  CatchUnlessIgnored(SIGTERM, site);
  CatchUnlessIgnored(SIGHUP, site);
}

void ThrowIfInterrupted() {
  if (g_termination_signal != 0) throw Interrupted{};
}

bool InterruptRequested() { return g_termination_signal != 0; }

std::string FirstArgument(int argc, char** argv) { return argc > 1 ? argv[1] : ""; }

std::string ProgramFileName(int argc, char** argv) {
  char target[4096];
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target) {
    std::string_view path(target, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    return std::string(BaseNameOf(path, kPosixSeparators));
  }
  return std::string(BaseNameOf(argc > 0 ? argv[0] : "", kPosixSeparators));
}

int FinishProcess(int exit_status) {
  const int signal_number = g_termination_signal;
  if (signal_number != 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return 128 + signal_number;  // Only if the signal could not end us.
  }
  return exit_status;
}

}  // namespace vork
