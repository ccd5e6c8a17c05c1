// Subscribers of the operator listener's event stream for the fan-out
// benchmark (bench/events/run.sh): N over WebSocket and M over Server-Sent
// Events, all read by one epoll thread so that the readers cost the machine
// little beside the gateway under test.
//
//   event_fanout_subscribers --port P [--host 127.0.0.1] [--ws 25] [--sse 25]
//                            [--since N] [--token T]
//
// Prints "connected" once every subscriber has its 101 or 200 answer, then
// takes commands on standard input, one a line:
//   phase NAME   events stamped from now on are measured under NAME
//                ("idle": not measured)
//   finish SEQ   waits (at most 20 s) until every open subscriber has
//                received event SEQ, prints the report as one JSON line and
//                exits
// End of input exits at once.
//
// Delivery latency of an event: the time its bytes came out of read()
// (CLOCK_REALTIME, microseconds) less its "time" member, which the gateway
// stamps when it publishes the event, in milliseconds (truncated). The
// figure is therefore an upper bound that lies 0 to 1 ms above the true
// one; both clocks are the same machine's.
//
// Loss: each subscriber must see seq since+1, since+2, ... with no gap and
// no repeat; a snapshot (when the resume point was no longer kept) restarts
// the count after its seq and is reported.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The realtime clock is used because the latency is its reading less the gateway's wall-clock
// stamp.
std::int64_t wallMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// ---- latency histogram: 10 us buckets up to 2 s, the rest in one ----------------

class Histogram {
 public:
  // 200000 buckets of 10 us cover 2 s; m_counts has one slot more, and that slot collects every
  // sample of 2 s or more.
  static constexpr std::int64_t kBucketMicros = 10;
  static constexpr std::size_t kBuckets = 200000;

  Histogram() : m_counts(kBuckets + 1, 0) {}

  void add(std::int64_t micros) {
    // Negative delays are counted apart and recorded as 0, so they land in the first bucket.
    if (micros < 0) {
      ++m_negative;
      micros = 0;
    }
    const auto bucket = static_cast<std::size_t>(micros / kBucketMicros);
    ++m_counts[std::min(bucket, kBuckets)];
    ++m_total;
    // The exact maximum is kept because the overflow bucket has no upper edge and reports it
    // instead.
    m_max = std::max(m_max, micros);
  }

  void merge(const Histogram& other) {
    for (std::size_t i = 0; i < m_counts.size(); ++i) m_counts[i] += other.m_counts[i];
    m_total += other.m_total;
    m_negative += other.m_negative;
    m_max = std::max(m_max, other.m_max);
  }

  // The upper edge of the bucket holding the fraction `q` of the samples.
  std::int64_t percentile(double q) const {
    if (m_total == 0) return 0;
    // The rank is 1-based: with 1000 samples and q 0.99, rank = floor(0.99 * 999) + 1 = 990, and a
    // hit in bucket 3 returns 40 us.
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(m_total - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
      seen += m_counts[i];
      if (seen >= rank) return i == kBuckets ? m_max : static_cast<std::int64_t>(i + 1) * kBucketMicros;
    }
    return m_max;
  }

  std::string json() const {
    char text[256];
    // 256 bytes is enough for the six keys and six numbers of at most 20 digits each.
    std::snprintf(text, sizeof text,
                  "{\"events\":%llu,\"p50_us\":%lld,\"p99_us\":%lld,\"p999_us\":%lld,\"max_us\":%lld,\"negative\":%llu}",
                  static_cast<unsigned long long>(m_total), static_cast<long long>(percentile(0.50)),
                  static_cast<long long>(percentile(0.99)), static_cast<long long>(percentile(0.999)),
                  static_cast<long long>(m_max), static_cast<unsigned long long>(m_negative));
    return text;
  }

 private:
  std::vector<std::uint64_t> m_counts;
  std::uint64_t m_total = 0;
  std::uint64_t m_negative = 0;
  std::int64_t m_max = 0;
};

enum class Kind { WebSocket, Sse };

