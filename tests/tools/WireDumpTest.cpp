// Runs the wire-dump program on captures written by the transport's own frame
// builder, and on garbage.

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/RecordText.h"
#include "TradeApi/protocol/Records.h"
#include "transport/Frame.h"

namespace {

namespace Rpc = Veko::Base::Rpc;
using Bytes = std::vector<char>;

// Holds the result of one run of the tool. exitCode stays -1 when popen fails or the tool does not
// exit normally. lines holds its standard output split at newlines, without the newline
// characters.
struct DumpOutput {
  int exitCode = -1;
  std::vector<std::string> lines;
};

// A temporary capture file, created empty under a unique name and deleted on destruction. write
// replaces the whole content, so a Capture can be rewritten between runs.
class Capture {
 public:
  Capture() {
    char name[] = "/tmp/wire-dump-test-XXXXXX";
    // mkstemp replaces the six X's in name in place, so m_path takes the name it actually created.
    // The descriptor is closed at once because writing goes through ofstream.
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    m_path = name;
  }
  ~Capture() { std::remove(m_path.c_str()); }

  void write(const Bytes& bytes) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the tool with the capture as its argument, or on standard input.
  DumpOutput run(bool asStdin = false) const {
    // Both forms discard standard error, so only the lines on standard output are compared. The
    // path goes into the shell command unquoted.
    const std::string command = asStdin ? std::string(WIRE_DUMP_PATH) + " < " + m_path + " 2>/dev/null"
                                        : std::string(WIRE_DUMP_PATH) + " " + m_path + " 2>/dev/null";
    DumpOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose waits for the tool and returns its wait status. A run ended by a signal is not
    // WIFEXITED and counts as -1.
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
  }

