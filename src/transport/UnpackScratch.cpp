#include "transport/UnpackScratch.h"

namespace Veko::Base::Rpc {

char* UnpackScratch::room(size_t length) {
  if (length > m_capacity) {
    // Free first: holding the old and the new room at once would double the peak.
    m_data.reset();
    m_capacity = 0;
    m_data.reset(new char[length]);  // deliberately not value-initialised
    m_capacity = length;
  }
  return m_data.get();
}

void UnpackScratch::trim() {
  if (m_capacity <= kKeptCapacity) return;
  m_data.reset();
  m_capacity = 0;
}

}  // namespace Veko::Base::Rpc
