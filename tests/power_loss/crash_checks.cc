#include "tests/power_loss/crash_checks.h"

namespace vork::testing {

std::set<std::string> OutputsOf(const Expected& expected) {
  if (!expected.extraction) return {"main.sfx"};
  std::set<std::string> outputs = {"main.txt"};
  for (const std::string& entry : ManifestEntries(expected.after.at("main.txt"))) {
    outputs.insert(entry);
  }
  return outputs;
}

namespace {

// A file the run was writing when the power went: no longer than the
// complete one and, byte for byte, either its byte or a zero where the
// data had not reached the disk (empty, a head of it, or its size with
// holes, as the file systems leave a file whose data was not yet synced).
bool IsUnfinished(const std::string& is, const std::string* complete) {
  if (complete == nullptr || is.size() > complete->size()) return is.empty();
  for (std::size_t i = 0; i < is.size(); ++i) {
    if (is[i] != (*complete)[i] && is[i] != '\0') return false;
  }
  return true;
}

// What a file holds, against what it should: its size, and how many of
// its bytes are zeros where the complete file has other bytes, or differ
// otherwise.
std::string Compare(const std::string& is, const std::string* complete) {
  std::string text = std::to_string(is.size()) + " bytes";
  if (complete == nullptr) return text;
  std::size_t zeroed = 0, other = 0;
  for (std::size_t i = 0; i < is.size(); ++i) {
    if (i < complete->size() && is[i] == (*complete)[i]) continue;
    (is[i] == '\0' ? zeroed : other) += 1;
  }
  return text + " of " + std::to_string(complete->size()) + ", " + std::to_string(zeroed) +
         " zero where the new file is not, " + std::to_string(other) + " otherwise different";
}

}  // namespace

std::vector<std::string> CheckState(const Expected& expected, const Files& now, bool after_mark) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  for (const Files* files : {&expected.before, &expected.after, &now}) {
    for (const auto& [name, content] : *files) names.insert(name);
  }
  if (after_mark) {
    for (const std::string& name : names) {
      const std::string* is = Find(now, name);
      const std::string* should = Find(expected.after, name);
      if (is == nullptr) problems.push_back(name + " missing after the total");
      else if (should == nullptr) problems.push_back(name + " left after the total");
      else if (*is != *should) {
        problems.push_back(name + " not as a clean run leaves it: " + Compare(*is, should));
      }
    }
    return problems;
  }
  const std::set<std::string> outputs = OutputsOf(expected);
  // Files under temporary names: the new main.txt beside an earlier one,
  // and at most one other.
  int leftovers = 0;
  for (const std::string& name : names) {
    const std::string* was = Find(expected.before, name);
    const std::string* is = Find(now, name);
    const std::string* complete = Find(expected.after, name);
    if (outputs.count(name)) {
      const bool old = was != nullptr && is != nullptr && *is == *was;
      const bool whole = is != nullptr && complete != nullptr && *is == *complete;
      // Building replaces the archive whole or not at all, extraction an
      // earlier main.txt; an entry cut short is recovered by extracting
      // again. A file that stood there is replaced, never first removed:
      // only a free name may still be free.
      const bool replaced_whole = !expected.extraction || (name == "main.txt" && was != nullptr);
      const bool unfinished =
          !replaced_whole && (is == nullptr ? was == nullptr : IsUnfinished(*is, complete));
      if (!old && !whole && !unfinished) {
        const char* neither =
            replaced_whole ? " is neither old nor new: " : " is neither old, new nor unfinished: ";
        problems.push_back(name + (is == nullptr ? " was there before and is gone"
                                                 : neither + Compare(*is, complete)));
      }
      continue;
    }
    if (was == nullptr && is != nullptr && IsTemporaryName(name) &&
        outputs.count(TargetOfTemporary(name))) {
      const bool manifest_beside_earlier =
          TargetOfTemporary(name) == "main.txt" && Find(expected.before, "main.txt") != nullptr;
      if (!manifest_beside_earlier) ++leftovers;
      continue;
    }
    if (was == nullptr && is == nullptr) continue;  // Only the clean run left it.
    if (was == nullptr) problems.push_back(name + " appeared");
    else if (is == nullptr) problems.push_back(name + " was there before and is gone");
    else if (*is != *was) problems.push_back(name + " changed");
  }
  if (leftovers > 1) {
    problems.push_back(std::to_string(leftovers) + " entries under temporary names");
  }
  return problems;
}

}  // namespace vork::testing