struct Phase {
  std::string name;
  // phases is appended in time order; phaseOf relies on that order when it searches from the end.
  std::int64_t fromMicros;  // event time at which it begins
  // onEvent maps WebSocket to index 0 and SSE to index 1.
  std::array<Histogram, 2> byKind;  // WebSocket, SSE
};

// ---- the JSON head of an event: {"seq":N,"type":"T","time":"...Z",... ----------

struct EventHead {
  std::uint64_t seq = 0;
  // The type is a view into the JSON it was parsed from and is valid only while that buffer lives.
  std::string_view type;
  std::int64_t timeMicros = 0;
};

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February are counted as months of the previous year so that the leap day falls at
  // the end of the year; 1970-01-01 gives era 4, doe 135080 and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly count decimal digits starting at `at`; it fails if the text is too short or any
// character is not a digit.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "2026-12-13T03:46:51.482Z" -> microseconds since the epoch.
bool parseTime(std::string_view text, std::int64_t& micros) {
  int y, mo, d, h, mi, s, ms;
  // Only the 24-character form with three fractional digits and a trailing Z is accepted; any
  // other shape makes the event count as malformed.
  if (text.size() != 24 || text[4] != '-' || text[10] != 'T' || text[19] != '.' || text[23] != 'Z') return false;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
      !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) || !digits(text, 20, 3, ms))
    return false;
  const std::int64_t seconds = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                               h * 3600 + mi * 60 + s;
  // Milliseconds times 1000, so the stamp's precision is 1 ms.
  micros = seconds * 1000000 + ms * 1000;
  return true;
}

// The members must come first and in exactly this order, with no whitespace: seq, then type, then
// time; the type ends at the first quote.
std::optional<EventHead> parseHead(std::string_view json) {
  EventHead head;
  constexpr std::string_view kSeq = "{\"seq\":";
  if (json.substr(0, kSeq.size()) != kSeq) return std::nullopt;
  std::size_t at = kSeq.size();
  if (at >= json.size() || json[at] < '0' || json[at] > '9') return std::nullopt;
  while (at < json.size() && json[at] >= '0' && json[at] <= '9') head.seq = head.seq * 10 + (json[at++] - '0');
  constexpr std::string_view kType = ",\"type\":\"";
  if (json.substr(at, kType.size()) != kType) return std::nullopt;
  at += kType.size();
  const std::size_t typeEnd = json.find('"', at);
  if (typeEnd == std::string_view::npos) return std::nullopt;
  head.type = json.substr(at, typeEnd - at);
  at = typeEnd + 1;
  constexpr std::string_view kTime = ",\"time\":\"";
  if (json.substr(at, kTime.size()) != kTime) return std::nullopt;
  at += kTime.size();
  // substr clamps at the end, so a short remainder fails parseTime's size check.
  if (!parseTime(json.substr(at, 24), head.timeMicros)) return std::nullopt;
  return head;
}

// ---- one subscriber ---------------------------------------------------------------

struct Subscriber {
  Kind kind;
  int fd = -1;
  std::string in;  // bytes read and not consumed yet
  bool open = true;
  std::string endReason;
  std::uint64_t expected = 0;  // next seq
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t events = 0;
  std::uint64_t missing = 0;     // seqs skipped
  std::uint64_t repeated = 0;    // seqs at or below one seen
  std::uint64_t snapshots = 0;
  std::uint64_t malformed = 0;
  std::uint64_t idMismatch = 0;  // SSE "id:" not the event's seq
  std::string message;           // WebSocket: a fragmented message being put together
  std::string sseData;           // SSE: data lines of the event being read
  std::optional<std::uint64_t> sseId;
};

class Bench {
 public:
  std::vector<std::unique_ptr<Subscriber>> subscribers;
  std::vector<Phase> phases;

