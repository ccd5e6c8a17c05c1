#pragma once
// The IPO quantity query and its reply records. Conventions as in Records.h.

#include <cstdint>

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

// IPO quantity query, item type 63.
struct QryIPOInstrumentQtyField {
  int32_t Exch;
  char Code[32];
  char Reserved36[4];
};
VEKO_WIRE_RECORD(QryIPOInstrumentQtyField, 40);
VEKO_WIRE_FIELD(QryIPOInstrumentQtyField, Exch, 0);
VEKO_WIRE_FIELD(QryIPOInstrumentQtyField, Code, 4);

// One record of the IPO quantity reply, one per item of type 64. The client
// hands these on without reading them; this layout is the system's own: the
// instrument as in the query, then the quantity available.
struct IPOInstrumentQtyField {
  int32_t Exch;
  char Code[32];
  char Pad36[4];
  double Qty;
};
VEKO_WIRE_RECORD(IPOInstrumentQtyField, 48);
VEKO_WIRE_FIELD(IPOInstrumentQtyField, Exch, 0);
VEKO_WIRE_FIELD(IPOInstrumentQtyField, Code, 4);
VEKO_WIRE_FIELD(IPOInstrumentQtyField, Qty, 40);

}  // namespace Veko
