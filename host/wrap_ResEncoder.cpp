// The resource cipher as scripts see it (Host.ResEncoder): the text and byte transforms, the
// bundle build step and the bundle offset. The key itself stays out of reach of the scripts.
#include "platform/script/LuaBind.h"
#include "resources/ResEncoder.h"

namespace {

std::string EncodeTxt(std::string_view text) { return ResEncoder::EncodeTxt(text); }
std::string DecodeTxt(std::string_view text) { return ResEncoder::DecodeTxt(text); }
void EncodeBundle(const std::string& directory) { ResEncoder::EncodeBundle(directory); }

}  // namespace

void Wrap_ResEncoder() {
  script::ClassBuilder<ResEncoder>("ResEncoder")
      .Static<&EncodeTxt>("EncodeTxt")
      .Static<&DecodeTxt>("DecodeTxt")
      .Static<&ResEncoder::EncodeBytes>("EncodeBytes")
      .Static<&ResEncoder::DecodeBytes>("DecodeBytes")
      .Static<&EncodeBundle>("EncodeBundle")
      .StaticField<&ResEncoder::maingame>("maingame")
      .Register();
}
