/*
 * Reads the host's hardware address from a sysfs-style directory tree. Adapter names are listed
 * and sorted, those whose resolved device path passes through a PCI or USB component count as
 * physical, and each physical adapter's address file is parsed and formatted; getMacAddress
 * substitutes the placeholder when the result is empty.
 */
#include "transport/MacAddress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace Veko::Base::Rpc {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMacBytes = 6;

std::vector<std::string> adapterNames(const std::string& sysfsRoot) {
  std::vector<std::string> names;
  std::error_code error;
  // A listing error stops the loop quietly, leaving the names gathered so far, or none.
  for (fs::directory_iterator it(sysfsRoot, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the "aa:bb:..." text of an address file; an empty list when the
// text is not a colon-separated list of two-digit hex bytes.
std::vector<unsigned char> parseAddressText(const std::string& text) {
  std::vector<unsigned char> bytes;
  std::size_t pos = 0;
  while (pos + 2 <= text.size()) {
    const int high = hexDigit(text[pos]);
    const int low = hexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    pos += 2;
    if (pos == text.size()) return bytes;
    if (text[pos] != ':') return {};
    ++pos;
  }
  return {};
}

std::string macText(const std::vector<unsigned char>& bytes) {
  if (bytes.size() != kMacBytes) return "";
  // Twelve hex digits plus the terminator fit in 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

std::string adapterMac(const std::string& name, const std::string& sysfsRoot) {
  std::ifstream file(fs::path(sysfsRoot) / name / "address");
  std::string line;
  if (!file || !std::getline(file, line)) return "";
  return macText(parseAddressText(line));
}

bool isBusComponent(const std::string& component) {
  // A prefix test: true for components such as "pci0000:00" or "usb1".
  return component.rfind("pci", 0) == 0 || component.rfind("usb", 0) == 0;
}

}  // namespace

bool isPhysicalAdapter(const std::string& name, const std::string& sysfsRoot) {
  // A name containing a slash is refused outright, so the joined path is always name-level under
  // sysfsRoot.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  std::error_code error;
  // canonical follows the symlink; an adapter without a device entry fails here and counts as
  // virtual.
  const fs::path device = fs::canonical(fs::path(sysfsRoot) / name / "device", error);
  if (error) return false;
  for (const fs::path& component : device) {
    if (isBusComponent(component.string())) return true;
  }
  return false;
}

std::string getPhysicalMac(const std::string& sysfsRoot) {
  std::string result;
  for (const std::string& name : adapterNames(sysfsRoot)) {
    // Every physical adapter overwrites the result, so the last in name order wins even when its
    // address is unreadable and yields "".
    if (isPhysicalAdapter(name, sysfsRoot)) result = adapterMac(name, sysfsRoot);
  }
  return result;
}

std::string getMacAddress(const std::string& sysfsRoot) {
  const std::string mac = getPhysicalMac(sysfsRoot);
  return mac.empty() ? kPlaceholderMac : mac;
}

}  // namespace Veko::Base::Rpc
