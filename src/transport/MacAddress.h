#pragma once
// The host's hardware address as the trading front expects it in a
// terminal's identity: twelve upper-case hex digits of a physical adapter.
//
// Adapters are the entries of a sysfs network class directory, taken in
// name order. An adapter is physical when its "device" link resolves into a
// PCI or USB bus path; loopback, bridges, tunnels and other virtual devices
// have no such link. `sysfsRoot` exists so that tests can use a fixture tree.

#include <string>

namespace Veko::Base::Rpc {

inline constexpr const char* kDefaultSysfsNetRoot = "/sys/class/net";
inline constexpr const char* kPlaceholderMac = "010203040506";

// The MAC text of the last physical adapter, or "010203040506" when none
// yields one.
std::string getMacAddress(const std::string& sysfsRoot = kDefaultSysfsNetRoot);

// The MAC text of the last physical adapter (the last one wins even when its
// address is not 6 bytes long, which gives ""), or "" when there is none.
std::string getPhysicalMac(const std::string& sysfsRoot = kDefaultSysfsNetRoot);

bool isPhysicalAdapter(const std::string& name, const std::string& sysfsRoot = kDefaultSysfsNetRoot);

}  // namespace Veko::Base::Rpc
