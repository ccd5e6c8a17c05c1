// The gateway process as its users start it: a working directory, maybe a
// ./config.xml, no options. Exit codes and standard output are its contract.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int exitCode;
  std::string standardOutput;
};

// Runs the gateway in `dir`, standard error discarded.
Outcome runGateway(const fs::path& dir) {
  const std::string command =
      "cd '" + dir.string() + "' && '" GATEWAY_BIN_DIR "/rest-gateway' 2>/dev/null </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, out};
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/gateway-entry-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(m_path / name, std::ios::binary) << text;
  }

 private:
  fs::path m_path;
};

}  // namespace

TEST(ProcessEntry, UnusableConfigurationExitsWithMinusOneSilently) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"text before the first element", "oops<configure/>"},
      {"unclosed element", "<configure><APP>"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.config != nullptr) dir.write("config.xml", c.config);
    const Outcome outcome = runGateway(dir.path());
    EXPECT_EQ(outcome.exitCode, 255) << c.name;
    EXPECT_EQ(outcome.standardOutput, "") << c.name;
  }
}
