#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/Counter.h"
#include "common/Gauge.h"
#include "common/Histogram.h"

namespace Veko::Base::Common {

enum class MetricType { Counter, Gauge, Histogram };

// A sample value read at scrape time, on the scraping thread, with no lock of
// the registry held; it must be safe to call from any thread and stay valid
// as long as the registry renders. std::nullopt (or an exception) leaves
// the sample out: a value that could not be read is not shown as 0.
using MetricCallback = std::function<std::optional<double>()>;

// One metric name with its HELP, TYPE and label names, and one child per set
// of label values. Obtained from a MetricsRegistry, which owns it.
class MetricFamilyBase {
 public:
  virtual ~MetricFamilyBase() = default;
  MetricFamilyBase(const MetricFamilyBase&) = delete;
  MetricFamilyBase& operator=(const MetricFamilyBase&) = delete;

  const std::string& name() const noexcept { return m_name; }
  const std::string& help() const noexcept { return m_help; }
  MetricType type() const noexcept { return m_type; }
  const std::vector<std::string>& labelNames() const noexcept { return m_labelNames; }

  // Appends "# HELP", "# TYPE" and the samples; nothing at all when there
  // is no sample, as a family whose children are not created yet.
  void render(std::string& out) const;

 protected:
  MetricFamilyBase(std::string name, std::string help, MetricType type, std::vector<std::string> labelNames);
  virtual void appendSamples(std::string& out) const = 0;
  // One line: name + suffix, the labels (plus `le` when given), the value.
  void appendSampleLine(std::string& out, const char* suffix, const std::vector<std::string>& labelValues,
                        const std::string* le, double value) const;
  void appendSampleLine(std::string& out, const char* suffix, const std::vector<std::string>& labelValues,
                        const std::string* le, std::uint64_t value) const;

 private:
  void appendSeriesName(std::string& out, const char* suffix, const std::vector<std::string>& labelValues,
                        const std::string* le) const;

  const std::string m_name;
  const std::string m_help;
  const MetricType m_type;
  const std::vector<std::string> m_labelNames;
};

template <class Metric>
class MetricFamily final : public MetricFamilyBase {
 public:
  // Label sets a family keeps at most. Label values must come from small
  // fixed sets; past this bound a new set gets a child that is counted
  // nowhere (and one WARN), so a value taken from client input cannot make
  // the registry grow without bound.
  static constexpr std::size_t kMaxChildren = 1000;

  // The child for `labelValues` (one per label name, in the same order),
  // created on first use under the family's lock. Keep the reference: it
  // stays valid for the registry's lifetime and touching it takes no lock.
  // Throws std::invalid_argument when the number of values is wrong or the
  // set was given a callback: both are mistakes of the calling code.
  Metric& withLabels(const std::vector<std::string>& labelValues);

  // A child whose value is read by `read` at scrape time (counters and
  // gauges only). Throws std::invalid_argument as withLabels does, and
  // when the set already has a child.
  template <class M = Metric, class = std::enable_if_t<!std::is_same_v<M, Histogram>>>
  void addCallback(const std::vector<std::string>& labelValues, MetricCallback read) {
    addCallbackChild(labelValues, std::move(read));
  }

 private:
  friend class MetricsRegistry;
  struct Child {
    std::unique_ptr<Metric> metric;  // null for a callback child
    MetricCallback read;
  };

  MetricFamily(std::string name, std::string help, std::vector<std::string> labelNames,
               std::function<std::unique_ptr<Metric>()> make);
  void addCallbackChild(const std::vector<std::string>& labelValues, MetricCallback read);
  // Null when the set may not be added: the caller has the lock.
  Child* findOrAddLocked(const std::vector<std::string>& labelValues);
  void appendSamples(std::string& out) const override;
  void appendMetric(std::string& out, const std::vector<std::string>& labelValues, const Metric& metric) const;

  const std::function<std::unique_ptr<Metric>()> m_make;
  mutable std::mutex m_mutex;
  std::map<std::vector<std::string>, Child> m_children;  // never erased: references stay valid
  std::unique_ptr<Metric> m_overflow;                    // the child past kMaxChildren, never rendered
};

using CounterFamily = MetricFamily<Counter>;
using GaugeFamily = MetricFamily<Gauge>;
using HistogramFamily = MetricFamily<Histogram>;

extern template class MetricFamily<Counter>;
extern template class MetricFamily<Gauge>;
extern template class MetricFamily<Histogram>;

}  // namespace Veko::Base::Common
