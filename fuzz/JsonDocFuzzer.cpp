// The gateway's JSON document on hostile request bodies: parse, read keys
// named in the body, write back out, and parse the writing again.
//
// Input: the request body.

#include "FuzzSupport.h"
#include "PathWords.h"
#include "RestAPI/JsonDoc.h"

#include <cmath>
#include <cstring>
#include <string>

using Veko::Gateway::JsonDoc;

namespace {

void readKey(const JsonDoc& doc, const std::string& key) {
  const std::string text = doc.getString(key);
  fuzz::touch(text.data(), text.size());
  const double value = doc.getDouble(key);
  fuzz::check(std::isfinite(value), "getDouble gave a value that is not finite");
  if (text.empty()) fuzz::check(value == 0, "number from an empty value");
}

// Any double from the input goes through the number writer: NaN, infinities,
// huge magnitudes and denormals included.
void writeNumber(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return;
  double value = 0;
  std::memcpy(&value, data + size - sizeof(double), sizeof(double));
  const std::string text = Veko::Gateway::trimmedFixed(value);
  fuzz::check(!text.empty(), "empty number text");
  char small[64];
  const std::string_view inPlace = Veko::Gateway::trimmedFixed(value, small, sizeof(small));
  fuzz::check(inPlace.empty() || inPlace == text, "the two number writers disagree");
  if (std::isfinite(value)) {
    fuzz::check(text.back() != '.', "number text ends in a point");
    fuzz::check(std::fabs(std::strtod(text.c_str(), nullptr) - value) <= 0.00005 * (1 + std::fabs(value)),
                "number text far from the value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  writeNumber(data, size);

  JsonDoc doc;
  if (!doc.parse(text)) return 0;
  const auto words = fuzz::nameWords(text, 16);
  for (size_t first = 0; first < words.size(); ++first) {
    readKey(doc, words[first]);
    readKey(doc, fuzz::joinWords(words, first, 2, ".", false));
  }

  // What the gateway writes must read back as the same document.
  const std::string written = doc.toString();
  if (written.empty()) return 0;
  JsonDoc again;
  fuzz::check(again.parse(written), "written document does not parse");
  fuzz::check(again.toString() == written, "second writing differs from the first");
  return 0;
}
