#include "transport/Frame.h"

namespace Veko::Base::Rpc {

int32_t statisticsKey(const char*, int) { return 0; }

std::vector<char> buildDataFrame(Compressor&, const NetPackageHeader&, int, const char*, int, FlowStats&) {
  return {};
}

std::array<char, kHeaderSize> buildHeartbeatFrame(uint32_t) { return {}; }

bool unpackDataFrame(Compressor&, const NetPackageHeader&, const char*, int, std::vector<char>&, const char*&,
                     int&, FlowStats&, int&) {
  return false;
}

ReceiveBuffer::ReceiveBuffer() : m_data(65536) {}
void ReceiveBuffer::append(const char*, int) {}
bool ReceiveBuffer::getPackage(NetPackageHeader&, const char*&, int&) { return false; }

}  // namespace Veko::Base::Rpc
