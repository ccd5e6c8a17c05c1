#pragma once

#include <string>

#include "common/MetricsRegistry.h"

namespace Veko::Base::Common {

// Registers the process metrics under the names the Prometheus client
// libraries use, read from `procRoot` (normally /proc) at scrape time:
//   process_cpu_seconds_total       user + system CPU time
//   process_resident_memory_bytes   resident set size
//   process_virtual_memory_bytes    virtual memory size
//   process_open_fds                entries of self/fd
//   process_max_fds                 soft limit of open files ("+Inf" when unlimited)
//   process_start_time_seconds      boot time + start time since boot, Unix time
// A file that cannot be read or parsed leaves its samples out.
void registerProcessMetrics(MetricsRegistry& registry, const std::string& procRoot = "/proc");

}  // namespace Veko::Base::Common
