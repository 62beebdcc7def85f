#include "host/CipherCheck.h"

#include <algorithm>

#include "resources/ResConfig.h"

bool CipherCheck::ReadsAsText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
  });
}

std::string CipherCheck::WrongKeyMessage(const std::string& what) {
  const std::string origin =
      ResConfig::cipherKeyOrigin.empty() ? std::string("an unnamed source") : ResConfig::cipherKeyOrigin;
  return what + " does not decipher with the configured cipher key, from " + origin +
         ": what was read is not text (check that the key is the one the bundles were packed with; "
         "the deciphered bytes are not shown)";
}
