/*
 * Writes to standard output and rings the terminal bell. WriteConsoleLine turns write failures
 * into the tool's errors, while WriteConsoleQuietly and SoundAlert report nothing and give up on
 * the first failure.
 */
#include "platform/console.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/posix/interrupt.h"
#include "platform/posix/system_call.h"

namespace vork {
namespace {

constexpr int kStandardOutput = 1;

}  // namespace

void WriteConsoleLine(std::string_view text, Site site) {
  const std::string line = ConsoleLine(text);
  const int error_number =
      WriteFully(kStandardOutput, reinterpret_cast<const std::byte*>(line.data()), line.size());
  // A closed standard output (EBADF) gets its own code rather than the errno mapping.
  if (error_number == EBADF) throw EInOutError{site, kIoNoStandardOutput, nullptr};
  if (error_number != 0) ThrowErrno(error_number, site);
}

void WriteConsoleQuietly(std::string_view text) noexcept {
  std::size_t done = 0;
  // Stops once a termination signal has arrived; after EINTR without one it tries again.
  while (done < text.size() && !InterruptRequested()) {
    const ssize_t put = ::write(kStandardOutput, text.data() + done, text.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      return;
    }
  }
}

void SoundAlert() noexcept {
  // The terminal's bell, on /dev/tty so that standard output stays exact.
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  const char bell = '\a';
  [[maybe_unused]] const ssize_t ignored = ::write(tty, &bell, 1);
  ::close(tty);
}

}  // namespace vork
