#pragma once
// Request records that the client passes through without reading them.
//
// Each request kind gets a type of its own (the message id is part of the
// type), so a record meant for one request cannot be handed to another of the
// same size by mistake. The bytes are carried unchanged.

#include <cstddef>
#include <cstdint>

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

template <std::size_t Size, uint32_t RequestId>
struct OpaqueRecord {
  char Bytes[Size];
};

using Msg100002Request = OpaqueRecord<43, 0x100002>;
using Msg100066Request = OpaqueRecord<1, 0x100066>;
using Msg100102Request = OpaqueRecord<4, 0x100102>;
using Msg100110Request = OpaqueRecord<36, 0x100110>;
using Msg100112Request = OpaqueRecord<4, 0x100112>;
using Msg100164Request = OpaqueRecord<43, 0x100164>;
using Msg100178Request = OpaqueRecord<140, 0x100178>;
using Msg101106Request = OpaqueRecord<8, 0x101106>;
using Msg200000Request = OpaqueRecord<40, 0x200000>;
using Msg200004Request = OpaqueRecord<100, 0x200004>;
using Msg200006Request = OpaqueRecord<512, 0x200006>;
using Msg200008Request = OpaqueRecord<520, 0x200008>;
using Msg200013Request = OpaqueRecord<27, 0x200013>;
using Msg200085Request = OpaqueRecord<560, 0x200085>;

VEKO_WIRE_RECORD(Msg100002Request, 43);
VEKO_WIRE_RECORD(Msg100066Request, 1);
VEKO_WIRE_RECORD(Msg100102Request, 4);
VEKO_WIRE_RECORD(Msg100110Request, 36);
VEKO_WIRE_RECORD(Msg100112Request, 4);
VEKO_WIRE_RECORD(Msg100164Request, 43);
VEKO_WIRE_RECORD(Msg100178Request, 140);
VEKO_WIRE_RECORD(Msg101106Request, 8);
VEKO_WIRE_RECORD(Msg200000Request, 40);
VEKO_WIRE_RECORD(Msg200004Request, 100);
VEKO_WIRE_RECORD(Msg200006Request, 512);
VEKO_WIRE_RECORD(Msg200008Request, 520);
VEKO_WIRE_RECORD(Msg200013Request, 27);
VEKO_WIRE_RECORD(Msg200085Request, 560);

}  // namespace Veko
