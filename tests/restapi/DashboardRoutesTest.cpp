/*
 * Tests the dashboard routes that serve the embedded web files. Two pure helpers are checked
 * first: the content type chosen from a path's extension, and If-None-Match matching against an
 * ETag. The embedded set is then compared with the web folder on disk, and the files are scanned
 * so that the page refers only to its own files and its HTML has no inline code. Last, a live
 * OperatorServer on a free port is set up with the dashboard routes for a two-file fixture plus
 * one protected route, and raw HTTP requests check headers, revalidation and refusals.
 */
#include "RestAPI/DashboardRoutes.h"

#include "RawHttpClient.h"
#include "RestAPI/OperatorRequest.h"
#include "RestAPI/OperatorServer.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace Veko::Gateway {
namespace {

namespace http = boost::beast::http;
using Test::RawHttpClient;

using Response = http::response<http::string_body>;

// The answer's bytes as Beast reads them; status 0 when they are not one
// whole answer.
Response parseResponse(const std::string& text) {
  http::response_parser<http::string_body> parser;
  // Eager parsing makes a single put read the body as well, so is_done tells whether the bytes
  // held one whole answer.
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(text), ec);
  if (ec || !parser.is_done()) {
    Response broken;
    // Status 0 is not a real HTTP status, so any expectation of 200, 304, 401, 404 or 405 fails on
    // a broken answer.
    broken.result(0);
    return broken;
  }
  return parser.release();
}

std::string header(const Response& response, const char* name) {
  const auto found = response.find(name);
  return found == response.end() ? "<none>" : std::string(found->value());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The web folder under GATEWAY_SOURCE_DIR, which the embedded files are compared against.
const std::filesystem::path kWeb = std::filesystem::path(GATEWAY_SOURCE_DIR) / "web";

TEST(DashboardRoutes, ContentTypeFollowsTheExtension) {
  // Only the last extension counts, so .js.map is not JavaScript. Paths with no known extension,
  // even /html or /, fall back to application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.css", "text/css; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/book.mjs", "text/javascript; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/docs/shot.png", "image/png"},
      {"/app.js.map", "application/octet-stream"},
      {"/html", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(dashboardContentType(path), type) << path;
}

TEST(DashboardRoutes, IfNoneMatchUsesTheWeakComparison) {
  const std::string etag = "\"abc\"";
  // The weak comparison ignores a W/ prefix, * matches any tag, and the header is a
  // comma-separated list that allows blanks around entries. Unquoted or half-quoted entries never
  // match.
  const std::pair<const char*, bool> cases[] = {
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"*", true},
      {"\"x\", \"abc\"", true},
      {"  \"x\" ,W/\"abc\" ", true},
      {"\"a,b\", \"abc\"", true},  // a comma inside a tag does not split it
      {"\"a,\"abc\"\"", false},
      {"", false},
      {"\"ab\"", false},
      {"\"abcd\"", false},
      {"abc", false},  // not quoted: not a tag
      {"\"abc", false},
      {"W/", false},
      {"\"x\", abc", false},
  };
  for (const auto& [given, matches] : cases) EXPECT_EQ(etagMatches(given, etag), matches) << given;
  // The W/ prefix may also be on the stored tag.
  EXPECT_TRUE(etagMatches("\"abc\"", "W/\"abc\""));
}

// Every file under web/ is compiled in as it is on disk, so that what the
// browser tests check is what the gateway serves.
TEST(DashboardRoutes, EmbedsEveryFileOfTheWebFolderUnchanged) {
  std::set<std::string> onDisk;
  // Paths are made relative with forward slashes, and directories are skipped. Only the first
  // character of the whole relative path is checked for a dot, so a dot-file inside a subfolder
  // still counts.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kWeb)) {
    const std::string relative = std::filesystem::relative(entry.path(), kWeb).generic_string();
    if (entry.is_regular_file() && relative.front() != '.') onDisk.insert("/" + relative);
  }
  ASSERT_TRUE(onDisk.count("/index.html"));

  std::set<std::string> embedded;
  std::set<std::string_view> etags;
  for (const EmbeddedFile& file : dashboardFiles()) {
    SCOPED_TRACE(std::string(file.path));
    embedded.insert(std::string(file.path));
    // substr(1) drops the leading slash to find the file on disk, and the bytes must match
    // exactly.
    EXPECT_EQ(file.bytes, readFile(kWeb / std::string(file.path.substr(1))));
    // Every embedded file needs a known type, so a file with a new extension also needs a
    // content-type entry.
    EXPECT_NE(dashboardContentType(file.path), "application/octet-stream");
    // Each ETag is a quoted run of 32 lowercase hex digits, and the size check below requires all
    // tags to differ.
    EXPECT_TRUE(std::regex_match(std::string(file.etag), std::regex("\"[0-9a-f]{32}\"")));
    etags.insert(file.etag);
  }
  EXPECT_EQ(embedded, onDisk);
  EXPECT_EQ(etags.size(), embedded.size());
}