  // A snapshot sets the next expected seq and is not timed. For other events, with expected 5, seq
  // 8 adds 3 to missing and sets expected to 9; a later seq 6 then counts as repeated and changes
  // neither expected nor last.
  void onEvent(Subscriber& s, std::string_view json, std::int64_t receivedMicros) {
    const auto head = parseHead(json);
    if (!head) {
      ++s.malformed;
      return;
    }
    if (head->type == "snapshot") {
      ++s.snapshots;
      s.expected = head->seq + 1;
      if (s.events == 0) s.first = head->seq;
      s.last = head->seq;
      ++s.events;
      return;
    }
    if (s.events == 0) s.first = head->seq;
    if (head->seq > s.expected) s.missing += head->seq - s.expected;
    if (head->seq < s.expected) {
      ++s.repeated;
    } else {
      s.expected = head->seq + 1;
      s.last = head->seq;
    }
    ++s.events;
    // The phase is chosen by the event's stamp, not by the receive time, so an event published
    // before a phase command counts under the earlier phase even if it arrives later.
    Phase* phase = phaseOf(head->timeMicros);
    if (phase != nullptr) phase->byKind[s.kind == Kind::WebSocket ? 0 : 1].add(receivedMicros - head->timeMicros);
  }

  Phase* phaseOf(std::int64_t eventMicros) {
    // Searches from the newest phase, and the first phase starting at or before the event wins;
    // main adds an idle phase at 0, so every event finds one, and idle yields nullptr.
    for (auto it = phases.rbegin(); it != phases.rend(); ++it) {
      if (eventMicros >= it->fromMicros) return it->name == "idle" ? nullptr : &*it;
    }
    return nullptr;
  }
};

// ---- connecting -------------------------------------------------------------------

std::string base64(const unsigned char* data, std::size_t size) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    // Packs up to three bytes into 24 bits and emits four characters, padding with '='; the
    // 16-byte key gives five full groups plus one byte, so 24 characters ending in "==".
    const std::uint32_t n = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a return of 0
    // also ends the loop as a failure.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Connects and reads the answer's head (blocking); the bytes after it stay in `in`.
std::string connectSubscriber(Subscriber& s, const std::string& host, int port, const std::string& target,
                              const std::string& token, std::mt19937& random) {
  s.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // On any error the descriptor stays in s.fd; main exits on the first error anyway.
  if (s.fd < 0 || inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return "bad address " + host;
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::string("connect: ") + std::strerror(errno);
  const int one = 1;
  setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  if (s.kind == Kind::WebSocket) {
    unsigned char key[16];
    // Only the status line is checked later; the server's accept value is not compared with this
    // key.
    for (auto& byte : key) byte = static_cast<unsigned char>(random());
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
               base64(key, sizeof key) + "\r\n";
  } else {
    request += "Accept: text/event-stream\r\n";
  }
  request += "\r\n";
  if (!sendAll(s.fd, request)) return "send failed";
  char buffer[4096];
  for (;;) {
    // Reads until the blank line that ends the answer head; bytes after it, possibly the first
    // events, stay in s.in.
    const std::size_t end = s.in.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = s.in.substr(0, end);
      s.in.erase(0, end + 4);
      const char* wanted = s.kind == Kind::WebSocket ? "HTTP/1.1 101" : "HTTP/1.1 200";
      if (head.rfind(wanted, 0) != 0) return "answered: " + head.substr(0, head.find('\r'));
      return "";
    }
    // Bounds the head so a peer that never sends the blank line cannot grow s.in without end.
    if (s.in.size() > 64 * 1024) return "answer head too long";
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "closed before answering";
    s.in.append(buffer, static_cast<std::size_t>(n));
  }
}

// ---- reading ----------------------------------------------------------------------

// Masked, as a client's frames must be.
std::string clientFrame(unsigned char opcode, std::string_view payload, std::mt19937& random) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  // 0x80 sets the mask bit and the low seven bits carry the length, so the payload must be under
  // 126 bytes; only pong answers use this.
  frame += static_cast<char>(0x80 | payload.size());  // control frames only: under 126 bytes
  unsigned char mask[4];
  for (auto& byte : mask) byte = static_cast<unsigned char>(random());
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

