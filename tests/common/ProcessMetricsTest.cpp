/*
 * Tests that registerProcessMetrics reads CPU time, memory, open descriptors, the descriptor limit
 * and the start time from a given /proc root and renders them as Prometheus samples. FakeProc
 * builds a small tree holding stat, self/stat, self/limits and self/fd with fixed values. scrape
 * renders a fresh registry over a root, and sample pulls one unlabelled value back out of the
 * text. Further cases spoil one file at a time to show that only its samples drop, and a last case
 * reads the real /proc of the test process.
 */
#include "common/ProcessMetrics.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace Veko::Base::Common;
namespace fs = std::filesystem;

namespace {

// The value of the unlabelled sample `name`, or nothing when it is absent.
std::optional<double> sample(const std::string& text, const std::string& name) {
  // A newline goes in front of both the name and the text, so a match has to begin a line, and the
  // trailing space requires the whole name. "# TYPE" lines, labelled samples and longer names
  // therefore never match.
  const std::string prefix = "\n" + name + " ";
  const std::size_t at = ("\n" + text).find(prefix);
  if (at == std::string::npos) return std::nullopt;
  // at indexes the text with a newline in front, so at + prefix.size() - 1 is where the value
  // starts in text itself. For text "a 1\n" and name "a", at is 0 and the value starts at 2, and
  // the line ends at 3, giving "1".
  const std::string value = text.substr(at + prefix.size() - 1, text.find('\n', at) - (at + prefix.size() - 1));
  // The rendered form of an infinite value becomes HUGE_VAL, which the unlimited-limit cases
  // compare against.
  if (value == "+Inf") return HUGE_VAL;
  return std::strtod(value.c_str(), nullptr);
}

// A new registry for each call, so nothing from an earlier scrape or another root carries over.
std::string scrape(const std::string& procRoot) {
  MetricsRegistry registry;
  registerProcessMetrics(registry, procRoot);
  return registry.render();
}

// A /proc of our own making, so that every value is known.
class FakeProc : public ::testing::Test {
 protected:
  // self/fd gets four entries, 0, 1, 2 and 7, so the open-descriptor count is 4 despite the gap in
  // the numbers. The btime in stat is the base that the start time is added to.
  void SetUp() override {
    ASSERT_FALSE(m_dir.path().empty());
    m_root = m_dir.path();
    fs::create_directories(m_root / "self" / "fd");
    for (const char* fd : {"0", "1", "2", "7"}) write("self/fd/" + std::string(fd), "");
    write("stat", "cpu  1 2 3 4\nintr 5 6 7\nbtime 1700000000\nprocesses 9\n");
    // A command name holding ") (" and spaces; fields 14, 15, 22, 23, 24:
    // utime 250, stime 150, starttime 1234, vsize 987654321, rss 300 pages.
    write("self/stat",
          "4242 (odd) (name 1) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 3 0 1234 987654321 300 "
          "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n");
    // The soft column, 4096, is what process_max_fds reports, not the hard 524288.
    write("self/limits",
          "Limit                     Soft Limit           Hard Limit           Units     \n"
          "Max cpu time              unlimited            unlimited            seconds   \n"
          "Max open files            4096                 524288               files     \n");
  }

  // Opens for binary output and replaces the whole file, which is how the cases swap in new
  // contents.
  void write(const std::string& relative, const std::string& text) {
    std::ofstream(m_root / relative, std::ios::binary) << text;
  }

  Veko::Test::TempDir m_dir{"fake-proc"};
  fs::path m_root;
};

}  // namespace

