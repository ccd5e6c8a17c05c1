#pragma once
// Keeps every HTTP answer an end-to-end test receives, so that one step after
// the tests (tests/contract/check-answers.mjs, a CTest fixture cleanup) checks
// them all against the document of their listener. One JSON line per answer
// (the format tests/contract/answer-records.mjs reads), appended to a file of
// this process's own in the folder GATEWAY_ANSWERS_DIR names; with the
// variable unset (a test binary run by hand) nothing is kept.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace Veko::Gateway::Test {

// Documents, relative to the repository root.
constexpr const char* kGatewayDocument = "docs/openapi.yaml";

struct RecordedAnswer {
  std::string test;  // "Suite.Name" of the test that received it
  std::string document;
  std::string method;
  std::string path;
  int status = 0;
  std::string contentType;
  std::string body;  // the bytes as received
};

namespace AnswerRecording {

// A JSON string. The texts escaped here (names, a path, a header) are ASCII in
// practice; any other byte is written as the code point of the same value, so
// the line stays valid UTF-8 whatever a test sent.
inline std::string quoted(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3f];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3f];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

// The value of a header in an answer head, "" when absent; names compare
// without regard to case.
inline std::string headerValue(const std::string& head, const std::string& name) {
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos) {
    line += 2;
    const std::size_t end = head.find("\r\n", line);
    const std::size_t colon = head.find(':', line);
    if (colon != std::string::npos && (end == std::string::npos || colon < end) && colon - line == name.size() &&
        ::strncasecmp(head.c_str() + line, name.c_str(), name.size()) == 0) {
      std::size_t from = colon + 1;
      std::size_t to = end == std::string::npos ? head.size() : end;
      while (from < to && (head[from] == ' ' || head[from] == '\t')) ++from;
      while (to > from && (head[to - 1] == ' ' || head[to - 1] == '\t')) --to;
      return head.substr(from, to - from);
    }
    line = end;
  }
  return "";
}

}  // namespace AnswerRecording

// The line kept for one answer, without its line feed.
inline std::string answerLine(const RecordedAnswer& answer) {
  using AnswerRecording::quoted;
  return "{\"test\":" + quoted(answer.test) + ",\"document\":" + quoted(answer.document) +
         ",\"method\":" + quoted(answer.method) + ",\"path\":" + quoted(answer.path) +
         ",\"status\":" + std::to_string(answer.status) + ",\"content_type\":" + quoted(answer.contentType) +
         ",\"body_base64\":\"" + AnswerRecording::base64(answer.body) + "\"}";
}

// The answer to `request` (its raw bytes: request line first) whose head (the
// status line and headers) and body a client read. A head that does not start
// with an HTTP status line gives status 0, which no document allows.
inline RecordedAnswer describeAnswer(const std::string& request, const std::string& head, const std::string& body,
                                     const std::string& document) {
  RecordedAnswer answer;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr) answer.test = std::string(test->test_suite_name()) + "." + test->name();
  answer.document = document;
  const std::size_t requestLineEnd = request.find("\r\n");
  const std::string requestLine = request.substr(0, requestLineEnd);
  const std::size_t methodEnd = requestLine.find(' ');
  answer.method = requestLine.substr(0, methodEnd);
  if (methodEnd != std::string::npos) {
    const std::size_t pathEnd = requestLine.find(' ', methodEnd + 1);
    answer.path = requestLine.substr(methodEnd + 1, pathEnd == std::string::npos ? pathEnd : pathEnd - methodEnd - 1);
  }
  if (head.rfind("HTTP/", 0) == 0) {
    const std::size_t space = head.find(' ');
    if (space != std::string::npos) answer.status = std::atoi(head.c_str() + space + 1);
  }
  answer.contentType = AnswerRecording::headerValue(head, "Content-Type");
  answer.body = body;
  return answer;
}

// Appends answers to <folder>/answers-<pid>.jsonl; safe to call from any
// thread. A folder of "" keeps nothing. A line that cannot be written fails
// the running test: an answer silently left out would be an answer unchecked.
class AnswerRecorder {
 public:
  explicit AnswerRecorder(std::string folder) : m_folder(std::move(folder)) {}
  ~AnswerRecorder() {
    if (m_fd >= 0) ::close(m_fd);
  }
  AnswerRecorder(const AnswerRecorder&) = delete;
  AnswerRecorder& operator=(const AnswerRecorder&) = delete;

  // The recorder of this process, keeping answers where CTest asked.
  static AnswerRecorder& process() {
    static AnswerRecorder recorder([] {
      const char* folder = std::getenv("GATEWAY_ANSWERS_DIR");
      return std::string(folder == nullptr ? "" : folder);
    }());
    return recorder;
  }

  void record(const RecordedAnswer& answer) {
    if (m_folder.empty()) return;
    const std::string line = answerLine(answer) + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) {
      // Test processes start in parallel; whichever makes the folder first wins.
      if (::mkdir(m_folder.c_str(), 0777) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "cannot make " << m_folder << ": " << std::strerror(errno);
        return;
      }
      m_file = m_folder + "/answers-" + std::to_string(::getpid()) + ".jsonl";
      m_fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (m_fd < 0) {
        ADD_FAILURE() << "cannot open " << m_file << ": " << std::strerror(errno);
        return;
      }
    }
    std::size_t written = 0;
    while (written < line.size()) {
      const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ADD_FAILURE() << "cannot write " << m_file << ": " << std::strerror(errno);
        return;
      }
      written += static_cast<std::size_t>(n);
    }
  }

  // The file answers go to; "" before the first.
  std::string file() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
  }

 private:
  const std::string m_folder;
  mutable std::mutex m_mutex;
  std::string m_file;
  int m_fd = -1;
};

// The hook of the test harnesses: keeps the answer to `request` that a client
// read as `head` and `body`, for the document of the listener it came from.
inline void recordAnswer(const std::string& request, const std::string& head, const std::string& body,
                         const std::string& document = kGatewayDocument) {
  AnswerRecorder::process().record(describeAnswer(request, head, body, document));
}

}  // namespace Veko::Gateway::Test
