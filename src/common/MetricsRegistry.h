#pragma once
// The metrics of a process and their Prometheus text exposition (0.0.4).
//
// Registration happens at start-up or on first use and takes the registry's
// lock; what it returns stays valid for the registry's lifetime, and
// updating it takes no lock. render() runs on the scraping thread.
//
//   MetricsRegistry registry;
//   auto& requests = registry.counterFamily("gateway_http_requests_total", "HTTP requests answered.",
//                                           {"endpoint", "result"});
//   Counter& insertOk = requests.withLabels({"/order/insert", "ok"});  // once
//   insertOk.inc();                                                  // per request
//   registry.gaugeCallback("gateway_ready", "1 when ...", [&service] { return service.ready() ? 1.0 : 0.0; });

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/MetricFamily.h"

namespace Veko::Base::Common {

class MetricsRegistry {
 public:
  MetricsRegistry() = default;
  MetricsRegistry(const MetricsRegistry&) = delete;
  MetricsRegistry& operator=(const MetricsRegistry&) = delete;

  // Registering a name again with the same kind, help, label names (and
  // bounds) returns the family registered first, so that units can each look
  // up what they share. Anything else is a mistake of the calling code and
  // throws std::invalid_argument: a name that is not a metric name, a
  // counter whose name does not end in "_total" or another kind whose name
  // does, a label name that is not valid, repeated or, on a histogram, "le",
  // bounds that are not finite and strictly increasing, a name already taken
  // or whose samples ("_bucket", "_sum", "_count") would clash with another
  // family's.
  CounterFamily& counterFamily(const std::string& name, const std::string& help,
                               std::vector<std::string> labelNames);
  GaugeFamily& gaugeFamily(const std::string& name, const std::string& help, std::vector<std::string> labelNames);
  HistogramFamily& histogramFamily(const std::string& name, const std::string& help,
                                   std::vector<std::string> labelNames, std::vector<double> bounds);

  // The same for a family without labels, and its one child.
  Counter& counter(const std::string& name, const std::string& help);
  Gauge& gauge(const std::string& name, const std::string& help);
  Histogram& histogram(const std::string& name, const std::string& help, std::vector<double> bounds);
  void counterCallback(const std::string& name, const std::string& help, MetricCallback read);
  void gaugeCallback(const std::string& name, const std::string& help, MetricCallback read);

  // The exposition text of every family in name order, children in order of
  // their label values. Served with kPrometheusContentType.
  std::string render() const;

 private:
  struct Entry {
    std::shared_ptr<MetricFamilyBase> family;
    std::vector<double> bounds;
  };
  MetricFamilyBase& registerFamily(const std::string& name, const std::string& help, MetricType type,
                                   std::vector<std::string> labelNames, std::vector<double> bounds);

  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_families;
  std::set<std::string> m_sampleNames;  // every series name the families write
};

}  // namespace Veko::Base::Common
