/*
 * Runs one body in several processes at once, each with its own Shard, and merges what they print
 * and the statuses they return. RunInShards forks a process for each share after the first, points
 * that process's stdout at its own temporary file, and runs share 0 in the calling process. It
 * then waits for the other processes in the order they were forked, copies each one's file to
 * stdout, and keeps the highest status. RunReporting turns an exception into status 2, with the
 * message on stderr.
 */
#include "tests/faults/shards.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace vork::testing {
namespace {

// Status 2 here matches the status given to a process that ends by a signal, so the caller reads
// both the same way.
int RunReporting(const std::function<int(const Shard&)>& body, const Shard& shard) {
  try {
    return body(shard);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s%s\n", error.what(), DescribeShare(shard).c_str());
    return 2;
  }
}

std::runtime_error SystemError(const std::string& what) {
  // Reads errno at once, before any other call can change it.
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string DescribeShare(const Shard& shard) {
  if (shard.count == 1) return "";
  // For index 1 of count 3 this gives " (share 2 of 3)", since the index counts from 0.
  return " (share " + std::to_string(shard.index + 1) + " of " + std::to_string(shard.count) + ")";
}

std::size_t ProcessorCount() {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on error, and those values, like 0, fall back to 1 process.
  return processors > 1 ? static_cast<std::size_t>(processors) : 1;
}

int RunInShards(const std::function<int(const Shard&)>& body, std::size_t count) {
  // A count of 0 is treated as 1: the body runs in this process as share 0 of 1, and nothing is
  // forked.
  if (count <= 1) return RunReporting(body, {0, 1});
  // Nothing buffered may be printed twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  struct Other {
    pid_t pid;
    std::FILE* output;
  };
  std::vector<Other> others;
  for (std::size_t index = 1; index < count; ++index) {
    // Made before the fork, so the child and this process share the same open file: the child
    // writes into it through its stdout, and this process reads it back once the child has ended.
    std::FILE* output = std::tmpfile();
    if (output == nullptr) throw SystemError("tmpfile");
    const pid_t pid = fork();
    if (pid < 0) throw SystemError("fork");
    if (pid == 0) {
      // Only stdout goes to the file; the child's stderr stays the terminal's, so its error
      // messages appear as they happen.
      if (dup2(fileno(output), STDOUT_FILENO) < 0) _exit(2);
      const int status = RunReporting(body, {index, count});
      std::fflush(stdout);
      std::fflush(stderr);
      // Not exit: what the driver made for all its processes (a copy of
      // a library every run loads, say) is the first process's to remove.
      _exit(status);
    }
    others.push_back({pid, output});
  }
  // This process runs share 0 only after all the others have been forked, so every share runs at
  // the same time.
  int worst = RunReporting(body, {0, count});
  for (const Other& other : others) {
    int status = 0;
    while (waitpid(other.pid, &status, 0) < 0) {
      if (errno != EINTR) throw SystemError("waitpid");
    }
    std::fflush(stdout);
    std::rewind(other.output);
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, other.output)) > 0;) {
      std::fwrite(block, 1, got, stdout);
    }
    std::fclose(other.output);
    // With statuses 0, 1 and a signal-ended child, worst becomes max(0, 1, 2) = 2.
    worst = std::max(worst, WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  std::fflush(stdout);
  return worst;
}

}  // namespace vork::testing
