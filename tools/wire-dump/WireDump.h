#pragma once
// Turns a captured one-direction byte stream of the transport into one JSON
// object per line: the frame header of every frame, the message of every data
// frame, or an error for what cannot be decoded. Never trusts the capture.

#include <cstdint>
#include <ostream>
#include <vector>

#include "transport/Compressor.h"
#include "transport/Frame.h"

namespace WireDump {

class Dumper {
 public:
  explicit Dumper(std::ostream& out) : m_out(out) {}

  // Feeds the next bytes of the capture; prints every frame they complete.
  void feed(const char* data, int length);
  // Reports bytes left over at the end of the capture.
  void finish();

 private:
  void reportDiscarded();
  void dumpFrame(const Veko::Base::Rpc::NetPackageHeader& header, const char* body, int bodyLength);

  std::ostream& m_out;
  Veko::Base::Rpc::ReceiveBuffer m_buffer;
  Veko::Base::Rpc::Compressor m_compressor;
  Veko::Base::Rpc::FlowStats m_stats;
  Veko::Base::Rpc::UnpackScratch m_scratch;
  uint64_t m_reportedDiscarded = 0;
};

}  // namespace WireDump