// Parses complete frames from the front of s.in, stops at the first incomplete one and erases only
// what was consumed, so a frame split across reads is finished on a later call.
void readWebSocket(Bench& bench, Subscriber& s, std::int64_t now, std::mt19937& random) {
  std::size_t at = 0;
  const std::string& in = s.in;
  while (in.size() - at >= 2) {
    const auto b0 = static_cast<unsigned char>(in[at]);
    const auto b1 = static_cast<unsigned char>(in[at + 1]);
    std::size_t headerBytes = 2;
    std::uint64_t length = b1 & 0x7F;
    // Length 126 means a 16-bit length follows and 127 means a 64-bit length follows, both
    // big-endian.
    if (length == 126) {
      if (in.size() - at < 4) break;
      length = (static_cast<unsigned char>(in[at + 2]) << 8) | static_cast<unsigned char>(in[at + 3]);
      headerBytes = 4;
    } else if (length == 127) {
      if (in.size() - at < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(in[at + 2 + i]);
      headerBytes = 10;
    }
    if (b1 & 0x80) headerBytes += 4;  // a server must not mask; skipped if it does
    // A frame longer than 4 GiB closes the subscriber instead of waiting for that many bytes.
    if (length > (1ull << 32)) {
      s.open = false;
      s.endReason = "frame longer than 4 GiB";
      return;
    }
    if (in.size() - at < headerBytes + length) break;
    const std::string_view payload(in.data() + at + headerBytes, static_cast<std::size_t>(length));
    const unsigned opcode = b0 & 0x0F;
    const bool fin = (b0 & 0x80) != 0;
    // A ping is answered with a pong (0xA) that echoes its payload.
    if (opcode == 0x9) {
      sendAll(s.fd, clientFrame(0xA, payload, random));
    } else if (opcode == 0x8) {
      // The close code is the first two payload bytes, big-endian, and the reason follows them; a
      // frame with no code gives 0.
      const unsigned code = payload.size() >= 2
                                ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                                : 0;
      s.open = false;
      s.endReason = "close " + std::to_string(code) +
                    (payload.size() > 2 ? " " + std::string(payload.substr(2)) : std::string());
      return;
    } else if (opcode == 0x1 || opcode == 0x0) {
      // An unfragmented message is passed as a view into s.in without a copy; fragments collect in
      // s.message until FIN. Other opcodes, such as binary frames and pongs, are skipped.
      if (fin && s.message.empty()) {
        // `now` is the time of the whole recv, so every event from one read shares one receive
        // time.
        bench.onEvent(s, payload, now);
      } else {
        s.message.append(payload);
        if (fin) {
          bench.onEvent(s, s.message, now);
          s.message.clear();
        }
      }
    }
    at += headerBytes + static_cast<std::size_t>(length);
  }
  s.in.erase(0, at);
}

// Splits s.in on LF and drops a trailing CR; a blank line dispatches the collected data lines,
// joined by newlines, as one event. An incomplete last line stays in s.in.
void readSse(Bench& bench, Subscriber& s, std::int64_t now) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = s.in.find('\n', at);
    if (end == std::string::npos) break;
    std::string_view line(s.in.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (!s.sseData.empty()) {
        const auto head = parseHead(s.sseData);
        // A mismatching id is counted, but the event is still handed to onEvent.
        if (s.sseId && head && *s.sseId != head->seq) ++s.idMismatch;
        bench.onEvent(s, s.sseData, now);
      }
      s.sseData.clear();
      s.sseId.reset();
    } else if (line.rfind("data:", 0) == 0) {
      line.remove_prefix(5);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (!s.sseData.empty()) s.sseData += '\n';
      s.sseData.append(line);
    } else if (line.rfind("id:", 0) == 0) {
      line.remove_prefix(3);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      // strtoull returns 0 for text that is not a number.
      s.sseId = std::strtoull(std::string(line).c_str(), nullptr, 10);
    }
    // Comment lines (": keep-alive") and other fields are skipped.
  }
  s.in.erase(0, at);
}

