// The text cipher over UTF-8 of any bytes: deciphering what it enciphered gives the text with
// ill-formed bytes replaced, which enciphers to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/ResEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool keyed = [] {
    ResEncoder::SetKey("Fuzz-key/Not.Shipped#29chars!");
    return true;
  }();
  (void)keyed;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string enc = ResEncoder::EncodeTxt(text);
  const std::string clean = ResEncoder::DecodeTxt(enc);
  if (ResEncoder::EncodeTxt(clean) != enc) __builtin_trap();
  return 0;
}
