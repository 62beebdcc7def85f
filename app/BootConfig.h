#pragma once
// The boot configuration: what the boot scene of a device build would set. It comes from a JSON
// file (--config) and from command-line options, which win over the file. Relative folders in the
// file are taken from the file's own folder; on the command line, from the working folder.
//
// JSON keys (all optional):
//   "platform"            "Android" (default), "WindowsEditor", "OSXEditor", "WindowsPlayer",
//                         "IPhonePlayer", "OSXPlayer", "LinuxPlayer"
//   "systemLanguage"      an engine system language name ("English", "ChineseSimplified", ...)
//   "applicationVersion"  the installed application's version text
//   "region"
//   "persistentDataPath", "dataPath", "shippedDataPath", "resourcesPath"
//   "ipIndex", "isRobot", "robotCount"
//   "gameVersion", "timeOut"
//   "resLoadType"         "Resource" (default), "Bundle", "Auto"
//   "cipherKeyFile"       file holding the cipher key (first line)
//   "cipherKeyEnv"        environment variable holding the key (default QUILLMARSH_CIPHER_KEY);
//                         the key file wins over it, except that --cipher-key-env on the command
//                         line wins over a key file named in the file
//   "frameRate"           frames per second of the driver; 0 follows the game's request (in
//                         robot mode, 30 when the game makes none)
//   "frames", "seconds"   how long to run; 0 (default) runs until interrupted
//   "services"            the platform services' keys, identities and scripted SDK stand-ins
//                         (an object; its keys are listed in services/PlatformServices.h)
//   "maxBundleBytes"      largest bundle body the hot update takes where the server's table
//                         gives no size, and the largest size a row may give (512 MiB)
//   "maxVersionTableBytes", "maxVersionFileBytes"
//                         largest "versioninfo.ab" (and its table) and "GameVersionInfo.txt"
//                         (4 MiB, 1 MiB)
//   "maxBundleEntryBytes" largest asset read out of a bundle (256 MiB)
//   "maxReceiveQueueBytes" received payload bytes one connection holds for the scripts before
//                         it stops reading from its server until they are delivered (4 MiB)
//   "input"               touches and mouse moves by frame, in the user's place (a list; its
//                         events are described in platform/engine/input/InputScript.h)
// Numbers outside an option's range are refused with the key named.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/input/InputScript.h"
#include "net/NetConfig.h"
#include "resources/ResConfig.h"
#include "services/PlatformServices.h"

namespace CLI {
class App;
}

// A boot configuration that cannot be used; what() gives the reason.
class BootConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BootConfig {
  engine::RuntimePlatform platform = engine::RuntimePlatform::Android;
  engine::SystemLanguage systemLanguage = engine::SystemLanguage::Unknown;
  std::string applicationVersion = "1.0";
  std::string region;
  std::string persistentDataPath = "persistent";
  std::string dataPath = ".";
  std::string shippedDataPath;  // empty: dataPath + "/StreamingAssets"
  std::string resourcesPath;    // empty: dataPath

  int ipIndex = 0;
  bool isRobot = false;
  int robotCount = 1000;

  int gameVersion = 1;
  float timeOut = 5;

  eResLoadType resLoadType = eResLoadType::Resource;

  std::string cipherKeyFile;
  std::string cipherKeyEnv = "QUILLMARSH_CIPHER_KEY";
  // Where the two came from, for the messages about the key: an option or the file's key.
  std::string cipherKeyFileFrom;
  std::string cipherKeyEnvFrom;
  // The configuration file read, empty when none was given.
  std::string configFile;

  int frameRate = 0;
  long long frames = 0;
  double seconds = 0;

  ServicesConfig services;
  engine::InputScript input;

  std::uint64_t maxBundleBytes = ResConfig::maxBundleBytes;
  std::uint64_t maxVersionTableBytes = ResConfig::maxVersionTableBytes;
  std::uint64_t maxVersionFileBytes = ResConfig::maxVersionFileBytes;
  std::uint64_t maxBundleEntryBytes = engine::AssetBundle::maxEntryBytes;
  std::uint64_t maxReceiveQueueBytes = QelNet::NetConfig::maxReceiveQueueBytes;

  // Reads the command line (and the file it names). Returns false when the program should end
  // at once with exitCode (after --help: 0; a malformed command line: non-zero); the text to show
  // is already printed. Throws BootConfigError for a file that cannot be used.
  static bool Parse(int argc, char** argv, BootConfig& config, int& exitCode);

  // Applies the keys of a JSON text; relative folders are taken from base.
  void ApplyJson(const std::string& text, const std::filesystem::path& base);

  // The cipher key from the key file or the environment; empty when neither gives one.
  std::string ReadCipherKey() const;
  // Where ReadCipherKey takes the key from, in words ("the key file ... (--cipher-key-file)").
  std::string CipherKeyOrigin() const;

  // Checks the key, then creates the persistent folder and takes its lock (one client per
  // folder), and sets the device profile, the preferences folder, the built-in resources root and
  // the cipher key. Throws BootConfigError (for instance: no key where texts are deciphered, or
  // the folder is in use by another client).
  void ApplyToEngine() const;

 private:
  // Options given by name on the command line, mapped once parsing is done.
  struct NamedOptions {
    std::string platform;
    std::string language;
    std::string resLoadType;
  };
  static void AddOptions(CLI::App& app, BootConfig& config, std::string& configFile,
                         NamedOptions& named);
  void ApplyNamed(const NamedOptions& named);
};