std::string report(const Bench& bench) {
  std::string out = "{\"subscribers\":[";
  for (std::size_t i = 0; i < bench.subscribers.size(); ++i) {
    const Subscriber& s = *bench.subscribers[i];
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s{\"kind\":\"%s\",\"open\":%s,\"end\":\"%s\",\"first\":%llu,\"last\":%llu,\"events\":%llu,"
                  "\"missing\":%llu,\"repeated\":%llu,\"snapshots\":%llu,\"malformed\":%llu,\"id_mismatch\":%llu}",
                  i == 0 ? "" : ",", s.kind == Kind::WebSocket ? "ws" : "sse", s.open ? "true" : "false",
                  s.endReason.c_str(), static_cast<unsigned long long>(s.first),
                  static_cast<unsigned long long>(s.last), static_cast<unsigned long long>(s.events),
                  static_cast<unsigned long long>(s.missing), static_cast<unsigned long long>(s.repeated),
                  static_cast<unsigned long long>(s.snapshots), static_cast<unsigned long long>(s.malformed),
                  static_cast<unsigned long long>(s.idMismatch));
    out += text;
  }
  out += "],\"phases\":{";
  bool firstPhase = true;
  for (const Phase& phase : bench.phases) {
    if (phase.name == "idle") continue;
    Histogram all;
    all.merge(phase.byKind[0]);
    // "all" merges both kinds into a fresh histogram; idle phases are left out of the report.
    all.merge(phase.byKind[1]);
    out += (firstPhase ? "\"" : ",\"") + phase.name + "\":{\"ws\":" + phase.byKind[0].json() +
           ",\"sse\":" + phase.byKind[1].json() + ",\"all\":" + all.json() + "}";
    firstPhase = false;
  }
  out += "}}";
  return out;
}

