// The memory that a tree of processes holds in RAM, each physical page counted once however many
// of the processes map it (their libraries' pages, memory they share). Read from /proc/PID/smaps
// (which ranges hold pages) and /proc/PID/pagemap (which physical page each is), so it needs root.
//
//   vellorin_resident_pages PID...       prints "DISTINCT_KIB"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct Range {
  std::uint64_t start, end;
};

// The address ranges of the process that hold at least one resident page.
std::vector<Range> resident_ranges(const std::string& pid) {
  std::ifstream smaps("/proc/" + pid + "/smaps");
  std::vector<Range> ranges;
  std::string line;
  Range current{0, 0};
  while (std::getline(smaps, line)) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2 &&
        line.find('-') < line.find(' ')) {
      current = {start, end};
    } else if (line.rfind("Rss:", 0) == 0) {
      if (std::strtoull(line.c_str() + 4, nullptr, 10) > 0) ranges.push_back(current);
    }
  }
  return ranges;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vellorin_resident_pages PID...\n");
    return 2;
  }
  const long page = sysconf(_SC_PAGESIZE);
  std::unordered_set<std::uint64_t> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string pid = argv[i];
    const int fd = open(("/proc/" + pid + "/pagemap").c_str(), O_RDONLY);
    if (fd < 0) continue;  // gone meanwhile
    for (const Range& range : resident_ranges(pid)) {
      const std::uint64_t pages = (range.end - range.start) / page;
      std::vector<std::uint64_t> entries(pages);
      const off_t at = static_cast<off_t>(range.start / page * 8);
      const ssize_t got = pread(fd, entries.data(), pages * 8, at);
      for (ssize_t k = 0; k < got / 8; ++k) {
        const std::uint64_t entry = entries[k];
        // Bit 63: present in RAM; bits 0-54: the frame number (zero without root).
        if (entry >> 63) frames.insert(entry & ((std::uint64_t{1} << 55) - 1));
      }
    }
    close(fd);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(frames.size() * page / 1024));
  return 0;
}
