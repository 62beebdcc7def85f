#pragma once
// Settings of the resource subsystem that the application host owns and writes at start-up
// (and the scripts change through it): the editor's decipher switch and the load route. The
// rules of where texts are deciphered and where bundles open at their offset read them here.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/DeviceProfile.h"

// Where resources are loaded from.
enum class eResLoadType : int { Resource = 1, Bundle = 2, Auto = 3 };

class ResConfig {
 public:
  // In the Windows editor: decipher texts and open bundles at their offset as on devices.
  static inline bool bUseEditorResDecodeTest = false;
  // The stored load route; read it through ResLoadType().
  static inline eResLoadType resLoadType = eResLoadType::Resource;
  // Where the cipher key came from, in words, for the messages of texts that do not decipher.
  static inline std::string cipherKeyOrigin;

  // Bounds on what the hot-update server sends, in bytes: one bundle body (where the server's
  // table gives no size; also the largest size a table row may give), the version bundle
  // "versioninfo.ab" with its table, and the game version file.
  static inline std::uint64_t maxBundleBytes = 512ull << 20;
  static inline std::uint64_t maxVersionTableBytes = 4ull << 20;
  static inline std::uint64_t maxVersionFileBytes = 1ull << 20;

  // The route in force: outside the Windows and macOS editors every read stores and yields Auto.
  static eResLoadType ResLoadType();

  // The Android, iPhone and Windows player builds.
  static bool IsDevicePlayer(engine::RuntimePlatform platform);

  // Scripts and text tables are deciphered after loading.
  static bool DecipherTexts();
  static bool DecipherTexts(engine::RuntimePlatform platform);

  // The offset at which content bundles are opened, or none where bundles are not opened at all.
  // ("versioninfo.ab" is always opened at offset 0 and does not follow this rule.)
  static std::optional<std::uint64_t> BundleOffset();
  static std::optional<std::uint64_t> BundleOffset(engine::RuntimePlatform platform);
};