int usage(const char* why) {
  std::fprintf(stderr, "event_fanout_subscribers: %s\n"
               "usage: event_fanout_subscribers --port P [--host 127.0.0.1] [--ws N] [--sse N] [--since SEQ] "
               "[--token T]\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  std::string token;
  int port = 0;
  int webSockets = 25;
  int sses = 25;
  std::optional<std::uint64_t> since;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so an option given last without one is a usage error.
    if (i + 1 >= argc) return usage(("missing value of " + option).c_str());
    const std::string value = argv[++i];
    if (option == "--host") host = value;
    else if (option == "--port") port = std::atoi(value.c_str());
    else if (option == "--ws") webSockets = std::atoi(value.c_str());
    else if (option == "--sse") sses = std::atoi(value.c_str());
    else if (option == "--since") since = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--token") token = value;
    else return usage(("unknown option " + option).c_str());
  }
  // At least one subscriber is required.
  if (port <= 0 || port > 65535 || webSockets < 0 || sses < 0 || webSockets + sses == 0)
    return usage("bad --port, --ws or --sse");

  // The generator is used only for WebSocket keys and masks.
  std::mt19937 random(std::random_device{}());
  Bench bench;
  // The idle phase starts at time 0, so events stamped before the first phase command are not
  // measured.
  bench.phases.push_back(Phase{"idle", 0, {}});
  const std::string target = "/events" + (since ? "?since=" + std::to_string(*since) : std::string());
  for (int i = 0; i < webSockets + sses; ++i) {
    auto s = std::make_unique<Subscriber>();
    s->kind = i < webSockets ? Kind::WebSocket : Kind::Sse;
    // With --since N the first expected seq is N+1; without it, expected is 0, so a first seq of 7
    // adds 7 to missing.
    s->expected = since ? *since + 1 : 0;
    // Subscribers connect one at a time, blocking, and the first failure exits with status 1.
    const std::string error = connectSubscriber(*s, host, port, target, token, random);
    if (!error.empty()) {
      std::fprintf(stderr, "event_fanout_subscribers: subscriber %d: %s\n", i, error.c_str());
      return 1;
    }
    bench.subscribers.push_back(std::move(s));
  }

  const int epoll = epoll_create1(0);
  epoll_event stdinEvent{};
  stdinEvent.events = EPOLLIN;
  // The tag ~0 marks standard input; every other tag is a subscriber's index.
  stdinEvent.data.u64 = ~0ull;
  epoll_ctl(epoll, EPOLL_CTL_ADD, 0, &stdinEvent);
  for (std::size_t i = 0; i < bench.subscribers.size(); ++i) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    epoll_ctl(epoll, EPOLL_CTL_ADD, bench.subscribers[i]->fd, &event);
  }
  // Bytes already read with the answer heads.
  const std::int64_t connectedAt = wallMicros();
  // These bytes arrived with the answer heads and are already out of the socket, so epoll would
  // not report them; they are parsed here before the loop.
  for (auto& s : bench.subscribers) {
    if (s->kind == Kind::WebSocket) readWebSocket(bench, *s, connectedAt, random);
    else readSse(bench, *s, connectedAt);
  }
  std::printf("connected\n");
  std::fflush(stdout);

  std::string commands;
  std::optional<std::uint64_t> finishSeq;
  std::int64_t finishDeadline = 0;
  std::vector<char> buffer(256 * 1024);
  std::array<epoll_event, 64> ready{};
  for (;;) {
    // The finish condition is checked before each wait; closed subscribers count as done.
    if (finishSeq) {
      bool done = true;
      for (const auto& s : bench.subscribers) done = done && (!s->open || s->last >= *finishSeq);
      if (done || wallMicros() > finishDeadline) break;
    }
    // The 100 ms timeout lets the finish deadline pass even when no data arrives.
    const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 100);
    if (n < 0 && errno != EINTR) {
      std::perror("epoll_wait");
      return 1;
    }
    for (int k = 0; k < n; ++k) {
      if (ready[k].data.u64 == ~0ull) {
        const ssize_t got = ::read(0, buffer.data(), buffer.size());
        // End of input or a read error exits at once without a report.
        if (got <= 0) return 0;  // the driver is gone
        commands.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t end;
        // Commands can arrive split across reads, so only complete lines are handled and the rest
        // waits in `commands`.
        while ((end = commands.find('\n')) != std::string::npos) {
          const std::string line = commands.substr(0, end);
          commands.erase(0, end + 1);
          if (line.rfind("phase ", 0) == 0) {
            // A phase starts at the current wall time, which is later compared with event stamps.
            bench.phases.push_back(Phase{line.substr(6), wallMicros(), {}});
          } else if (line.rfind("finish ", 0) == 0) {
            // A later finish command replaces both the seq and the 20 s deadline.
            finishSeq = std::strtoull(line.c_str() + 7, nullptr, 10);
            finishDeadline = wallMicros() + 20 * 1000000ll;
          }
        }
        continue;
      }
      Subscriber& s = *bench.subscribers[ready[k].data.u64];
      // There is one recv per readiness report; epoll is level-triggered, so it reports the socket
      // again while bytes remain.
      const ssize_t got = ::recv(s.fd, buffer.data(), buffer.size(), 0);
      const std::int64_t now = wallMicros();
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        s.open = false;
        // A reason already set by the parser, such as a close frame's, is kept.
        if (s.endReason.empty()) s.endReason = got == 0 ? "end of stream" : std::strerror(errno);
      } else {
        s.in.append(buffer.data(), static_cast<std::size_t>(got));
        if (s.kind == Kind::WebSocket) readWebSocket(bench, s, now, random);
        else readSse(bench, s, now);
      }
      // A closed subscriber is removed from epoll and its descriptor closed, so it is not reported
      // again; fd -1 marks it.
      if (!s.open) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, s.fd, nullptr);
        ::close(s.fd);
        s.fd = -1;
      }
    }
  }
  // The report is printed once every open subscriber has reached the finish seq or the deadline
  // has passed.
  std::printf("%s\n", report(bench).c_str());
  std::fflush(stdout);
  return 0;
}
