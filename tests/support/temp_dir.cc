#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vork::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vork-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
  chmod(path.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore write permission that a test may have taken away.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

std::filesystem::path ReachableCopy(const std::filesystem::path& file) {
  static const TempDir folder;
  const std::filesystem::path copy = folder / file.filename().string();
  // Put in place by a rename: a run may have the earlier copy mapped. The
  // partial copy is the process's own: the processes a fault driver forks
  // share the folder and may copy the same file at once.
  const std::filesystem::path partial = copy.string() + ".partial." + std::to_string(getpid());
  std::filesystem::copy_file(file, partial, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(partial, std::filesystem::perms(0755));
  std::filesystem::rename(partial, copy);
  return copy;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // In blocks: a character at a time costs the power-loss replay a fifth
  // of its time in the disk logs and the files it compares.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::move(bytes).str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::ostringstream joined;
  for (const auto& name : names) joined << name << ' ';
  std::string text = joined.str();
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace vork::testing
