/*
 * Holds the route table. find scans every route in the order it was added. It keeps the first
 * route whose method and path both match, along with its parameters. From all routes whose path
 * matches it collects the distinct methods for an Allow header, and it sets pathKnown so a 405 can
 * be told apart from a 404.
 */
#include "RestAPI/OperatorRoutes.h"

#include "RestAPI/RequestTarget.h"

namespace Veko::Gateway {

namespace {

// Requiring more than two characters makes "{}" a literal segment rather than a parameter without
// a name.
bool isParameter(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

void OperatorRoutes::add(std::string method, std::string_view pattern, RouteAccess access, OperatorHandler handler) {
  m_routes.push_back(Route{std::move(method), splitPath(pattern), access, std::move(handler)});
}

// Checking every segment before filling in parameters means a route that fails late leaves nothing
// behind in the output vector.
bool OperatorRoutes::matches(const Route& route, const std::vector<std::string>& segments,
                             std::vector<std::pair<std::string, std::string>>* parameters) {
  if (route.pattern.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& expected = route.pattern[i];
    if (isParameter(expected)) {
      if (segments[i].empty()) return false;
    } else if (expected != segments[i]) {
      return false;
    }
  }
  if (parameters != nullptr) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string& expected = route.pattern[i];
      if (isParameter(expected)) parameters->emplace_back(expected.substr(1, expected.size() - 2), segments[i]);
    }
  }
  return true;
}

OperatorRoutes::Match OperatorRoutes::find(std::string_view method, const std::vector<std::string>& segments) const {
  Match match;
  std::vector<const std::string*> methods;
  for (const Route& route : m_routes) {
    if (!matches(route, segments, nullptr)) continue;
    match.pathKnown = true;
    // Only the first route with the same method is used, but later ones still add to allow. For
    // example, with GET and POST on /orders/{id}, a DELETE gives route null, pathKnown true and
    // allow "GET, POST".
    if (route.method == method && match.route == nullptr) {
      match.route = &route;
      matches(route, segments, &match.parameters);
    }
    bool listed = false;
    // Duplicates are found by comparing against the methods already listed, so two GET patterns
    // that match the same path name GET only once.
    for (const std::string* method : methods) listed = listed || *method == route.method;
    if (listed) continue;
    methods.push_back(&route.method);
    if (!match.allow.empty()) match.allow += ", ";
    match.allow += route.method;
  }
  return match;
}

}  // namespace Veko::Gateway
