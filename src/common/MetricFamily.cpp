/*
 * Keeps the children of one metric family and writes them in Prometheus text form. Children live
 * in a map from label-value vectors to either an owned metric or a scrape-time callback, guarded
 * by the family mutex; withLabels and addCallbackChild both reach it through findOrAddLocked,
 * which checks the number of values and the child cap. render writes HELP and TYPE, then
 * appendSamples copies the entries under the lock and writes their lines with it released,
 * expanding histograms into bucket, sum and count lines.
 */
#include "common/MetricFamily.h"

#include <stdexcept>

#include "common/Log.h"
#include "common/PrometheusText.h"

namespace Veko::Base::Common {

namespace {

const char* typeName(MetricType type) {
  switch (type) {
    case MetricType::Counter: return "counter";
    case MetricType::Gauge: return "gauge";
    case MetricType::Histogram: return "histogram";
  }
  // Reached only for a value outside the three enumerators, such as an integer cast to MetricType.
  return "untyped";
}

template <class Metric>
constexpr MetricType metricTypeOf() {
  if constexpr (std::is_same_v<Metric, Counter>) return MetricType::Counter;
  if constexpr (std::is_same_v<Metric, Gauge>) return MetricType::Gauge;
  // Any Metric other than Counter and Gauge maps to Histogram; only those three are instantiated
  // below.
  return MetricType::Histogram;
}

}  // namespace

MetricFamilyBase::MetricFamilyBase(std::string name, std::string help, MetricType type,
                                   std::vector<std::string> labelNames)
    : m_name(std::move(name)), m_help(std::move(help)), m_type(type), m_labelNames(std::move(labelNames)) {}

void MetricFamilyBase::render(std::string& out) const {
  const std::size_t start = out.size();
  out += "# HELP ";
  out += m_name;
  out += ' ';
  appendEscapedHelp(out, m_help);
  out += "\n# TYPE ";
  out += m_name;
  out += ' ';
  out += typeName(m_type);
  out += '\n';
  const std::size_t samplesStart = out.size();
  appendSamples(out);
  // When no sample line was written, the output is cut back to `start`, removing this family's
  // HELP and TYPE too; a family whose children all are callbacks returning nothing thus leaves no
  // trace.
  if (out.size() == samplesStart) out.resize(start);
}

void MetricFamilyBase::appendSeriesName(std::string& out, const char* suffix,
                                        const std::vector<std::string>& labelValues, const std::string* le) const {
  out += m_name;
  out += suffix;
  // Without labels or `le` the line is the bare name; with label name method, value GET and le
  // "0.5" it becomes name_bucket{method="GET",le="0.5"}.
  if (labelValues.empty() && le == nullptr) return;
  out += '{';
  for (std::size_t i = 0; i < labelValues.size(); ++i) {
    if (i > 0) out += ',';
    // Indexing by i relies on labelValues having one entry per label name, which findOrAddLocked
    // checks for every stored key.
    out += m_labelNames[i];
    out += "=\"";
    appendEscapedLabelValue(out, labelValues[i]);
    out += '"';
  }
  if (le != nullptr) {
    if (!labelValues.empty()) out += ',';
    out += "le=\"";
    // `le` is written as given, since appendMetric builds it from a number or the literal "+Inf".
    out += *le;
    out += '"';
  }
  out += '}';
}

void MetricFamilyBase::appendSampleLine(std::string& out, const char* suffix,
                                        const std::vector<std::string>& labelValues, const std::string* le,
                                        double value) const {
  appendSeriesName(out, suffix, labelValues, le);
  out += ' ';
  appendPrometheusNumber(out, value);
  out += '\n';
}

// The integer overload writes bucket counts and _count without passing through double.
void MetricFamilyBase::appendSampleLine(std::string& out, const char* suffix,
                                        const std::vector<std::string>& labelValues, const std::string* le,
                                        std::uint64_t value) const {
  appendSeriesName(out, suffix, labelValues, le);
  out += ' ';
  appendPrometheusNumber(out, value);
  out += '\n';
}

template <class Metric>
MetricFamily<Metric>::MetricFamily(std::string name, std::string help, std::vector<std::string> labelNames,
                                   std::function<std::unique_ptr<Metric>()> make)
    : MetricFamilyBase(std::move(name), std::move(help), metricTypeOf<Metric>(), std::move(labelNames)),
      m_make(std::move(make)) {}

template <class Metric>
typename MetricFamily<Metric>::Child* MetricFamily<Metric>::findOrAddLocked(
    const std::vector<std::string>& labelValues) {
  // Checked before the lookup, so a key of the wrong length is never stored.
  if (labelValues.size() != labelNames().size()) {
    throw std::invalid_argument("metric " + name() + " takes " + std::to_string(labelNames().size()) +
                                " label values, not " + std::to_string(labelValues.size()));
  }
  const auto found = m_children.find(labelValues);
  if (found != m_children.end()) return &found->second;
  // With 1000 children present, a 1001st new set is refused; the overflow metric is made and the
  // WARN logged only once, and later new sets just get null again.
  if (m_children.size() >= kMaxChildren) {
    if (!m_overflow) {
      m_overflow = m_make();
      LOG_WARN("", "metric %s reached %zu label sets; further ones are not counted", name().c_str(),
               kMaxChildren);
    }
    return nullptr;
  }
  // operator[] inserts an empty Child, with neither metric nor callback, for the caller to fill.
  return &m_children[labelValues];
}

template <class Metric>
Metric& MetricFamily<Metric>::withLabels(const std::vector<std::string>& labelValues) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Child* child = findOrAddLocked(labelValues);
  // Every refused label set shares this one metric, which appendSamples never renders.
  if (child == nullptr) return *m_overflow;
  // A set read by a callback cannot also hand out a metric of its own.
  if (child->read) throw std::invalid_argument("metric " + name() + ": these labels are read by a callback");
  // The child is already in the map here; if m_make throws it stays empty, appendSamples skips it,
  // and the next withLabels tries again.
  if (!child->metric) child->metric = m_make();
  return *child->metric;
}

