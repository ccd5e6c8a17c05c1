// The configuration reader on a hostile file: load, then look-ups by the
// gateway's own keys and by paths made from the names in the file.
//
// Input: the file's bytes. The file lives in /dev/shm (RAM) when that exists.

#include "FuzzSupport.h"
#include "PathWords.h"
#include "common/XmlConfig.h"

#include <unistd.h>

#include <cstdio>
#include <string>

using Veko::Base::Common::XmlConfig;

namespace {

std::string scratchPath() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/fuzz-xml-config-" + std::to_string(getpid()) + ".xml";
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void lookUp(const XmlConfig& config, const std::string& path, bool loaded) {
  const std::string value = config.getValue(path, "default");
  fuzz::touch(value.data(), value.size());
  if (!loaded) fuzz::check(value == "default", "value from a file that failed to load");
  fuzz::check(!value.empty(), "empty value instead of the default");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath();
  if (!writeFile(path, data, size)) return 0;

  // A reader is loaded once in the gateway; reloading the same object checks
  // that a second load replaces the first cleanly.
  static XmlConfig reused;
  XmlConfig config;
  const int result = config.load(path);
  fuzz::check(result == 0 || result == -2, "load result other than 0 or -2");
  fuzz::check(reused.load(path) == result, "second load of the same file differs");
  const bool loaded = result == 0;

  static const char* const kKeys[] = {"/configure/APP/listenAddr", "/configure/TradeAPI/userID",
                                      "/configure/TradeAPI/passwd", "/configure/TradeAPI/accountID",
                                      "/configure/TradeAPI/host"};
  for (const char* key : kKeys) {
    lookUp(config, key, loaded);
    fuzz::check(config.getValue(key, "default") == reused.getValue(key, "default"), "reload changed a value");
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto words = fuzz::nameWords(text, 16);
  for (size_t first = 0; first < words.size(); ++first) {
    lookUp(config, fuzz::joinWords(words, first, 3, "/", true), loaded);
    lookUp(config, fuzz::joinWords(words, first, 2, "/", true), loaded);
    lookUp(config, fuzz::joinWords(words, first, 4, " / ", false), loaded);
  }
  return 0;
}
