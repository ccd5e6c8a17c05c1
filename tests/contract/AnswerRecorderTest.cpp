/*
 * Tests the support code that records every HTTP answer a contract test sees as one JSON line.
 * answerLine formats a RecordedAnswer with the body in base64 and the texts escaped.
 * describeAnswer builds a RecordedAnswer from raw request bytes and the response head.
 * AnswerRecorder appends lines to a file named after the process inside a folder. Lines from
 * concurrent threads must stay whole, and an empty folder records nothing.
 */
#include "support/AnswerRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace Veko::Gateway::Test {
namespace {

// Only the body is set; the other fields keep their defaults.
std::string lineWithBody(const std::string& body) {
  RecordedAnswer answer;
  answer.body = body;
  return answerLine(answer);
}

// Base64 text holds no quote, so the first quote after the key closes the field.
std::string bodyField(const std::string& line) {
  const std::string key = "\"body_base64\":\"";
  const std::size_t from = line.find(key) + key.size();
  return line.substr(from, line.find('"', from) - from);
}

TEST(AnswerRecorder, BodyKeepsEveryByte) {
  // RFC 4648's vectors cover each length modulo 3; then bytes a UTF-8 reader
  // would have replaced.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
      {std::string("{\"a\":\"\xce\xde\xb3\xd6\xb2\xd6\"}\n"), "eyJhIjoizt6z1rLWIn0K"},
  };
  for (const auto& [body, encoded] : cases) EXPECT_EQ(bodyField(lineWithBody(body)), encoded) << body;
}

TEST(AnswerRecorder, LineIsOneJsonObjectWhateverTheTextsHold) {
  RecordedAnswer answer;
  answer.test = "Suite.Name";
  answer.document = "docs/openapi.yaml";
  answer.method = "POST";
  answer.path = "/a\"b\\c\r\n\x01\xe4";
  answer.status = 200;
  answer.contentType = "application/json;charset=utf-8";
  EXPECT_EQ(answerLine(answer),
            "{\"test\":\"Suite.Name\",\"document\":\"docs/openapi.yaml\",\"method\":\"POST\","
            "\"path\":\"/a\\\"b\\\\c\\u000d\\u000a\\u0001\\u00e4\",\"status\":200,"
            "\"content_type\":\"application/json;charset=utf-8\",\"body_base64\":\"\"}");
}

// Method and path come from the request line, and the status from the head's first line, or 0 when
// that is not an HTTP status line. The content type comes only from a header named exactly
// Content-Type in any case, with blanks trimmed. The test name is the running gtest test's.
TEST(AnswerRecorder, DescribesTheExchangeFromItsBytes) {
  struct Case {
    const char* name;
    std::string request;
    std::string head;
    const char* method;
    const char* path;
    int status;
    const char* contentType;
  };
  const Case cases[] = {
      {"plain", "POST /query/order HTTP/1.1\r\nHost: x\r\n\r\n{}",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json;charset=utf-8\r\n", "POST",
       "/query/order", 200, "application/json;charset=utf-8"},
      {"header name in another case, blanks around the value", "GET /metrics HTTP/1.0\r\n\r\n",
       "HTTP/1.0 404 Not Found\r\ncontent-TYPE: \t application/problem+json \r\n", "GET", "/metrics", 404,
       "application/problem+json"},
      {"a header that only ends with the name", "POST /a HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nX-Content-Type: text/plain\r\n", "POST", "/a", 200, ""},
      {"two requests in one write: the first is answered", "POST /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\n", "POST", "/a", 200, ""},
      {"not an HTTP answer", "POST /a HTTP/1.1\r\n\r\n", "garbage\r\n", "POST", "/a", 0, ""},
      {"no request line end", "POST /a", "HTTP/1.1 200 OK\r\n", "POST", "/a", 200, ""},
  };
  for (const Case& c : cases) {
    const RecordedAnswer answer = describeAnswer(c.request, c.head, "body", "docs/x.yaml");
    EXPECT_EQ(answer.method, c.method) << c.name;
    EXPECT_EQ(answer.path, c.path) << c.name;
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.contentType, c.contentType) << c.name;
    EXPECT_EQ(answer.body, "body") << c.name;
    EXPECT_EQ(answer.document, "docs/x.yaml") << c.name;
    EXPECT_EQ(answer.test, "AnswerRecorder.DescribesTheExchangeFromItsBytes") << c.name;
  }
}

using TempFolder = Veko::Test::TempDir;

// What client `t` of the test below receives; long enough that a torn write
// would show.
RecordedAnswer answerOf(int t) {
  RecordedAnswer answer;
  answer.method = "POST";
  answer.path = "/query/order";
  answer.status = 200;
  answer.body = std::string(5000 + t, static_cast<char>('a' + t));
  return answer;
}

TEST(AnswerRecorder, KeepsWholeLinesFromConcurrentClientsInAFileOfItsProcess) {
  TempFolder root;
  // The folder is made on the first answer, as CTest's set-up only removes it.
  const std::string folder = root.path() + "/answers";
  constexpr int kThreads = 4;
  constexpr int kAnswers = 300;
  {
    // Kept in a block so the recorder is gone before the file is read back.
    AnswerRecorder recorder(folder);
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
      clients.emplace_back([&recorder, t] {
        const RecordedAnswer answer = answerOf(t);
        for (int i = 0; i < kAnswers; ++i) recorder.record(answer);
      });
    }
    for (auto& client : clients) client.join();
    // The file is answers-<pid>.jsonl inside the folder, so test processes running side by side
    // write separate files.
    EXPECT_EQ(recorder.file(), folder + "/answers-" + std::to_string(::getpid()) + ".jsonl");
  }
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) expected.push_back(answerLine(answerOf(t)));
  std::ifstream in(folder + "/answers-" + std::to_string(::getpid()) + ".jsonl");
  std::vector<int> perThread(kThreads, 0);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // Each line is compared with all four expected lines. A torn line matches none, so its thread
    // falls short of kAnswers.
    for (int t = 0; t < kThreads; ++t) perThread[t] += line == expected[t];
  }
  EXPECT_EQ(lines, kThreads * kAnswers);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kAnswers) << "thread " << t;
}

// A test binary run by hand, outside CTest, leaves no files behind.
TEST(AnswerRecorder, KeepsNothingWithoutAFolder) {
  // With an empty folder, record does nothing and file() stays empty.
  AnswerRecorder recorder("");
  recorder.record(RecordedAnswer());
  EXPECT_EQ(recorder.file(), "");
}

}  // namespace
}  // namespace Veko::Gateway::Test
