#pragma once
// A subscriber of the event stream over WebSocket: one text message per
// event.
//
// Beast runs the protocol (the handshake, pings and pongs, the close
// handshake, time-outs); the events bypass its write operation: the session
// frames them itself (unmasked text frames, as a server sends) and hands a
// whole batch to the GatheringStream beneath, which orders them with
// Beast's own frames. Nothing is framed once Beast has begun closing, so no
// event follows a close frame.
//
// Keep-alive: Beast pings when nothing was received for keepAliveInterval
// and closes the connection when a further interval brings nothing either
// (a browser answers pings by itself). A subscriber that falls behind is
// closed with 1008 (policy violation); Beast then waits requestTimeout at
// most for the peer's close frame. Messages from the peer are read and
// ignored.

#include "RestAPI/EventStreamSession.h"
#include "RestAPI/GatheringStream.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veko::Gateway {

class WebSocketSubscriber : public EventStreamSession {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  WebSocketSubscriber(std::shared_ptr<OperatorServer> server, boost::asio::ip::tcp::socket socket,
                      std::optional<std::uint64_t> since);

  // On the socket's strand: answers the upgrade, then joins the stream.
  void start(Request request);
  void closeNow() override;

 private:
  bool writing() const override { return m_writing; }
  void writeBatch(std::vector<StreamEvent> events) override;
  void disconnectSlow() override;

  void onAccepted(const boost::system::error_code& ec);
  void awaitMessage();
  void onMessage(const boost::system::error_code& ec);
  void onWritten(const boost::system::error_code& ec);
  void end();
  std::shared_ptr<WebSocketSubscriber> self();

  // Without permessage-deflate: the session's own frames are never compressed.
  boost::beast::websocket::stream<GatheringStream, false> m_ws;
  Request m_request;  // the upgrade, until it is answered
  boost::beast::flat_buffer m_in;
  bool m_writing = false;
  bool m_ended = false;
};

// Appends the header of an unmasked, final text frame of `payloadBytes`.
void appendTextFrameHeader(std::string& out, std::size_t payloadBytes);

}  // namespace Veko::Gateway
