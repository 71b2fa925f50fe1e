/*
 * Checks what a faulted run of vork printed and left in its folder against a run without a fault,
 * for the fault drivers. Each Operation pairs a switch with a prepare function, which fills a
 * fresh folder from the cached sample WAVs, and a check. Each check combines CheckConsole with
 * CheckExtractedFiles or CheckBuiltFiles. RunFaults prints the clean run's call counts on shard 0.
 * It then runs each fault its shard takes through the caller's run function and passes each
 * result, with the driver's Expectation, to the operation's check. Snapshot and ReadFaultReport
 * fill the Outcome records that the checks compare.
 */
#include "tests/faults/fault_checks.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

const std::regex kReportAtEnd(
    "Exception EInOutError in module vork(\\.exe)? at [0-9A-F]{8}\\.\r\n([^\r\n]*)\\.\r\n\r\n$");

// What every faulted run must show on the console: the result of the run
// without a fault (for a harmless fault, or one the tool may ignore), or
// the output so far followed by the report the error calls for, or for a
// failed existence check one of the tool's own error lines.
std::vector<std::string> CheckConsole(const Outcome& clean, const Outcome& faulted,
                                      const Fault& fault, const Expectation& expectation,
                                      const std::vector<std::string>& missing_lines) {
  std::vector<std::string> problems;
  const RunResult& run = faulted.run;
  if (!run.err.empty()) problems.push_back("wrote to standard error: " + run.err);
  // The before snapshot takes no part here: a run counts as unchanged when its output, its exit
  // status and the folder it left all equal the clean run's.
  const bool same = run.out == clean.run.out && run.exit_code == clean.run.exit_code &&
                    faulted.files == clean.files;
  // A harmless fault must reproduce the clean run exactly, and no report is looked for.
  if (fault.harmless) {
    if (!same) problems.push_back("a harmless fault changed the result");
    return problems;
  }
  // An unchanged result from a harmful fault passes only where the driver said the fault may go
  // unnoticed.
  if (same) {
    if (!expectation.may_go_unnoticed) problems.push_back("fault went unreported");
    return problems;
  }
  // A wrong exit status is recorded, but the output is still examined so that every problem is
  // listed.
  if (run.exit_code != 1) problems.push_back("exit status " + std::to_string(run.exit_code));
  std::smatch match;
  if (std::regex_search(run.out, match, kReportAtEnd)) {
    if (match[2] != expectation.message) problems.push_back("message " + match[2].str());
    // Everything before the report must be a prefix of the clean output. For example, a faulted
    // run that printed the banner and one of the clean run's two progress lines passes, while any
    // altered or extra line fails.
    const std::string before = run.out.substr(0, static_cast<std::size_t>(match.position(0)));
    if (clean.run.out.compare(0, before.size(), before) != 0) {
      problems.push_back("output before the report is not what a clean run prints");
    }
    return problems;
  }
  // Without a report, the run passes only if the driver allows an input to count as missing and
  // stdout is exactly the banner followed by one of the given error lines.
  for (const auto& line : missing_lines) {
    if (expectation.may_count_as_missing && run.out == kBanner + line) return problems;
  }
  // The banner is cut from the problem text only when the output starts with it, so a shorter
  // output is shown whole rather than cut by substr.
  const bool after_banner = run.out.starts_with(kBanner);
  problems.push_back("no failure report at the end: [" +
                     (after_banner ? run.out.substr(kBanner.size()) : run.out) + "]");
  return problems;
}

