/*
 * Reads the RLIMIT_NOFILE soft and hard limits with getrlimit and lifts the soft limit to the hard
 * one with setrlimit. It reports the limit found, the limit in force and any errno in an
 * OpenFileLimitChange, and writes an unlimited value as the largest uint64_t so callers compare
 * plain integers.
 */
#include "common/OpenFileLimit.h"

#include "common/Log.h"
#include "common/LoggingSetup.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace Veko::Base::Common {

namespace {

std::uint64_t limitValue(rlim_t value) {
  return value == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
}

}  // namespace

OpenFileLimitChange raiseOpenFileLimit() {
  OpenFileLimitChange change;
  rlimit limit{};
  // A failed read returns at once with before, after and hard all zero and only error set.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    change.error = errno;
    return change;
  }
  change.before = limitValue(limit.rlim_cur);
  change.hard = limitValue(limit.rlim_max);
  change.after = change.before;
  // When soft already equals hard nothing is attempted, so error stays 0 and after equals before.
  if (limit.rlim_cur != limit.rlim_max) {
    // The kernel refuses more than fs.nr_open even under an unlimited hard
    // limit; the soft limit then stays where it was.
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      change.after = change.hard;
    } else {
      change.error = errno;
    }
  }
  // Before the logger exists nothing is written, and the returned struct alone carries the
  // outcome.
  if (isLoggingConfigured()) {
    if (change.error != 0) {
      LOG_INFO("", "open-file limit stays at %llu (hard limit %llu): %s",
               static_cast<unsigned long long>(change.after), static_cast<unsigned long long>(change.hard),
               std::strerror(change.error));
    } else {
      LOG_INFO("", "open-file limit %llu (was %llu)", static_cast<unsigned long long>(change.after),
               static_cast<unsigned long long>(change.before));
    }
  }
  return change;
}

std::uint64_t openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::numeric_limits<std::uint64_t>::max();
  return limitValue(limit.rlim_cur);
}

}  // namespace Veko::Base::Common
