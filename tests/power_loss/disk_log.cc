/*
 * Writes, reads and replays a log of disk events, each stored as a fixed header followed, for a
 * write, by its bytes. AppendDiskRecord appends one record; ReadDiskLog parses a whole log back
 * into records and notes where each one ends, which RecordsWithin searches. ApplyDiskRecord
 * replays writes and zeroings onto an image and does nothing for flushes.
 */
#include "tests/power_loss/disk_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

// The explicit padding places offset at byte 8, and Header{} zeroes it, so no stray bytes reach
// the log.
struct Header {
  char event;
  char padding[7];
  std::uint64_t offset;
  std::uint64_t size;
};

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    // An interrupted write is retried; anything short is continued from where it stopped.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(std::string("disk log: ") + std::strerror(errno));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PwriteAll(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(std::string("image: ") + std::strerror(errno));
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
}

}  // namespace

void AppendDiskRecord(int fd, const DiskRecord& record) {
  Header header{};
  header.event = static_cast<char>(record.event);
  header.offset = record.offset;
  header.size = record.size;
  // One write per record where it fits, so that a reader never sees half.
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes += record.data;
  WriteAll(fd, bytes.data(), bytes.size());
}

std::size_t DiskLog::RecordsWithin(std::uint64_t bytes) const {
  // ends ascends, so upper_bound counts records ending at or before `bytes`: with ends {30, 54,
  // 78} and 60 bytes, two records.
  return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), bytes) - ends.begin());
}

DiskLog ReadDiskLog(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  DiskLog log;
  std::size_t at = 0;
  while (at < bytes.size()) {
    Header header;
    // A header cut off at the end of the log is refused, not read past the end.
    if (bytes.size() - at < sizeof header) throw std::runtime_error("disk log cut short");
    std::memcpy(&header, bytes.data() + at, sizeof header);
    at += sizeof header;
    DiskRecord record;
    record.event = static_cast<DiskEvent>(header.event);
    record.offset = header.offset;
    record.size = header.size;
    if (record.event == DiskEvent::kWrite) {
      if (bytes.size() - at < header.size) throw std::runtime_error("disk log cut short");
      record.data = bytes.substr(at, header.size);
      at += header.size;
    }
    log.records.push_back(std::move(record));
    // ends is the offset after this record, so a log size taken mid-run maps to whole records.
    log.ends.push_back(at);
  }
  return log;
}

void ApplyDiskRecord(int fd, const DiskRecord& record) {
  if (record.event == DiskEvent::kWrite) {
    PwriteAll(fd, record.data.data(), record.data.size(), record.offset);
  } else if (record.event == DiskEvent::kZero) {
    // The range is zeroed in chunks of this 64 KiB buffer: 150000 bytes go as 65536, 65536 and
    // 18928.
    static const std::string zeros(1 << 16, '\0');
    for (std::uint64_t done = 0; done < record.size;) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), record.size - done));
      PwriteAll(fd, zeros.data(), chunk, record.offset + done);
      done += chunk;
    }
  }
}

}  // namespace vork::testing
