/*
 * Checks Problem's JSON: type, title, status and detail come first, extras follow in the order
 * added, and the title is the status's reason phrase unless type() sets one.
 */
#include "RestAPI/Problem.h"

#include <gtest/gtest.h>

namespace Veko::Gateway {
namespace {

TEST(Problem, WritesTheStandardMembersWithTheReasonAsTitle) {
  EXPECT_EQ(Problem(404, "Nothing is served at /x.").json(),
            R"({"type":"about:blank","title":"Not Found","status":404,"detail":"Nothing is served at /x."})");
  // An empty detail leaves the detail member out.
  EXPECT_EQ(Problem(503, "").json(), R"({"type":"about:blank","title":"Service Unavailable","status":503})");
}

TEST(Problem, AddsATypeOfOursAndExtraMembers) {
  Problem problem(422, "Insufficient \"cash\"");
  problem.type("https://veko.invalid/problems/order-refused", "Order refused")
      .with("error_id", std::int64_t{20201})
      .with("error_msg", "\xD6\xD0");  // a GBK text from the front
  EXPECT_EQ(problem.status(), 422u);
  // Each of the two non-UTF-8 input bytes is expected as its own three-byte sequence, while the
  // escaped quote in the detail stays escaped.
  EXPECT_EQ(problem.json(),
            R"({"type":"https://veko.invalid/problems/order-refused","title":"Order refused","status":422,)"
            R"("detail":"Insufficient \"cash\"","error_id":20201,"error_msg":")"
            "\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace Veko::Gateway