 private:
  std::string m_path;
};

// Uses the transport's own frame builder with a fresh compressor and stats for each frame. Only
// flags is non-zero in the header, so flags alone decide how the message is packed. In the test
// below, 0x10 is expected to show as method 4 and 0x18 as method 6.
void appendFrame(Bytes& capture, uint8_t flags, const char* message, size_t length) {
  Rpc::Compressor compressor;
  Rpc::FlowStats stats;
  const Bytes frame = Rpc::buildDataFrame(compressor, Rpc::NetPackageHeader{0, 0, 0, flags}, 0, message,
                                          static_cast<int>(length), stats);
  capture.insert(capture.end(), frame.begin(), frame.end());
}

// A frame written as is, whatever its flags say about the body.
void appendRawFrame(Bytes& capture, uint8_t flags, const Bytes& body) {
  // The header's length counts header and body together, so a 12-byte body declares kHeaderSize +
  // 12. The body is not compressed, so the flags may claim a method the body does not follow.
  Bytes frame(Rpc::kHeaderSize);
  Rpc::writeHeader({static_cast<uint32_t>(Rpc::kHeaderSize + body.size()), 0, 0, flags}, frame.data());
  capture.insert(capture.end(), frame.begin(), frame.end());
  capture.insert(capture.end(), body.begin(), body.end());
}

// The record is zero-initialised and strncpy copies at most size-1 bytes, so the last byte of
// ErrorMsg stays zero even for a text that is too long.
Veko::RspInfoField rspInfo(int id, const char* text) {
  Veko::RspInfoField info{};
  info.ErrorID = id;
  std::strncpy(info.ErrorMsg, text, sizeof info.ErrorMsg - 1);
  return info;
}

// Checks only that the line parses as JSON; its members are not inspected.
bool isJson(const std::string& line) {
  try {
    std::istringstream in(line);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Seven pieces in order, each expected on its own output line, read once from a file and once from
// standard input. The pieces are a heartbeat, a reply, an unknown item, a body that is not zlib,
// an awkward error text, a too-short message and three stray bytes.
TEST(WireDump, PrintsFramesMessagesAndErrors) {
  Bytes capture;
  const auto heartbeat = Rpc::buildHeartbeatFrame(1700000000u);
  capture.insert(capture.end(), heartbeat.begin(), heartbeat.end());

  const Veko::RspInfoField info = rspInfo(0, "accepted");
  Veko::Encoder reply(Veko::MessageIDType::RspOrderInsert, 7);
  reply.appendItem(Veko::ItemType::kRspInfo, &info, sizeof info);
  appendFrame(capture, 0x10, reply.data(), reply.size());

  Veko::Encoder unknown(Veko::MessageIDType::PushMsg210000, -1);
  const char opaque[12] = "opaque";
  unknown.appendItem(9999, opaque, sizeof opaque);
  appendFrame(capture, 0x18, unknown.data(), unknown.size());

  // Method 1 declaring 600 bytes, with a body that is no zlib stream.
  const Bytes notZlib = {0x58, 0x02, 0, 0, 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  appendRawFrame(capture, 0x04, notZlib);

  const Veko::RspInfoField awkward = rspInfo(-1, "say \"hi\"\x01\xc4\xe3 \xe4\xb8\xad");
  Veko::Encoder error(Veko::MessageIDType::RspError, 3);
  error.appendItem(Veko::ItemType::kRspInfo, &awkward, sizeof awkward);
  appendFrame(capture, 0x0c, error.data(), error.size());

  // Five bytes are too few for a message, so the tool reports an error instead of a message. The
  // three zero bytes after it cannot hold a frame header and give the last line.
  appendFrame(capture, 0x00, "short", 5);
  capture.insert(capture.end(), {0, 0, 0});

  Capture file;
  file.write(capture);
  for (bool asStdin : {false, true}) {
    const DumpOutput run = file.run(asStdin);
    EXPECT_EQ(run.exitCode, 0);
    // ASSERT leaves the test on a wrong count, before the lines below index past the end.
    ASSERT_EQ(run.lines.size(), 7u) << (asStdin ? "stdin" : "file");
    EXPECT_EQ(run.lines[0],
              "{\"frame\":{\"length\":10,\"timestamp\":1700000000,\"type\":1,\"flags\":0,\"method\":0}}");
    EXPECT_EQ(run.lines[1].rfind("{\"frame\":{\"length\":", 0), 0u);
    EXPECT_NE(run.lines[1].find("\"flags\":16,\"method\":4}"), std::string::npos);
    EXPECT_NE(run.lines[1].find(
                  "\"message\":{\"id\":\"0x100005\",\"request_id\":7,\"last\":true,\"items\":[{\"type\":1,"
                  "\"length\":132,\"text\":\"" +
                  Veko::recordText(info) + "\"}]}}"),
              std::string::npos)
        << run.lines[1];
    EXPECT_NE(run.lines[2].find("\"method\":6}"), std::string::npos);
    EXPECT_NE(
        run.lines[2].find("\"id\":\"0x210000\",\"request_id\":-1,\"last\":true,\"items\":[{\"type\":9999,"
                          "\"length\":12}]"),
        std::string::npos)
        << run.lines[2];
    EXPECT_NE(run.lines[3].find("\"error\":\"cannot decompress"), std::string::npos) << run.lines[3];
    // Quotes and control bytes escaped, UTF-8 kept, other bytes shown as \\xNN.
    EXPECT_NE(run.lines[4].find("say \\\"hi\\\"\\u0001\\\\xc4\\\\xe3 \xe4\xb8\xad"), std::string::npos)
        << run.lines[4];
    EXPECT_NE(run.lines[5].find("\"error\":\"message of 5 bytes"), std::string::npos) << run.lines[5];
    EXPECT_EQ(run.lines[6], "{\"error\":\"3 bytes at the end do not make a whole frame\"}");
    for (const std::string& line : run.lines) EXPECT_TRUE(isJson(line)) << line;
  }
}

// Seed 99 makes every run feed the same four captures. Only exit code 0 and well-formed JSON lines
// are required, not what they say.
TEST(WireDump, SurvivesGarbage) {
  std::mt19937 random(99);
  for (int round = 0; round < 4; ++round) {
    Bytes capture;
    // Frames with believable lengths and any flags and bodies, between runs
    // of raw noise.
    while (capture.size() < 200000) {
      if (random() % 4 == 0) {
        for (int i = 0; i < 300; ++i) capture.push_back(static_cast<char>(random()));
        continue;
      }
      // Bodies run from 0 to 1999 bytes; empty ones are allowed.
      Bytes body(random() % 2000);
      for (char& b : body) b = static_cast<char>(random());
      // As in notZlib, where 0x58 0x02 0 0 declares 600, the first four body bytes read as a
      // little-endian length. Zeroing the top two keeps it below 65536.
      if (body.size() >= 4) body[2] = body[3] = 0;  // a modest declared length
      appendRawFrame(capture, static_cast<uint8_t>(random()), body);
    }
    Capture file;
    file.write(capture);
    const DumpOutput run = file.run();
    EXPECT_EQ(run.exitCode, 0) << "round " << round;
    EXPECT_FALSE(run.lines.empty());
    for (const std::string& line : run.lines) ASSERT_TRUE(isJson(line)) << line;
  }
}

// std::system returns a wait status like pclose does, so WIFEXITED is checked before WEXITSTATUS.
// An unreadable path must give exit code 1.
TEST(WireDump, MissingFileIsAnError) {
  const std::string command = std::string(WIRE_DUMP_PATH) + " /nonexistent/capture 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