// The Content-Security-Policy allows no inline code and nothing from another
// origin: every script, style and module the page loads must be one of its
// own files.
TEST(DashboardRoutes, PageLoadsOnlyItsOwnFilesAndNoInlineCode) {
  std::set<std::string> served;
  for (const EmbeddedFile& file : dashboardFiles()) served.insert(std::string(file.path.substr(1)));
  // Captures the target of a src or href attribute, a static import from './', or a dynamic
  // import('./'). src and href values are compared exactly as written, so they must name a file as
  // served, without ./ or a leading slash.
  const std::regex reference(R"re((?:src|href)="([^"]*)"|from '\./([^']*)'|import\('\./([^']*)'\))re");
  for (const EmbeddedFile& file : dashboardFiles()) {
    const std::string text(file.bytes);
    SCOPED_TRACE(std::string(file.path));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
      EXPECT_TRUE(served.count(target)) << "refers to " << target << ", which is not a file of web/";
    }
    // Only .html files get the inline checks: a script tag without src, any style tag, or a style
    // or on-handler attribute after whitespace.
    if (file.path.size() > 5 && file.path.substr(file.path.size() - 5) == ".html") {
      EXPECT_FALSE(std::regex_search(text, std::regex(R"(<script(?![^>]*\bsrc=)[^>]*>)"))) << "inline script";
      EXPECT_FALSE(std::regex_search(text, std::regex(R"(<style\b)"))) << "inline style";
      EXPECT_FALSE(std::regex_search(text, std::regex(R"(\s(style|on[a-z]+)=)"))) << "inline attribute";
    }
    // Every file, scripts included, fails on any occurrence of innerHTML, even inside a comment,
    // because this is a plain text search.
    EXPECT_EQ(text.find("innerHTML"), std::string::npos) << "markup from data";
  }
}

// Two small files with made-up tags, so the server tests do not depend on the real web folder.
const std::vector<EmbeddedFile> kFixture = {
    {"/index.html", "<!doctype html><title>t</title>", "\"etag-index\""},
    {"/app.js", "console.log(1);", "\"etag-app\""},
};

class DashboardRoutesServer : public ::testing::Test {
 protected:
  // Port 0 lets the server pick a free port, which port() reads back. The token makes Protected
  // routes demand it, and /metrics is such a route, used to show that dashboard files are served
  // without it.
  void SetUp() override {
    OperatorServerSettings settings;
    settings.port = 0;
    settings.token = "s3cret";
    m_server = OperatorServer::create(settings);
    addDashboardRoutes(*m_server, kFixture);
    m_server->addRoute("GET", "/metrics", RouteAccess::Protected,
                       [](const OperatorRequest&, const std::shared_ptr<OperatorResponder>& responder) {
                         responder->respond(OperatorAnswer::json(200, "{}"));
                       });
    ASSERT_TRUE(m_server->start());
  }
  void TearDown() override { m_server->stop(); }

  // Each request opens a new connection. Every extra header must end with CRLF, and the final CRLF
  // closes the header block.
  Response get(const std::string& target, const std::string& headers = "") {
    RawHttpClient client(m_server->port());
    client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    return parseResponse(client.readResponse());
  }

  std::shared_ptr<OperatorServer> m_server;
};

TEST_F(DashboardRoutesServer, ServesTheFilesWithoutTheTokenAndWithTheirHeaders) {
  struct Case {
    const char* target;
    const char* body;
    const char* type;
    const char* etag;
  };
  // / serves index.html, and a query string is ignored when choosing the file.
  const Case cases[] = {
      {"/", "<!doctype html><title>t</title>", "text/html; charset=utf-8", "\"etag-index\""},
      {"/index.html", "<!doctype html><title>t</title>", "text/html; charset=utf-8", "\"etag-index\""},
      {"/app.js?v=2", "console.log(1);", "text/javascript; charset=utf-8", "\"etag-app\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Response response = get(c.target);
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), c.body);
    EXPECT_EQ(header(response, "Content-Type"), c.type);
    EXPECT_EQ(header(response, "ETag"), c.etag);
    EXPECT_EQ(header(response, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(response, "Content-Security-Policy"), kDashboardContentSecurityPolicy);
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(response, "Referrer-Policy"), "no-referrer");
  }
  // The data behind the page still wants the token.
  EXPECT_EQ(get("/metrics").result_int(), 401);
}

TEST_F(DashboardRoutesServer, RevalidationWithTheCurrentTagGets304WithoutABody) {
  // The current tag is the second of two listed, so matching inside a list is exercised. The 304
  // still carries ETag and Cache-Control.
  const Response unchanged = get("/app.js", "If-None-Match: \"older\", \"etag-app\"\r\n");
  EXPECT_EQ(unchanged.result_int(), 304);
  EXPECT_EQ(unchanged.body(), "");
  EXPECT_EQ(header(unchanged, "ETag"), "\"etag-app\"");
  EXPECT_EQ(header(unchanged, "Cache-Control"), "no-cache");

  const Response changed = get("/app.js", "If-None-Match: \"etag-index\"\r\n");
  EXPECT_EQ(changed.result_int(), 200);
  EXPECT_EQ(changed.body(), "console.log(1);");
}

TEST_F(DashboardRoutesServer, OtherPathsAndMethodsAreNotServed) {
  EXPECT_EQ(get("/missing.js").result_int(), 404);
  // A trailing slash after a file name does not reach that file.
  EXPECT_EQ(get("/app.js/").result_int(), 404);
  RawHttpClient client(m_server->port());
  // Content-Length 0 makes the POST a complete request with an empty body.
  client.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  const Response posted = parseResponse(client.readResponse());
  EXPECT_EQ(posted.result_int(), 405);
  // The 405 answer names GET as the only allowed method.
  EXPECT_EQ(header(posted, "Allow"), "GET");
}

}  // namespace
}  // namespace Veko::Gateway