// CPU seconds are utime 250 plus stime 150, which is 400 ticks divided by the clock rate. Resident
// bytes are 300 pages times the page size. Start time is btime plus 1234 ticks over the clock
// rate. Taking the rate and page size from sysconf keeps the expected values right on any machine.
TEST_F(FakeProc, ReadsEveryValue) {
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  const std::string text = scrape(m_root.string());
  EXPECT_EQ(sample(text, "process_cpu_seconds_total"), 400 / ticks) << text;
  EXPECT_EQ(sample(text, "process_resident_memory_bytes"), 300 * page);
  EXPECT_EQ(sample(text, "process_virtual_memory_bytes"), 987654321);
  // Four entries in self/fd.
  EXPECT_EQ(sample(text, "process_open_fds"), 4);
  EXPECT_EQ(sample(text, "process_max_fds"), 4096);
  EXPECT_EQ(sample(text, "process_start_time_seconds"), 1700000000 + 1234 / ticks);
  EXPECT_NE(text.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE process_resident_memory_bytes gauge\n"), std::string::npos);
}

TEST_F(FakeProc, UnlimitedOpenFiles) {
  write("self/limits", "Max open files            unlimited            unlimited            files     \n");
  // An unlimited soft limit is rendered as +Inf.
  EXPECT_EQ(sample(scrape(m_root.string()), "process_max_fds"), HUGE_VAL);
}

// A file that is missing or not as expected leaves out the samples read
// from it, and only those.
TEST_F(FakeProc, UnreadableFilesLeaveTheirSamplesOut) {
  // Start time also needs btime from stat, which is why removing stat drops only
  // process_start_time_seconds and not the other three.
  const std::vector<std::string> fromSelfStat{"process_cpu_seconds_total", "process_resident_memory_bytes",
                                              "process_virtual_memory_bytes", "process_start_time_seconds"};
  const struct {
    const char* file;
    const char* text;  // nullptr: remove the file
    std::vector<std::string> absent;
  } cases[] = {
      {"self/stat", nullptr, fromSelfStat},
      {"self/stat", "4242 (cut short) S 1 2 3\n", fromSelfStat},
      {"self/stat", "4242 no parentheses S 1 4242 4242 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 3 0 1234 9 3\n",
       fromSelfStat},
      {"self/stat", "4242 (x) S 1 4242 4242 0 -1 4194560 100 0 0 0 -250 150 0 0 20 0 3 0 1234 9 3\n", fromSelfStat},
      {"self/stat", "4242 (x) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 3 0 1234 9 3x\n", fromSelfStat},
      {"stat", nullptr, {"process_start_time_seconds"}},
      {"stat", "cpu 1 2 3\nbtime\n", {"process_start_time_seconds"}},
      {"stat", "cpu 1 2 3\nbtimes 5\n", {"process_start_time_seconds"}},
      {"self/limits", nullptr, {"process_max_fds"}},
      {"self/limits", "Max open files            lots       lots       files\n", {"process_max_fds"}},
      {"self/fd", nullptr, {"process_open_fds"}},
  };
  // SetUp writes every file again and recreates self/fd, so whatever the previous case removed or
  // replaced is back before the next case spoils its own file.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.text == nullptr) {
      // remove_all, because self/fd is a directory.
      fs::remove_all(m_root / c.file);
    } else {
      write(c.file, c.text);
    }
    const std::string text = scrape(m_root.string());
    for (const std::string& name : c.absent) {
      EXPECT_FALSE(sample(text, name)) << c.file << ": " << name << "\n" << text;
      EXPECT_EQ(text.find("# TYPE " + name + " "), std::string::npos) << text;
    }
    // Dividing the newline count by three assumes each metric takes three lines. All six present
    // give 18 lines, and each absent sample takes three away.
    const std::size_t shown = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 3;
    EXPECT_EQ(shown, 6 - c.absent.size()) << c.file << "\n" << text;
  }
}

// Reads the real /proc, so the bounds are loose and depend on nothing about the machine beyond
// sanity.
TEST(ProcessMetrics, ThisProcessLooksPlausible) {
  const std::string text = scrape("/proc");
  const auto rss = sample(text, "process_resident_memory_bytes");
  const auto virtualBytes = sample(text, "process_virtual_memory_bytes");
  ASSERT_TRUE(rss && virtualBytes) << text;
  // At least 1 MiB resident.
  EXPECT_GT(*rss, 1 << 20);
  EXPECT_GE(*virtualBytes, *rss);

  std::size_t fds = 0;
  // The directory listing itself holds a descriptor while it runs, and the scrape may hold others,
  // so the two counts are compared within 3.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) fds += !entry.path().empty();
  const auto openFds = sample(text, "process_open_fds");
  ASSERT_TRUE(openFds);
  EXPECT_NEAR(*openFds, static_cast<double>(fds), 3);

  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto maxFds = sample(text, "process_max_fds");
  ASSERT_TRUE(maxFds);
  // An infinite soft limit must show as +Inf; any other must match getrlimit exactly.
  if (limit.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(*maxFds, HUGE_VAL);
  } else {
    EXPECT_EQ(*maxFds, static_cast<double>(limit.rlim_cur));
  }

  const auto cpu = sample(text, "process_cpu_seconds_total");
  ASSERT_TRUE(cpu);
  EXPECT_GE(*cpu, 0);

  // The test process started moments ago; an hour either way allows for
  // slow machines and clock-tick rounding without depending on timing.
  const auto start = sample(text, "process_start_time_seconds");
  ASSERT_TRUE(start);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(*start, now, 3600);
}