std::vector<std::string> CheckExtraction(const Outcome& clean, const Outcome& faulted,
                                         const Fault& fault, const Expectation& expectation) {
  // The line the tool prints when its existence check on main.sfx fails.
  auto problems =
      CheckConsole(clean, faulted, fault, expectation, {"Error...Main.sfx no found.\r\n"});
  // killed is false because this run ended by itself, so none of the kill windows are allowed.
  for (auto& problem : CheckExtractedFiles(clean, faulted, false)) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

std::vector<std::string> CheckBuildingInto(const std::string& archive, const Outcome& clean,
                                           const Outcome& faulted, const Fault& fault,
                                           const Expectation& expectation) {
  // One error line for main.txt and one for each file PrepareInputs lists, in manifest order.
  auto problems = CheckConsole(clean, faulted, fault, expectation,
                               {"Error...Main.txt no found.\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0000.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0001.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:empty.wav\r\n",
                                "Building MAIN.SFX...\r\nError...file not exist:SFX_0002.wav\r\n"});
  // may_leave_empty is false, so any temporary file left behind counts as a stray.
  for (auto& problem : CheckBuiltFiles(archive, clean, faulted, false)) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

// The linked archive's own file, inside a folder, so that its temporary
// name is made there.
const std::string kLinkedArchive = "store/real.sfx";

// Made once: every run of a driver prepares its folder from them.
const std::vector<std::string>& SampleWavs() {
  // One larger than the copy buffer, so that the kernel copy runs too.
  static const std::vector<std::string> wavs = {MakeWav(2, 16, 700000, 1), MakeWav(1, 8, 1001, 2),
                                                MakeWav(1, 24, 333, 3)};
  return wavs;
}

// What a build reads: the listed files and main.txt.
void PrepareInputs(const fs::path& dir) {
  const auto& wavs = SampleWavs();
  for (std::size_t i = 0; i < wavs.size(); ++i) {
    // This gives SFX_0000.wav to SFX_0002.wav. The single-digit suffix holds only while there are
    // at most ten samples.
    WriteFile(dir / ("SFX_000" + std::to_string(i) + ".wav"), wavs[i]);
  }
  WriteFile(dir / "empty.wav", "");
  // empty.wav sits between two entries, so a build meets a zero-byte input mid-list. The first
  // line's ;comment is what ManifestEntries cuts off.
  WriteFile(dir / "main.txt",
            "SFX_0000.wav;comment\r\nSFX_0001.wav\r\nempty.wav\r\nSFX_0002.wav\r\n");
}

// Whether `text` is the first whole lines of `full` (none included).
bool IsWholeLinesOf(const std::string& full, const std::string& text) {
  // An empty text passes as no lines at all. Otherwise "SFX_0000.wav;comment\r\n" passes and
  // "SFX_0000.wav;comm" fails, because it does not end in CRLF.
  return full.compare(0, text.size(), text) == 0 && (text.empty() || text.ends_with("\r\n"));
}

}  // namespace

const std::string* Find(const Files& files, const std::string& name) {
  const auto found = files.find(name);
  // The pointer refers into `files` and is valid only while that map lives unchanged.
  return found == files.end() ? nullptr : &found->second;
}

bool IsTemporaryName(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  // Only the last path component is tested, so a name inside a folder can match too.
  return base.starts_with(".") && base.ends_with(".tmp");
}

std::string TargetOfTemporary(const std::string& name) {
  // The leading dot and the four characters of ".tmp" are cut, then the last dot-suffix. For
  // example, ".SFX_0000.wav.7.tmp" becomes "SFX_0000.wav.7" and then "SFX_0000.wav".
  const std::string inner = name.substr(1, name.size() - 1 - 4);
  return inner.substr(0, inner.rfind('.'));
}

std::vector<std::string> ManifestEntries(const std::string& manifest) {
  std::vector<std::string> entries;
  // Only lines ending in CRLF count; a trailing fragment without one is ignored. Each entry stops
  // at the first ';' or '\r', so "SFX_0001.wav;\r\n" gives "SFX_0001.wav".
  for (std::size_t at = 0, end; (end = manifest.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    entries.push_back(manifest.substr(at, manifest.find_first_of(";\r", at) - at));
  }
  return entries;
}

Files Snapshot(const fs::path& dir) {
  Files files;
  // The default options do not descend through links to folders, so a link is recorded by its
  // target text and the linked file only under its real path.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // Skipping the report keeps the injector's own file from counting as stray or changed.
    if (name == kFaultReport) continue;
    if (entry.is_symlink()) {
      files[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else if (!entry.is_directory()) {
      // Folders themselves are not recorded. Other kinds of entry get a marker so that they still
      // show up in comparisons.
      files[name] = "<not a file>";
    }
  }
  return files;
}

void ReadFaultReport(const fs::path& report_path, Outcome& outcome) {
  std::ifstream report(report_path);
  std::string word, value;
  // Each line is read as a word and the rest of the line, with std::ws skipping the spaces between
  // them. Reading stops at the first line lacking either part. A report that cannot be opened
  // leaves `outcome` untouched, and stol throws on a count that is not a number.
  while (report >> word && std::getline(report >> std::ws, value)) {
    if (word == "faulted") outcome.faulted = value;
    else if (word == "step") outcome.steps.push_back(value);
    else if (word == "print") outcome.print_marks.push_back(std::stol(value));
    else outcome.calls[word] = std::stol(value);
  }
}

std::vector<std::string> CheckExtractedFiles(const Outcome& clean, const Outcome& faulted,
                                             bool killed) {
  const Files& before = faulted.before;
  const Files& after = faulted.files;
  std::vector<std::string> problems;
  const std::string* archive = Find(after, "main.sfx");
  // at() requires that the prepared folder held main.sfx. Extraction must leave that file byte for
  // byte.
  if (archive == nullptr || *archive != before.at("main.sfx")) {
    problems.push_back("main.sfx changed or gone");
  }
  const std::string& full = clean.files.at("main.txt");
  const std::vector<std::string> entries = ManifestEntries(full);  // In the run's order.
  // A main.txt that was free grows in view: whole lines of the full
  // manifest, listing the entries complete so far. An earlier one stays
  // until the new one is complete; meanwhile each entry may be old or new.
  std::size_t listed = 0;
  bool kept_old_manifest = false;
  const std::string* manifest = Find(after, "main.txt");
  const std::string* old_manifest = Find(before, "main.txt");
  // There are four cases. With no main.txt now, it is a problem only if one existed before. An
  // earlier manifest must be unchanged or be the full new one. A main.txt at a name that was free
  // must be whole lines of the new one, each line counting as one listed entry.
  if (manifest == nullptr) {
    if (old_manifest != nullptr) problems.push_back("main.txt is gone");
  } else if (old_manifest != nullptr) {
    kept_old_manifest = *manifest == *old_manifest;
    // Keeping the old manifest leaves listed at 0, so no entry is then required to be complete.
    if (*manifest == full) listed = entries.size();
    else if (!kept_old_manifest) problems.push_back("main.txt is neither old nor new");
  } else if (IsWholeLinesOf(full, *manifest)) {
    // For example, "SFX_0000.wav;comment\r\n" gives listed 1: SFX_0000.wav must be complete, and
    // SFX_0001.wav is the next entry.
    listed = static_cast<std::size_t>(std::count(manifest->begin(), manifest->end(), '\n'));
  } else {
    problems.push_back("main.txt is not whole lines of the full manifest");
  }

  // The union of both snapshots also catches files that vanished during the run.
  std::set<std::string> names;
  for (const Files* files : {&before, &after}) {
    for (const auto& [name, content] : *files) names.insert(name);
  }
  // The output names whose replacement was cut short: one window, which
  // may leave two files (after the exchange, the new entry unlisted and
  // the earlier file under the temporary name).
  std::set<std::string> cut_short;
  for (const std::string& name : names) {
    if (name == "main.sfx" || name == "main.txt") continue;
    const std::string* was = Find(before, name);
    const std::string* now = Find(after, name);
    const auto entry = std::find(entries.begin(), entries.end(), name);
    // A name that is not an entry gets index entries.size(), which is never below listed.
    const auto index = static_cast<std::size_t>(entry - entries.begin());
    const std::string* complete = entry == entries.end() ? nullptr : &clean.files.at(name);
    // While the earlier manifest stands, an entry already complete passes, because nothing yet
    // lists it.
    if (kept_old_manifest && complete != nullptr && now != nullptr && *now == *complete) continue;
    if (index < listed) {
      if (now == nullptr || *now != *complete) {
        problems.push_back(name + " listed but not complete");
      }
      continue;
    }
    // A new file that is absent now was never made, so it passes; a file lost from before does
    // not.
    if (now == nullptr) {
      if (was != nullptr) problems.push_back(name + " was there before and is gone");
      continue;
    }
    // An earlier file left with its old bytes passes.
    if (was != nullptr && *now == *was) continue;
    // Only the entry right after the listed ones may be the run's cut-short output.
    const bool next_entry = index == listed && complete != nullptr;
    // The new entry after the listed ones, where it replaced an earlier
    // file (a failure after the replacement) or, killed, at a free name.
    const bool named_unlisted = next_entry && *now == *complete && (was != nullptr || killed);
    // Killed between creating a file and marking it for removal, a run
    // leaves it empty; between naming it and moving it over its target,
    // complete under its temporary name; between exchanging it with the
    // earlier file and removing that, the earlier file under that name.
    const std::string target = IsTemporaryName(name) ? TargetOfTemporary(name) : "";
    const std::string* new_target = target.empty() ? nullptr : Find(clean.files, target);
    const std::string* old_target = target.empty() ? nullptr : Find(before, target);
    // A leftover is allowed only under a name that was free before the run. In the test's
    // unfinished-manifest case, ".main.txt.7.tmp" holds one whole line of the new manifest and
    // passes through the last clause.
    const bool kill_leftover = killed && was == nullptr &&
                               ((next_entry && now->empty()) ||
                                (new_target != nullptr && (now->empty() || *now == *new_target)) ||
                                (old_target != nullptr && *now == *old_target) ||
                                (target == "main.txt" && IsWholeLinesOf(full, *now)));
    if (named_unlisted || kill_leftover) {
      // Leftovers are counted by target name, so a file and its temporary copy share one window.
      // Two temporary files for SFX_0000.wav and SFX_0001.wav make a size of two.
      cut_short.insert(target.empty() ? name : target);
      continue;
    }
    // Anything else is a problem: either an earlier file with new bytes, or a new file that is
    // neither complete nor a kill leftover.
    problems.push_back(name + (was != nullptr ? " changed" : " is partial or not an entry"));
  }
  if (cut_short.size() > 1) {
    problems.push_back(std::to_string(cut_short.size()) +
                       " outputs left unlisted or unnamed, where one window allows one");
  }
  return problems;
}

std::vector<std::string> CheckBuiltFiles(const std::string& archive, const Outcome& clean,
                                         const Outcome& faulted, bool may_leave_empty) {
  std::vector<std::string> problems;
  const std::string& new_archive = clean.files.at(archive);
  // Through a link, main.sfx is recorded as "<link to store/real.sfx>", so a replaced or removed
  // link shows as changed or gone.
  for (const auto& [name, content] : faulted.files) {
    if (name == archive) {
      const bool old = content == kOldArchive;
      const bool complete = content == new_archive;
      if (!old && !complete) {
        problems.push_back(archive + " is neither the old nor the new archive");
      }
      // A printed total is taken as the tool's claim that the new archive is in place.
      const bool total = faulted.run.out.find("Total WAVs added:") != std::string::npos;
      if (total && !complete) {
        problems.push_back("total printed but the archive is not the new one");
      }
    } else if (may_leave_empty && IsTemporaryName(name) &&
               (content.empty() || content == new_archive)) {
      continue;
    } else if (!clean.files.count(name)) {
      problems.push_back("stray file " + name);
    } else if (content != clean.files.at(name)) {
      problems.push_back(name + " changed");
    }
  }
  // The second loop catches files the faulted run removed, including the archive.
  for (const auto& [name, content] : clean.files) {
    if (!faulted.files.count(name)) problems.push_back(name + " is gone");
  }
  return problems;
}

Operation ExtractionOperation() {
  // The folder holds only the archive, which is the concatenated samples.
  return {"extract", "-x",
          [](const fs::path& dir) { WriteFile(dir / "main.sfx", Concatenate(SampleWavs())); },
          CheckExtraction};
}

Operation ExtractionOverEarlierOutputsOperation() {
  return {"extract over earlier outputs", "-x",
          [](const fs::path& dir) {
            const auto& wavs = SampleWavs();
            WriteFile(dir / "main.sfx", Concatenate(wavs));
            // Edited sounds, one longer and one shorter than what replaces them.
            WriteFile(dir / "SFX_0000.wav", "edited " + wavs[0].substr(0, 1000));
            WriteFile(dir / "SFX_0001.wav", std::string(5000, 'o'));
            WriteFile(dir / "SFX_0002.wav", "");
            // This file is not in the archive and is not listed anywhere, so extraction must leave
            // it as it is.
            WriteFile(dir / "SFX_0003.wav", "a sound the archive does not hold");
            WriteFile(dir / "mine.wav", "the user's own sound");
            // The earlier manifest lists mine.wav, which the archive does not hold.
            WriteFile(dir / "main.txt", "SFX_0000.wav;mine\r\nmine.wav\r\nSFX_0003.wav\r\n");
          },
          CheckExtraction};
}

Operation BuildOperation() {
  return {"build", "-b",
          [](const fs::path& dir) {
            PrepareInputs(dir);
            // An old archive is in place, so a failed build must keep it or replace it whole.
            WriteFile(dir / "main.sfx", kOldArchive);
          },
          [](const Outcome& clean, const Outcome& faulted, const Fault& fault,
             const Expectation& expectation) {
            return CheckBuildingInto("main.sfx", clean, faulted, fault, expectation);
          }};
}

Operation BuildThroughALinkOperation() {
  return {"build through a link", "-b",
          [](const fs::path& dir) {
            PrepareInputs(dir);
            fs::create_directory(dir / "store");
            WriteFile(dir / kLinkedArchive, kOldArchive);
            // The link target is relative, so it is resolved inside the run's folder.
            fs::create_symlink(kLinkedArchive, dir / "main.sfx");
          },
          [](const Outcome& clean, const Outcome& faulted, const Fault& fault,
             const Expectation& expectation) {
            // The archive is checked at the real file. main.sfx itself is compared as a link
            // through Snapshot.
            return CheckBuildingInto(kLinkedArchive, clean, faulted, fault, expectation);
          }};
}

long StepIndex(const std::vector<std::string>& steps,
               const std::function<bool(const std::string&)>& matches) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (matches(steps[i])) return static_cast<long>(i);
  }
  return -1;
}

void RunFaults(const std::string& label, const Operation& operation,
               const std::function<Outcome(const Operation&, const Fault&)>& run,
               const Outcome& clean, const std::vector<Fault>& faults,
               const std::function<Expectation(const Fault&, const Outcome&)>& expect,
               const Shard& shard, FaultTally& tally) {
  // Only shard 0 prints the call counts, so a sharded run lists them once.
  if (shard.index == 0) {
    std::printf("%s: calls seen:", label.c_str());
    for (const auto& [family, count] : clean.calls) {
      if (count > 0) std::printf(" %s %ld", family.c_str(), count);
    }
    std::printf("\n");
  }
  std::size_t violations = 0;
  std::size_t points = 0;
  for (std::size_t position = 0; position < faults.size(); ++position) {
    // points counts only the positions this shard takes, not faults.size().
    if (!shard.Takes(position)) continue;
    ++points;
    const Fault& fault = faults[position];
    const Outcome faulted = run(operation, fault);
    // The expectation is built from the faulted outcome, so it can depend on what the failed call
    // concerned.
    for (const auto& problem : operation.check(clean, faulted, fault, expect(fault, faulted))) {
      ++violations;
      std::printf("  VIOLATION %s: %s call %ld (%s) error %d, short call %ld, exit %d: %s\n",
                  label.c_str(), fault.family.c_str(), fault.call, faulted.faulted.c_str(),
                  fault.error_number, fault.short_call, faulted.run.exit_code, problem.c_str());
    }
  }
  std::printf("%s%s: %zu fault points run, %zu violations\n", label.c_str(),
              DescribeShare(shard).c_str(), points, violations);
  // Flushes stdout so that each summary is written out when it is complete rather than held in the
  // buffer.
  std::fflush(stdout);
  tally.points += points;
  tally.violations += violations;
}

}  // namespace vork::testing
