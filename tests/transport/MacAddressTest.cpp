/*
 * Checks MAC address selection against fake sysfs trees built in a temporary directory, so each
 * case sees exactly the adapters it lists. SysfsTree lays out class/net/<name> with an optional
 * address file and an optional device link, and the functions under test take the tree's net root
 * in place of the real one. The cases expect the last physical adapter in name order to win, its
 * address to come back as twelve upper-case hex digits without separators, and every other outcome
 * to give the placeholder 010203040506.
 */
#include "transport/MacAddress.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {
namespace {

namespace fs = std::filesystem;

struct Adapter {
  std::string name;
  std::string address;  // content of the address file; "" writes none
  std::string device;   // device path under <tree>/devices; "" gives no device link
};

// A fake sysfs: <tree>/class/net/<name>/{address,device -> <tree>/devices/<device>}.
class SysfsTree {
 public:
  // The root name joins the process id and a per-process counter, so fixtures in one run and in
  // parallel processes get distinct roots; remove_all first clears any leftover with the same
  // name.
  explicit SysfsTree(const std::vector<Adapter>& adapters) {
    m_root = fs::temp_directory_path() /
             ("sysfs-fixture-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++));
    fs::remove_all(m_root);
    for (const Adapter& adapter : adapters) {
      const fs::path dir = netRoot() / adapter.name;
      fs::create_directories(dir);
      if (!adapter.address.empty()) std::ofstream(dir / "address") << adapter.address << "\n";
      if (!adapter.device.empty()) {
        const fs::path device = m_root / "devices" / adapter.device;
        fs::create_directories(device);
        // The device link is relative, pointing from the adapter directory back into
        // <root>/devices.
        fs::create_directory_symlink(fs::relative(device, dir), dir / "device");
      }
    }
    // Created last so that an empty adapter list still yields an existing net root.
    fs::create_directories(netRoot());
  }
  ~SysfsTree() { fs::remove_all(m_root); }

  fs::path netRoot() const { return m_root / "class" / "net"; }

 private:
  static inline int s_counter = 0;
  fs::path m_root;
};

const char* const kPciDevice = "pci0000:00/0000:00:1f.6";
const char* const kUsbDevice = "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";
const char* const kVirtualDevice = "virtual/net/veth0";

struct MacCase {
  const char* name;
  std::vector<Adapter> adapters;
  std::string mac;
};

TEST(MacAddress, PicksTheLastPhysicalAdapter) {
  // The winner is the last physical adapter in name order, not in listing order, so eth1 beats
  // eth0. If that adapter's address is not six bytes or not hex, the result is the placeholder
  // rather than an earlier adapter's address.
  const std::vector<MacCase> cases = {
      {"no adapters", {}, "010203040506"},
      {"only virtual adapters",
       {{"lo", "00:00:00:00:00:00", ""}, {"veth0", "aa:bb:cc:dd:ee:01", kVirtualDevice}},
       "010203040506"},
      {"one PCI adapter", {{"eth0", "0a:1b:2c:3d:4e:5f", kPciDevice}}, "0A1B2C3D4E5F"},
      {"a USB adapter", {{"usb0", "02:00:00:aa:bb:cc", kUsbDevice}}, "020000AABBCC"},
      {"two physical adapters: last in name order",
       {{"eth1", "00:00:00:00:00:02", "pci0000:00/0000:00:1c.0"}, {"eth0", "00:00:00:00:00:01", kPciDevice}},
       "000000000002"},
      {"virtual adapters after the physical one do not count",
       {{"eth0", "0a:1b:2c:3d:4e:5f", kPciDevice}, {"zz-bridge", "11:22:33:44:55:66", ""}},
       "0A1B2C3D4E5F"},
      {"last physical adapter without a 6-byte address",
       {{"eth0", "0a:1b:2c:3d:4e:5f", kPciDevice},
        {"ib0", "00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01", "pci0000:00/0000:00:02.0"}},
       "010203040506"},
      {"unreadable address text", {{"eth0", "zz:1b:2c:3d:4e:5f", kPciDevice}}, "010203040506"},
  };
  for (const MacCase& c : cases) {
    SCOPED_TRACE(c.name);
    SysfsTree tree(c.adapters);
    EXPECT_EQ(getMacAddress(tree.netRoot()), c.mac);
  }
}

TEST(MacAddress, PhysicalMeansAttachedThroughPciOrUsb) {
  // No adapter here has an address file, so getPhysicalMac finds no address and returns an empty
  // string; names that do not exist or climb out of the net root are not physical.
  SysfsTree tree(
      {{"eth0", "", kPciDevice}, {"usb0", "", kUsbDevice}, {"veth0", "", kVirtualDevice}, {"lo", "", ""}});
  EXPECT_TRUE(isPhysicalAdapter("eth0", tree.netRoot()));
  EXPECT_TRUE(isPhysicalAdapter("usb0", tree.netRoot()));
  EXPECT_FALSE(isPhysicalAdapter("veth0", tree.netRoot()));
  EXPECT_FALSE(isPhysicalAdapter("lo", tree.netRoot()));
  EXPECT_FALSE(isPhysicalAdapter("missing", tree.netRoot()));
  EXPECT_FALSE(isPhysicalAdapter("../../devices", tree.netRoot()));
  EXPECT_EQ(getPhysicalMac(tree.netRoot()), "");
}

TEST(MacAddress, MissingSysfsRootGivesThePlaceholder) {
  EXPECT_EQ(getPhysicalMac("/nonexistent/sysfs/class/net"), "");
  EXPECT_EQ(getMacAddress("/nonexistent/sysfs/class/net"), "010203040506");
}

TEST(MacAddress, HostAnswerIsTwelveUpperCaseHexDigits) {
  // Reads the real host, so only the format is checked.
  const std::string mac = getMacAddress();
  ASSERT_EQ(mac.size(), 12u);
  for (char c : mac) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << mac;
}

}  // namespace
}  // namespace Veko::Base::Rpc
