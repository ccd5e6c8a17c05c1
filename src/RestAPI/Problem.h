#pragma once
// Error answers of the operator listener as RFC 9457 problem details
// (application/problem+json).
//
// The type defaults to "about:blank", whose title is by definition the
// status's reason phrase: clients branch on the status and, where it says
// more, on extra members (the order API adds error_id and error_msg).

#include <cstdint>
#include <string>
#include <string_view>

namespace Veko::Gateway {

inline constexpr std::string_view kProblemContentType = "application/problem+json";

class Problem {
 public:
  // `detail` says what went wrong with this request, for a person.
  Problem(unsigned status, std::string detail);

  unsigned status() const { return m_status; }

  // A problem type of our own (a stable URI) with its own short title.
  Problem& type(std::string uri, std::string title);
  // Extra members, written after the standard ones in the order added.
  Problem& with(std::string_view name, std::string_view text);
  Problem& with(std::string_view name, std::int64_t value);

  std::string json() const;

 private:
  unsigned m_status;
  std::string m_type = "about:blank";
  std::string m_title;
  std::string m_detail;
  std::string m_extra;  // the extra members as JSON text, each behind a comma
};

// The reason phrase of an HTTP status ("Not Found"); "Unknown" for a code
// without one.
std::string_view statusReason(unsigned status);

}  // namespace Veko::Gateway
