#pragma once
// What the operator listener needs of each of its connections (HTTP,
// WebSocket and SSE sessions alike) to shut them down.

namespace Veko::Gateway {

class OperatorSession {
 public:
  virtual ~OperatorSession() = default;
  // Called once the listener's threads have stopped, so that nothing runs
  // concurrently: closes the socket and cancels the timers, so that every
  // pending operation completes at the final poll, and leaves the event
  // stream.
  virtual void closeNow() = 0;
};

}  // namespace Veko::Gateway
