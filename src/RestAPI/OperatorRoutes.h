#pragma once
// The operator listener's route table: a method and a path pattern whose
// segments are literal or "{name}" parameters, each route public or
// protected by the listener's token.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Veko::Gateway {

class OperatorRequest;
class OperatorResponder;

enum class RouteAccess {
  Public,     // no token needed: the health check and the page's files
  Protected,  // the listener's token, when it has one
};

// Called on one of the listener's threads once the whole request has been
// read. The request is valid during the call only; the responder answers
// once, at once or later, from any thread. The handler must not block: the
// listener has few threads.
using OperatorHandler =
    std::function<void(const OperatorRequest& request, const std::shared_ptr<OperatorResponder>& responder)>;

class OperatorRoutes {
 public:
  struct Route {
    std::string method;
    std::vector<std::string> pattern;  // segments, "{name}" for a parameter
    RouteAccess access;
    OperatorHandler handler;  // empty for the event stream, which the listener serves itself
  };

  struct Match {
    const Route* route = nullptr;  // none for the method asked
    bool pathKnown = false;        // some route has the path, for another method
    std::string allow;             // the path's methods, "GET, POST", for a 405
    std::vector<std::pair<std::string, std::string>> parameters;
  };

  // `method` in upper case ("GET"); `pattern` like "/orders/{id}".
  void add(std::string method, std::string_view pattern, RouteAccess access, OperatorHandler handler);
  // The first route added whose method and pattern match; a parameter
  // matches any non-empty segment.
  Match find(std::string_view method, const std::vector<std::string>& segments) const;

 private:
  static bool matches(const Route& route, const std::vector<std::string>& segments,
                      std::vector<std::pair<std::string, std::string>>* parameters);

  std::vector<Route> m_routes;
};

}  // namespace Veko::Gateway
