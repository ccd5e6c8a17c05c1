/*
 * Registers metric families by name after checking the name, the label names and, for histograms,
 * the bucket bounds, and refuses a family whose sample names clash with another's. Registering a
 * name again returns the existing family only when type, help, labels and bounds all match. The
 * unlabelled helpers create a family with no label names and then its single child or callback.
 * render copies the family pointers under the registry mutex and renders each one with it
 * released.
 */
#include "common/MetricsRegistry.h"

#include <stdexcept>

#include "common/PrometheusText.h"

namespace Veko::Base::Common {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first so compare never starts before the text; "x_total" ends in "_total",
  // "total" does not.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> sampleNamesOf(const std::string& name, MetricType type) {
  if (type != MetricType::Histogram) return {name};
  // A histogram "x" writes lines named x_bucket, x_sum and x_count, never plain "x".
  return {name + "_bucket", name + "_sum", name + "_count"};
}

void checkNames(const std::string& name, MetricType type, const std::vector<std::string>& labelNames) {
  const auto refuse = [&](const std::string& why) { throw std::invalid_argument("metric " + name + ": " + why); };
  if (!isValidMetricName(name)) refuse("not a valid metric name");
  // Refuses both directions: a counter "requests" and a gauge "requests_total".
  if ((type == MetricType::Counter) != endsWith(name, "_total")) {
    refuse("a counter's name ends in _total, and only a counter's");
  }
  std::set<std::string> seen;
  for (const std::string& label : labelNames) {
    if (!isValidLabelName(label)) refuse("label name \"" + label + "\" is not valid");
    // Reserved because appendSeriesName adds `le` to every bucket line.
    if (type == MetricType::Histogram && label == "le") refuse("a histogram cannot have a label named le");
    // insert reports false when the name is already in the set.
    if (!seen.insert(label).second) refuse("label " + label + " given twice");
  }
}

}  // namespace

MetricFamilyBase& MetricsRegistry::registerFamily(const std::string& name, const std::string& help, MetricType type,
                                                  std::vector<std::string> labelNames, std::vector<double> bounds) {
  // All checks run before locking, and each failing one throws before anything is stored.
  checkNames(name, type, labelNames);
  // Only histograms are checked; counters and gauges pass {}. An empty list is valid and gives a
  // histogram with only the "+Inf" bucket.
  if (type == MetricType::Histogram && !Histogram::validBounds(bounds)) {
    throw std::invalid_argument("metric " + name + ": bucket bounds must be finite and strictly increasing");
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_families.find(name);
  if (found != m_families.end()) {
    const MetricFamilyBase& family = *found->second.family;
    if (family.type() != type || family.help() != help || family.labelNames() != labelNames ||
        found->second.bounds != bounds) {
      throw std::invalid_argument("metric " + name + " is already registered differently");
    }
    // Returns the same family; the type check above makes the callers' static_cast match the
    // object.
    return *found->second.family;
  }
  // Also refused: a histogram "x" after a gauge "x_count", and the reverse;
  // a parser would take one's lines for the other's.
  const std::vector<std::string> sampleNames = sampleNamesOf(name, type);
  for (const std::string& sample : sampleNames) {
    // A gauge "x_count" registered first puts "x_count" into m_sampleNames, so a later histogram
    // "x" finds it; the reverse order finds "x_count" among the histogram's reserved samples.
    if (m_sampleNames.count(sample) != 0 || m_families.count(sample) != 0) {
      throw std::invalid_argument("metric " + name + ": its samples clash with another metric's");
    }
  }
  std::shared_ptr<MetricFamilyBase> family;
  switch (type) {
    case MetricType::Counter:
      family.reset(new CounterFamily(name, help, std::move(labelNames), [] { return std::make_unique<Counter>(); }));
      break;
    case MetricType::Gauge:
      family.reset(new GaugeFamily(name, help, std::move(labelNames), [] { return std::make_unique<Gauge>(); }));
      break;
    case MetricType::Histogram: {
      // One shared copy of the bounds is used by every child of the family; the entry keeps its
      // own copy for later comparison.
      auto shared = std::make_shared<const std::vector<double>>(bounds);
      family.reset(new HistogramFamily(name, help, std::move(labelNames),
                                       [shared] { return std::make_unique<Histogram>(shared); }));
      break;
    }
  }
  // Names are reserved only after the family was built, so a throwing constructor leaves nothing
  // behind.
  m_sampleNames.insert(sampleNames.begin(), sampleNames.end());
  m_families.emplace(name, Entry{family, std::move(bounds)});
  return *family;
}

CounterFamily& MetricsRegistry::counterFamily(const std::string& name, const std::string& help,
                                              std::vector<std::string> labelNames) {
  return static_cast<CounterFamily&>(registerFamily(name, help, MetricType::Counter, std::move(labelNames), {}));
}

GaugeFamily& MetricsRegistry::gaugeFamily(const std::string& name, const std::string& help,
                                          std::vector<std::string> labelNames) {
  return static_cast<GaugeFamily&>(registerFamily(name, help, MetricType::Gauge, std::move(labelNames), {}));
}

HistogramFamily& MetricsRegistry::histogramFamily(const std::string& name, const std::string& help,
                                                  std::vector<std::string> labelNames, std::vector<double> bounds) {
  return static_cast<HistogramFamily&>(
      registerFamily(name, help, MetricType::Histogram, std::move(labelNames), std::move(bounds)));
}

Counter& MetricsRegistry::counter(const std::string& name, const std::string& help) {
  // The empty label list gives one child with key {}, rendered without braces.
  return counterFamily(name, help, {}).withLabels({});
}

Gauge& MetricsRegistry::gauge(const std::string& name, const std::string& help) {
  return gaugeFamily(name, help, {}).withLabels({});
}

Histogram& MetricsRegistry::histogram(const std::string& name, const std::string& help, std::vector<double> bounds) {
  return histogramFamily(name, help, {}, std::move(bounds)).withLabels({});
}

void MetricsRegistry::counterCallback(const std::string& name, const std::string& help, MetricCallback read) {
  // A second call with the same name throws, because the {} child already has a callback.
  counterFamily(name, help, {}).addCallback({}, std::move(read));
}

void MetricsRegistry::gaugeCallback(const std::string& name, const std::string& help, MetricCallback read) {
  gaugeFamily(name, help, {}).addCallback({}, std::move(read));
}

std::string MetricsRegistry::render() const {
  std::vector<std::shared_ptr<MetricFamilyBase>> families;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    families.reserve(m_families.size());
    // The shared_ptr copies keep families alive, and rendering with the mutex released lets
    // callbacks take locks under which their owners register families.
    for (const auto& [name, entry] : m_families) families.push_back(entry.family);
  }
  std::string out;
  for (const auto& family : families) family->render(out);
  return out;
}

}  // namespace Veko::Base::Common