template <class Metric>
void MetricFamily<Metric>::addCallbackChild(const std::vector<std::string>& labelValues, MetricCallback read) {
  // Checked before locking, so an empty callback never creates a child.
  if (!read) throw std::invalid_argument("metric " + name() + ": empty callback");
  std::lock_guard<std::mutex> lock(m_mutex);
  Child* child = findOrAddLocked(labelValues);
  // Past the cap the callback is dropped; only the single WARN reports it.
  if (child == nullptr) return;
  if (child->read || child->metric) {
    throw std::invalid_argument("metric " + name() + ": these labels already have a value or a callback");
  }
  child->read = std::move(read);
}

template <class Metric>
void MetricFamily<Metric>::appendSamples(std::string& out) const {
  // Callbacks may take locks of their own (a cache's mutex, say), and their
  // owners may be creating children of this family under those locks: copy
  // the children out and call with the family unlocked. Keys and metrics
  // are never erased, so the pointers outlive the lock.
  struct Entry {
    const std::vector<std::string>* labelValues;
    const Metric* metric;
    // Held by value so it can be called after the lock is released.
    MetricCallback read;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    entries.reserve(m_children.size());
    for (const auto& [labelValues, child] : m_children) {
      // Empty only when creating its metric failed.
      if (child.metric || child.read) entries.push_back({&labelValues, child.metric.get(), child.read});
    }
  }
  for (const Entry& entry : entries) {
    if (entry.metric != nullptr) {
      appendMetric(out, *entry.labelValues, *entry.metric);
      continue;
    }
    std::optional<double> value;
    try {
      // A thrown exception and nullopt end alike: the sample is left out.
      value = entry.read();
    } catch (...) {
      value.reset();
    }
    // A callback child gives one line without suffix, always written as a double.
    if (value) appendSampleLine(out, "", *entry.labelValues, nullptr, *value);
  }
}

template <class Metric>
void MetricFamily<Metric>::appendMetric(std::string& out, const std::vector<std::string>& labelValues,
                                        const Metric& metric) const {
  if constexpr (std::is_same_v<Metric, Histogram>) {
    const Histogram::Snapshot snapshot = metric.snapshot();
    const std::vector<double>& bounds = metric.bounds();
    std::string le;
    // Runs bounds.size() + 1 times; bounds {0.1, 1} give lines le="0.1", le="1" and le="+Inf",
    // matching the length of snapshot.cumulative.
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
      le.clear();
      if (i < bounds.size()) {
        appendPrometheusNumber(le, bounds[i]);
      } else {
        le = "+Inf";
      }
      appendSampleLine(out, "_bucket", labelValues, &le, snapshot.cumulative[i]);
    }
    // Sum and count come from the same snapshot, but the sum is a separate atomic read.
    appendSampleLine(out, "_sum", labelValues, nullptr, snapshot.sum);
    appendSampleLine(out, "_count", labelValues, nullptr, snapshot.count);
  } else {
    appendSampleLine(out, "", labelValues, nullptr, metric.value());
  }
}

// The member templates are defined in this file, so these three instantiations are what the extern
// template declarations link against.
template class MetricFamily<Counter>;
template class MetricFamily<Gauge>;
template class MetricFamily<Histogram>;

}  // namespace Veko::Base::Common
