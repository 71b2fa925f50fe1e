#include "tests/power_loss/crash_states.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <utility>

namespace vork::testing {
namespace {

using StateKey = std::pair<std::size_t, std::vector<std::size_t>>;

// Element by element, through a comparison of our own: on big-endian
// machines libstdc++ 12 compares vectors of unsigned integers with a
// memcmp of too few bytes, which took different states for the same one
// (seen on s390x under qemu).
struct StateKeyOrder {
  bool operator()(const StateKey& a, const StateKey& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::lexicographical_compare(a.second.begin(), a.second.end(), b.second.begin(),
                                        b.second.end(), std::less<std::size_t>());
  }
};

}  // namespace

std::string CrashState::Describe() const {
  std::string text = "the first " + std::to_string(prefix) + " records";
  if (!extra.empty()) {
    text += " then";
    for (const std::size_t index : extra) text += " " + std::to_string(index);
  }
  return text;
}

std::vector<CrashState> CrashStates(const std::vector<DiskEvent>& events, std::size_t mark,
                                    std::uint32_t seed, int shuffles, std::size_t singles) {
  // Everything up to the last flush received before the mark is kept by
  // any power loss after it.
  std::size_t kept_at_mark = 0;
  for (std::size_t i = 0; i < std::min(mark, events.size()); ++i) {
    if (events[i] == DiskEvent::kFlush) kept_at_mark = i + 1;
  }
  const bool marked = mark <= events.size();
  const auto after_mark = [&](std::size_t prefix) { return marked && prefix >= kept_at_mark; };

  std::vector<CrashState> states;
  // A choice may repeat, or keep the writes in order from the start of
  // their stretch, which makes a prefix: each disk is mounted once.
  std::set<StateKey, StateKeyOrder> seen;
  const auto add = [&](std::size_t prefix, std::vector<std::size_t> extra) {
    while (!extra.empty() && extra.front() == prefix) {
      ++prefix;
      extra.erase(extra.begin());
    }
    if (seen.insert({prefix, extra}).second) {
      states.push_back({prefix, std::move(extra), after_mark(prefix)});
    }
  };
  std::mt19937 random(seed);
  std::size_t stretch_start = 0;  // Just after the last flush.
  for (std::size_t prefix = 0; prefix <= events.size(); ++prefix) {
    const bool flush_here = prefix > 0 && events[prefix - 1] == DiskEvent::kFlush;
    // A flush changes nothing on the platter: the state before it stands.
    if (!flush_here) add(prefix, {});
    const bool stretch_ends = prefix == events.size() || events[prefix] == DiskEvent::kFlush;
    if (!stretch_ends) continue;
    std::vector<std::size_t> pending;
    for (std::size_t i = stretch_start; i < prefix; ++i) pending.push_back(i);
    if (pending.size() >= 2) {
      // Each write lost alone, and each the only one kept: all of them in
      // a short stretch, a seeded sample in a long one.
      std::vector<std::size_t> singled = pending;
      if (singled.size() > singles) {
        std::shuffle(singled.begin(), singled.end(), random);
        singled.resize(singles);
        std::sort(singled.begin(), singled.end());
      }
      for (const std::size_t single : singled) {
        std::vector<std::size_t> others;
        for (const std::size_t index : pending) {
          if (index != single) others.push_back(index);
        }
        add(stretch_start, std::move(others));
        add(stretch_start, {single});
      }
      for (int shuffle = 0; shuffle < shuffles; ++shuffle) {
        std::vector<std::size_t> chosen;
        for (const std::size_t index : pending) {
          if (random() % 2 == 0) chosen.push_back(index);
        }
        std::shuffle(chosen.begin(), chosen.end(), random);
        add(stretch_start, std::move(chosen));
      }
    }
    stretch_start = prefix + 1;
  }
  std::stable_sort(states.begin(), states.end(),
                   [](const CrashState& a, const CrashState& b) { return a.prefix < b.prefix; });
  return states;
}

}  // namespace vork::testing
