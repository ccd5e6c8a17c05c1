#pragma once
// The dashboard page on the operator listener: the files under web/,
// compiled in at build time (cmake/EmbedFiles.cmake), served as they are.
//
// Every file is public: the page must load before the user has entered a
// token, and holds nothing secret (what it shows comes from the protected
// routes). Answers carry the file's content type, "Cache-Control: no-cache"
// with a strong ETag of the file's content (a page that must not run stale
// against a newer gateway revalidates every time, and mostly gets a 304),
// and a Content-Security-Policy that lets the page load and connect to its
// own origin only, with no inline code.

#include "RestAPI/OperatorResponder.h"

#include <string_view>
#include <vector>

namespace Veko::Gateway {

class OperatorServer;

struct EmbeddedFile {
  std::string_view path;   // "/app.js": the URL path it is served at
  std::string_view bytes;  // static storage
  std::string_view etag;   // quoted, as the ETag header carries it
};

// The files of web/, in path order. Defined by the generated source.
const std::vector<EmbeddedFile>& dashboardFiles();

inline constexpr std::string_view kDashboardContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A GET route per file, and "/" for "/index.html". Before the server starts;
// `files` must outlive it.
void addDashboardRoutes(OperatorServer& server, const std::vector<EmbeddedFile>& files = dashboardFiles());

// The answer to a GET of `file`: 200 with the bytes, or 304 without them
// when `ifNoneMatch` (the request's If-None-Match, "" when absent) names
// its ETag.
OperatorAnswer dashboardAnswer(const EmbeddedFile& file, std::string_view ifNoneMatch);

// The Content-Type for a path, by its extension; application/octet-stream
// for one outside the table.
std::string_view dashboardContentType(std::string_view path);

// Whether an If-None-Match value ("*", or a list of entity tags, weak ones
// included) matches `etag` by the weak comparison the header calls for.
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace Veko::Gateway
