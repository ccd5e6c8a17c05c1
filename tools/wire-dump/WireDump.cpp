/*
 * Implements Dumper. feed appends bytes to the receive buffer and takes whole frames from it one
 * by one. Each frame becomes one JSON line: the header fields, then, for frames that are not
 * heartbeats, the decompressed message with its items, or an error object. Lost bytes are reported
 * as their own lines. m_reportedDiscarded remembers how much of the buffer's discard counter has
 * already been printed, so each loss is printed once. finish reports a trailing partial frame and
 * flushes.
 */
#include "wire-dump/WireDump.h"

#include <cstdio>
#include <string>

#include "TradeApi/protocol/Message.h"
#include "wire-dump/ItemText.h"
#include "wire-dump/JsonText.h"

namespace WireDump {

namespace Rpc = Veko::Base::Rpc;

namespace {

std::string frameJson(const Rpc::NetPackageHeader& header) {
  // The method is derived from flags and printed next to the raw flags.
  return "\"frame\":{\"length\":" + std::to_string(header.length) +
         ",\"timestamp\":" + std::to_string(header.timestamp) + ",\"type\":" + std::to_string(header.type) +
         ",\"flags\":" + std::to_string(header.flags) +
         ",\"method\":" + std::to_string(Rpc::compressionMethod(header.flags)) + "}";
}

std::string hexId(uint32_t id) {
  char text[16];
  // Unpadded hex, e.g. 26 prints as 0x1a.
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

std::string messageJson(const proto::Message& message) {
  std::string out = "\"message\":{\"id\":\"" + hexId(message.messageId()) +
                    "\",\"request_id\":" + std::to_string(message.requestId()) +
                    ",\"last\":" + (message.isLast() ? "true" : "false");
  // Marks a message whose item list is shorter than it declares (per complete()); the items that
  // were read are still listed.
  if (!message.complete()) out += ",\"truncated\":true";
  out += ",\"items\":[";
  bool first = true;
  for (const auto& item : message.items()) {
    out += first ? "{" : ",{";
    first = false;
    out += "\"type\":" + std::to_string(item->itemType) + ",\"length\":" + std::to_string(item->itemLength);
    // Items with no known record carry only their type and length.
    if (const auto text = itemText(message, *item)) out += ",\"text\":" + jsonString(*text);
    out += "}";
  }
  return out + "]}";
}

std::string errorJson(const std::string& error) {
  return "\"error\":" + jsonString(error);
}

}  // namespace

void Dumper::feed(const char* data, int length) {
  m_buffer.append(data, length);
  Rpc::NetPackageHeader header;
  const char* body = nullptr;
  int bodyLength = 0;
  for (;;) {
    const bool whole = m_buffer.getPackage(header, body, bodyLength);
    // Runs before the break, so bytes dropped while looking for the next frame are reported even
    // when no whole frame follows.
    reportDiscarded();
    if (!whole) break;
    dumpFrame(header, body, bodyLength);
  }
}

void Dumper::finish() {
  // Only bytes held back as an unfinished frame remain here; discarded bytes were already reported
  // by feed.
  if (m_buffer.pending() > 0) {
    m_out << "{"
          << errorJson(std::to_string(m_buffer.pending()) + " bytes at the end do not make a whole frame")
          << "}\n";
  }
  m_out.flush();
}

void Dumper::reportDiscarded() {
  if (m_buffer.discarded() == m_reportedDiscarded) return;
  // E.g. counter 30 with 10 already reported prints 20 bytes, then stores 30.
  const uint64_t lost = m_buffer.discarded() - m_reportedDiscarded;
  m_reportedDiscarded = m_buffer.discarded();
  m_out << "{"
        << errorJson("frame length outside 10.." + std::to_string(Rpc::kMaxFrameLength) + ": " +
                     std::to_string(lost) + " bytes discarded")
        << "}\n";
}

void Dumper::dumpFrame(const Rpc::NetPackageHeader& header, const char* body, int bodyLength) {
  std::string line = "{" + frameJson(header);
  // Heartbeats carry no message, so their line holds only the frame.
  if (header.type != Rpc::kHeartbeatType) {
    const char* message = nullptr;
    int messageLength = 0;
    int forcedMethod = 0;
    // The compressor, scratch and stats members are reused by every frame of the capture.
    if (!Rpc::unpackDataFrame(m_compressor, header, body, bodyLength, m_scratch, message, messageLength,
                              m_stats, forcedMethod)) {
      line += "," + errorJson("cannot decompress the body (method " +
                              std::to_string(Rpc::compressionMethod(header.flags)) + ")");
    } else if (const auto cut = proto::Message::cut(message, static_cast<size_t>(messageLength))) {
      line += "," + messageJson(*cut);
    } else {
      line += "," +
              errorJson("message of " + std::to_string(messageLength) + " bytes is shorter than its header");
    }
  }
  m_out << line << "}\n";
}

}  // namespace WireDump
