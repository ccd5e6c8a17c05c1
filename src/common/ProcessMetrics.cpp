/*
 * Registers six callback metrics that read the process's own entries under a given proc root at
 * each scrape: self/stat for CPU time, memory sizes and start time, stat for boot time,
 * self/limits for the descriptor limit, and a listing of self/fd. Each reader in the anonymous
 * namespace returns an empty optional on any read or parse failure, and the callbacks pass that on
 * so the registry leaves the sample out. Clock-tick and page-size conversions use sysconf values
 * taken once, at registration.
 */
#include "common/ProcessMetrics.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

namespace Veko::Base::Common {

namespace {

// Kernel files are small, but /proc/stat grows with CPUs and interrupts;
// the bound keeps a strange file from costing more than this.
constexpr std::size_t kMaxProcFileBytes = 1 << 20;

// Reads the whole file in 4096-byte blocks. The loop condition also takes the last short read,
// whose gcount is above zero although read() failed at end of file. A file over kMaxProcFileBytes,
// or a stream error, yields nullopt.
std::optional<std::string> readProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxProcFileBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return text;
}

// Accepts only a non-empty run of decimal digits that fits in 64 bits: "12" gives 12, while "12a",
// "-1" and "" give nullopt.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Skips leading spaces and tabs, returns the run up to the next space, tab or newline, and leaves
// `text` just after it: on " 7 8" it returns "7" and leaves " 8". A leading newline is not
// skipped, so it yields an empty field and leaves text unchanged. Only blanks left empties text.
std::string_view nextField(std::string_view& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const std::size_t end = std::min(text.find_first_of(" \t\n"), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

// Fields of self/stat, numbered as in proc(5).
struct SelfStat {
  std::uint64_t utime = 0;      // 14, clock ticks
  std::uint64_t stime = 0;      // 15, clock ticks
  std::uint64_t starttime = 0;  // 22, clock ticks since boot
  std::uint64_t vsize = 0;      // 23, bytes
  std::uint64_t rss = 0;        // 24, pages
};

std::optional<SelfStat> readSelfStat(const std::string& procRoot) {
  const std::optional<std::string> text = readProcFile(procRoot + "/self/stat");
  if (!text) return std::nullopt;
  // Field 2 is the command name in parentheses, and may itself hold spaces
  // and parentheses: the fields that follow start after the last ')'.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  // Indexed by proc(5) field number, so slots 0 to 2 and every unused slot stay zero; only 14, 15
  // and 22 to 24 are stored.
  std::uint64_t fields[25] = {};
  // The walk stops at field 24, and the rest of the line is never looked at.
  for (int number = 3; number <= 24; ++number) {
    const std::string_view field = nextField(rest);
    if (number == 3) {
      if (field.empty()) return std::nullopt;  // the state letter
      continue;
    }
    // Some fields before 24 may be negative (priority, nice); only the ones
    // used here must be unsigned numbers.
    const std::optional<std::uint64_t> value = parseUnsigned(field);
    if (number == 14 || number == 15 || number >= 22) {
      if (!value) return std::nullopt;
      fields[number] = *value;
    } else if (field.empty()) {
      return std::nullopt;
    }
  }
  return SelfStat{fields[14], fields[15], fields[22], fields[23], fields[24]};
}

// Scans /proc/stat line by line for the line whose first field is "btime" and takes its second
// field as seconds since the epoch. A malformed value, or no such line, gives nullopt.
std::optional<double> readBootTime(const std::string& procRoot) {
  const std::optional<std::string> text = readProcFile(procRoot + "/stat");
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // The min keeps a last line that has no newline from stepping past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (nextField(line) != "btime") continue;
    const std::optional<std::uint64_t> value = parseUnsigned(nextField(line));
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
  }
  return std::nullopt;
}

// "Max open files            1024                 1048576              files"
std::optional<double> readMaxOpenFiles(const std::string& procRoot) {
  const std::optional<std::string> text = readProcFile(procRoot + "/self/limits");
  if (!text) return std::nullopt;
  static constexpr std::string_view kLabel = "Max open files";
  const std::size_t at = text->find(kLabel);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(at + kLabel.size());
  const std::string_view soft = nextField(rest);
  // An unlimited soft limit becomes +Inf rather than a number, and the hard-limit column after it
  // is never read.
  if (soft == "unlimited") return std::numeric_limits<double>::infinity();
  const std::optional<std::uint64_t> value = parseUnsigned(soft);
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

std::optional<double> countOpenFds(const std::string& procRoot) {
  DIR* dir = ::opendir((procRoot + "/self/fd").c_str());
  if (dir == nullptr) return std::nullopt;
  // The count includes the descriptor this listing holds, as other
  // clients' counts do.
  double count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // Every entry other than . and .. counts as one open descriptor.
    if (name != "." && name != "..") ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

void registerProcessMetrics(MetricsRegistry& registry, const std::string& procRoot) {
  // sysconf returns -1 on failure, and both conversions then report no sample instead of dividing
  // or multiplying by it. For example, 250 ticks at 100 ticks per second give 2.5 seconds.
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const auto perSecond = [ticksPerSecond](std::uint64_t ticks) -> std::optional<double> {
    if (ticksPerSecond <= 0) return std::nullopt;
    return static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
  };

  // Every callback captures procRoot by value, so the caller's string need not outlive
  // registration. CPU time adds utime and stime before the single division.
  registry.counterCallback("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
                           [procRoot, perSecond]() -> std::optional<double> {
                             const auto stat = readSelfStat(procRoot);
                             if (!stat) return std::nullopt;
                             return perSecond(stat->utime + stat->stime);
                           });
  registry.gaugeCallback("process_resident_memory_bytes", "Resident memory size in bytes.",
                         [procRoot, pageSize]() -> std::optional<double> {
                           // rss counts pages: 1000 pages of 4096 bytes are reported as 4096000
                           // bytes.
                           const auto stat = readSelfStat(procRoot);
                           if (!stat || pageSize <= 0) return std::nullopt;
                           return static_cast<double>(stat->rss) * static_cast<double>(pageSize);
                         });
  registry.gaugeCallback("process_virtual_memory_bytes", "Virtual memory size in bytes.",
                         [procRoot]() -> std::optional<double> {
                           const auto stat = readSelfStat(procRoot);
                           if (!stat) return std::nullopt;
                           return static_cast<double>(stat->vsize);
                         });
  registry.gaugeCallback("process_open_fds", "Number of open file descriptors.",
                         [procRoot] { return countOpenFds(procRoot); });
  registry.gaugeCallback("process_max_fds", "Maximum number of open file descriptors.",
                         [procRoot] { return readMaxOpenFiles(procRoot); });
  // starttime is ticks after boot, and adding btime gives Unix seconds: btime 1000000 plus 5000
  // ticks at 100 per second gives 1000050. Both files are read again on every scrape.
  registry.gaugeCallback("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
                         [procRoot, perSecond]() -> std::optional<double> {
                           const auto stat = readSelfStat(procRoot);
                           const auto bootTime = readBootTime(procRoot);
                           if (!stat || !bootTime) return std::nullopt;
                           const auto sinceBoot = perSecond(stat->starttime);
                           if (!sinceBoot) return std::nullopt;
                           return *bootTime + *sinceBoot;
                         });
}

}  // namespace Veko::Base::Common
