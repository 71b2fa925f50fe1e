// A driver's faults run by several processes at once, one per processor:
// each takes every n-th fault, so that the shares come out even.

#ifndef VORK_TESTS_FAULTS_SHARDS_H_
#define VORK_TESTS_FAULTS_SHARDS_H_

#include <cstddef>
#include <functional>
#include <string>

namespace vork::testing {

/// Which of the processes this is: it runs the faults whose position in a
/// list leaves `index` when divided by `count`.
struct Shard {
  std::size_t index = 0;
  std::size_t count = 1;
  bool Takes(std::size_t position) const { return position % count == index; }
};

/// " (share 2 of 3)", where the faults are shared; else nothing.
std::string DescribeShare(const Shard& shard);

/// The processors online, at least 1.
std::size_t ProcessorCount();

/// Runs `body` in `count` processes at once, each given its shard, and
/// returns the highest status of them (2 for one that ended by a signal
/// or an exception). The first, this process, prints as it goes; what the
/// others print follows in their order once each has ended.
int RunInShards(const std::function<int(const Shard&)>& body, std::size_t count = ProcessorCount());

}  // namespace vork::testing

#endif  // VORK_TESTS_FAULTS_SHARDS_H_
