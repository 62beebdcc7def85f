#include "platform/engine/DeviceProfile.h"

#include <mutex>

namespace engine {
namespace {

std::mutex g_mutex;
DeviceProfileData& Data() {
  static DeviceProfileData data;
  return data;
}

template <typename F>
auto Read(F f) {
  std::lock_guard lock(g_mutex);
  return f(Data());
}

}  // namespace

DeviceProfileData DeviceProfile::Get() {
  return Read([](const DeviceProfileData& d) { return d; });
}
void DeviceProfile::Set(const DeviceProfileData& data) {
  std::lock_guard lock(g_mutex);
  Data() = data;
}
void DeviceProfile::Reset() { Set(DeviceProfileData{}); }

RuntimePlatform DeviceProfile::Platform() {
  return Read([](const DeviceProfileData& d) { return d.platform; });
}
void DeviceProfile::SetPlatform(RuntimePlatform platform) {
  std::lock_guard lock(g_mutex);
  Data().platform = platform;
}
bool DeviceProfile::IsEditor(RuntimePlatform platform) {
  return platform == RuntimePlatform::WindowsEditor || platform == RuntimePlatform::OSXEditor;
}
bool DeviceProfile::IsEditor() { return IsEditor(Platform()); }

SystemLanguage DeviceProfile::Language() {
  return Read([](const DeviceProfileData& d) { return d.systemLanguage; });
}
void DeviceProfile::SetLanguage(SystemLanguage language) {
  std::lock_guard lock(g_mutex);
  Data().systemLanguage = language;
}

std::string DeviceProfile::Version() {
  return Read([](const DeviceProfileData& d) { return d.version; });
}
std::string DeviceProfile::Region() {
  return Read([](const DeviceProfileData& d) { return d.region; });
}
int DeviceProfile::ScreenWidth() {
  return Read([](const DeviceProfileData& d) { return d.screenWidth; });
}
int DeviceProfile::ScreenHeight() {
  return Read([](const DeviceProfileData& d) { return d.screenHeight; });
}
Rect DeviceProfile::SafeArea() {
  return Read([](const DeviceProfileData& d) { return d.safeArea; });
}
std::string DeviceProfile::PersistentDataPath() {
  return Read([](const DeviceProfileData& d) { return d.persistentDataPath; });
}
void DeviceProfile::SetPersistentDataPath(std::string path) {
  std::lock_guard lock(g_mutex);
  Data().persistentDataPath = std::move(path);
}
std::string DeviceProfile::DataPath() {
  return Read([](const DeviceProfileData& d) { return d.dataPath; });
}
std::string DeviceProfile::StreamingAssetsPath() {
  return Read([](const DeviceProfileData& d) { return d.streamingAssetsPath; });
}

const char* RuntimePlatformName(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::WindowsEditor: return "WindowsEditor";
    case RuntimePlatform::OSXEditor: return "OSXEditor";
    case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    case RuntimePlatform::OSXPlayer: return "OSXPlayer";
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
  }
  return "Android";
}

const char* SystemLanguageName(SystemLanguage language) {
  static const char* const kNames[] = {
      "Afrikaans", "Arabic",     "Basque",      "Belarusian",        "Bulgarian",
      "Catalan",   "Chinese",    "Czech",       "Danish",            "Dutch",
      "English",   "Estonian",   "Faroese",     "Finnish",           "French",
      "German",    "Greek",      "Hebrew",      "Hungarian",         "Icelandic",
      "Indonesian", "Italian",   "Japanese",    "Korean",            "Latvian",
      "Lithuanian", "Norwegian", "Polish",      "Portuguese",        "Romanian",
      "Russian",   "SerboCroatian", "Slovak",   "Slovenian",         "Spanish",
      "Swedish",   "Thai",       "Turkish",     "Ukrainian",         "Vietnamese",
      "ChineseSimplified", "ChineseTraditional", "Unknown"};
  auto index = static_cast<int>(language);
  if (index < 0 || index >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "Unknown";
  return kNames[index];
}

}  // namespace engine
