#pragma once
// What the host knows of the device it runs on: platform kind, system language, application
// version, region, screen and safe area, and the folders it reads and writes. Set once from the
// boot configuration (tests set it directly); read from any thread.
#include <string>

namespace engine {

enum class RuntimePlatform : int {
  Android = 0,
  WindowsEditor,
  OSXEditor,
  WindowsPlayer,
  IPhonePlayer,
  OSXPlayer,
  LinuxPlayer,
};

// The system languages the device can report.
enum class SystemLanguage : int {
  Afrikaans = 0,
  Arabic,
  Basque,
  Belarusian,
  Bulgarian,
  Catalan,
  Chinese,
  Czech,
  Danish,
  Dutch,
  English,
  Estonian,
  Faroese,
  Finnish,
  French,
  German,
  Greek,
  Hebrew,
  Hungarian,
  Icelandic,
  Indonesian,
  Italian,
  Japanese,
  Korean,
  Latvian,
  Lithuanian,
  Norwegian,
  Polish,
  Portuguese,
  Romanian,
  Russian,
  SerboCroatian,
  Slovak,
  Slovenian,
  Spanish,
  Swedish,
  Thai,
  Turkish,
  Ukrainian,
  Vietnamese,
  ChineseSimplified,
  ChineseTraditional,
  Unknown,
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Rect&) const = default;
};

struct DeviceProfileData {
  RuntimePlatform platform = RuntimePlatform::Android;
  SystemLanguage systemLanguage = SystemLanguage::Unknown;
  std::string version = "1.0";
  std::string region;
  int screenWidth = 1280;
  int screenHeight = 720;
  Rect safeArea{0, 0, 1280, 720};
  std::string persistentDataPath = ".";
  std::string dataPath = ".";
  std::string streamingAssetsPath = "StreamingAssets";
};

class DeviceProfile {
 public:
  // The whole profile at once (a copy) and its replacement.
  static DeviceProfileData Get();
  static void Set(const DeviceProfileData& data);
  // Back to the defaults above.
  static void Reset();

  static RuntimePlatform Platform();
  static void SetPlatform(RuntimePlatform platform);
  // True for the Windows and macOS editors.
  static bool IsEditor();
  static bool IsEditor(RuntimePlatform platform);

  static SystemLanguage Language();
  static void SetLanguage(SystemLanguage language);

  static std::string Version();
  static std::string Region();
  static int ScreenWidth();
  static int ScreenHeight();
  static Rect SafeArea();

  static std::string PersistentDataPath();
  static void SetPersistentDataPath(std::string path);
  static std::string DataPath();
  static std::string StreamingAssetsPath();
};

// Names as the engine spells them ("Android", "WindowsEditor", "ChineseSimplified", ...).
const char* RuntimePlatformName(RuntimePlatform platform);
const char* SystemLanguageName(SystemLanguage language);

}  // namespace engine
