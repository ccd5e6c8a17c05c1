/*
 * Serves the embedded dashboard files on the operator listener. addDashboardRoutes registers one
 * public GET route per file, and dashboardAnswer picks the content type by extension, attaches
 * caching and security headers, and answers 304 without a body when If-None-Match names the file's
 * entity tag.
 */
#include "RestAPI/DashboardRoutes.h"

#include "RestAPI/OperatorRequest.h"
#include "RestAPI/OperatorServer.h"

#include <string>

namespace Veko::Gateway {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Texts say their charset: the page's files are UTF-8.
constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
};

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool isListSpace(char c) {
  return c == ' ' || c == '\t' || c == ',';
}

// The opaque tag of an entity tag, quotes included: "\"abc\"" of W/"abc".
std::string_view opaqueTag(std::string_view tag) {
  return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag;
}

}  // namespace

std::string_view dashboardContentType(std::string_view path) {
  // The first extension in table order that ends the path wins; a path with none is served as
  // octet-stream.
  for (const ContentType& entry : kContentTypes) {
    if (endsWith(path, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

bool etagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  const std::string_view wanted = opaqueTag(etag);
  std::size_t at = 0;
  for (;;) {
    while (at < ifNoneMatch.size() && isListSpace(ifNoneMatch[at])) ++at;
    if (at == ifNoneMatch.size()) return false;
    // A "*" item matches whatever the file's tag.
    if (ifNoneMatch[at] == '*') return true;
    const std::size_t start = at;
    if (ifNoneMatch.substr(at, 2) == "W/") at += 2;
    // An opaque tag may hold commas: it ends at its closing quote only.
    if (at >= ifNoneMatch.size() || ifNoneMatch[at] != '"') return false;
    const std::size_t close = ifNoneMatch.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    // Comparison is weak: W/ is dropped on both sides. With If-None-Match W/"a,b", "c" and etag
    // "c", the first item runs to the quote after b and differs, the comma and space are skipped,
    // and the second matches.
    if (opaqueTag(ifNoneMatch.substr(start, close + 1 - start)) == wanted) return true;
    at = close + 1;
  }
}

OperatorAnswer dashboardAnswer(const EmbeddedFile& file, std::string_view ifNoneMatch) {
  OperatorAnswer answer;
  answer.contentType = std::string(dashboardContentType(file.path));
  answer.headers = {
      {"ETag", std::string(file.etag)},
      {"Cache-Control", "no-cache"},
      {"Content-Security-Policy", std::string(kDashboardContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  // The headers set above go out with the 304 as well.
  if (etagMatches(ifNoneMatch, file.etag)) {
    answer.status = 304;
    return answer;
  }
  answer.status = 200;
  answer.body = std::string(file.bytes);
  return answer;
}

void addDashboardRoutes(OperatorServer& server, const std::vector<EmbeddedFile>& files) {
  for (const EmbeddedFile& file : files) {
    // The handler holds a reference into files, so that vector's elements must stay in place while
    // the server keeps the route.
    const auto handler = [&file](const OperatorRequest& request, const std::shared_ptr<OperatorResponder>& responder) {
      responder->respond(dashboardAnswer(file, request.header("If-None-Match")));
    };
    server.addRoute("GET", file.path, RouteAccess::Public, handler);
    // index.html is also served at the root path.
    if (file.path == "/index.html") server.addRoute("GET", "/", RouteAccess::Public, handler);
  }
}

}  // namespace Veko::Gateway
