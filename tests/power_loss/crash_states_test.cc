#include "tests/power_loss/crash_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace vork::testing {
namespace {

constexpr auto W = DiskEvent::kWrite;
constexpr auto F = DiskEvent::kFlush;

// Records 0 1 | flush 2 | 3 4 | flush 5 | 6; the run printed its last line
// after the disk had received records 0 to 3, so the flush at 2 is the one
// every later power loss keeps.
const std::vector<DiskEvent> kEvents = {W, W, F, W, W, F, W};
constexpr std::size_t kMark = 4;

TEST(CrashStates, EveryPrefixOnceAndAfterTheMarkOnlyWhatKeepsItsFlush) {
  std::vector<std::pair<std::size_t, bool>> prefixes;
  for (const CrashState& state : CrashStates(kEvents, kMark, 7, 0, 0)) {
    ASSERT_TRUE(state.extra.empty());
    prefixes.emplace_back(state.prefix, state.after_mark);
  }
  // A flush adds no state of its own: the disk holds the same bytes.
  const std::vector<std::pair<std::size_t, bool>> expected = {{0, false}, {1, false}, {2, false},
                                                              {4, true},  {5, true},  {7, true}};
  EXPECT_EQ(prefixes, expected);

  for (const CrashState& state : CrashStates(kEvents, kEvents.size() + 1, 7, 0, 0)) {
    EXPECT_FALSE(state.after_mark) << "no line printed, no state after it";
  }
}

TEST(CrashStates, ShufflesLoseAndReorderOnlyWritesNotYetFlushed) {
  const auto states = CrashStates(kEvents, kMark, 7, 50, 0);
  std::set<std::size_t> bases;
  bool reordered = false;
  bool dropped = false;
  for (const CrashState& state : states) {
    if (state.extra.empty()) continue;
    bases.insert(state.prefix);
    // Taken from the stretch that starts at the state's flush, and no
    // further than the next one.
    const std::set<std::size_t> stretch =
        state.prefix == 0 ? std::set<std::size_t>{0, 1} : std::set<std::size_t>{3, 4};
    for (const std::size_t index : state.extra) EXPECT_TRUE(stretch.count(index)) << index;
    EXPECT_EQ(state.after_mark, state.prefix == 3);
    reordered |= !std::is_sorted(state.extra.begin(), state.extra.end());
    dropped |= state.extra.size() < stretch.size();
  }
  // The last stretch holds one write: its only orders are prefixes.
  EXPECT_EQ(bases, (std::set<std::size_t>{0, 3}));
  EXPECT_TRUE(reordered);
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(
      std::is_sorted(states.begin(), states.end(),
                     [](const CrashState& a, const CrashState& b) { return a.prefix < b.prefix; }));
}

TEST(CrashStates, EachUnflushedWriteLostAloneAndKeptAlone) {
  // One stretch of three writes before a flush, and one of a single write.
  const std::vector<DiskEvent> events = {W, W, W, F, W};
  // Told apart by their descriptions: libstdc++ 12 orders vectors of
  // unsigned integers wrongly on big-endian machines.
  std::set<std::string> states;
  for (const CrashState& state : CrashStates(events, events.size() + 1, 7, 0, 16)) {
    EXPECT_TRUE(states.insert(state.Describe()).second) << "each state once";
  }
  // The prefixes, the flush adding none; 0, 1 or 2 lost alone (written as
  // the prefix before it, then the rest); 0, 1 or 2 kept alone.
  const std::set<std::string> expected = {
      "the first 0 records",        "the first 1 records",        "the first 2 records",
      "the first 3 records",        "the first 5 records",        "the first 0 records then 1 2",
      "the first 1 records then 2", "the first 0 records then 1", "the first 0 records then 2"};
  EXPECT_EQ(states, expected);
}

TEST(CrashStates, ALongStretchLosesAndKeepsASeededSampleOfWritesAlone) {
  constexpr std::size_t kWrites = 40;
  const std::vector<DiskEvent> events(kWrites, W);
  // Write k lost alone: the first k, then all after it; kept alone: only k.
  const auto singles = [&](std::uint32_t seed) {
    std::set<std::size_t> lost, kept;
    for (const CrashState& state : CrashStates(events, events.size() + 1, seed, 0, 4)) {
      if (state.extra.empty()) continue;
      std::vector<std::size_t> rest;
      for (std::size_t i = state.prefix + 1; i < kWrites; ++i) rest.push_back(i);
      if (state.extra == rest) {
        lost.insert(state.prefix);
      } else if (state.prefix == 0 && state.extra.size() == 1) {
        kept.insert(state.extra.front());
      } else {
        ADD_FAILURE() << "neither lost alone nor kept alone: " << state.Describe();
      }
    }
    return std::make_pair(lost, kept);
  };
  const auto [lost, kept] = singles(7);
  // Four writes sampled; keeping the first alone, or losing the last, is a
  // prefix, already among the states.
  EXPECT_GE(lost.size(), 3u);
  EXPECT_LE(lost.size(), 4u);
  EXPECT_GE(kept.size(), 3u);
  EXPECT_LE(kept.size(), 4u);
  EXPECT_EQ(singles(7), std::make_pair(lost, kept)) << "the same seed, the same states";
  EXPECT_NE(singles(8), std::make_pair(lost, kept)) << "another seed, another sample";
}

}  // namespace
}  // namespace vork::testing
