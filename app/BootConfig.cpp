#include "app/BootConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/PackCheck.h"
#include "app/PersistentLock.h"
#include "platform/engine/AssetBundle.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Resources.h"
#include "resources/ResEncoder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::map<std::string, engine::RuntimePlatform> PlatformNames() {
  std::map<std::string, engine::RuntimePlatform> names;
  for (int i = 0; i <= static_cast<int>(engine::RuntimePlatform::LinuxPlayer); ++i) {
    auto p = static_cast<engine::RuntimePlatform>(i);
    names[engine::RuntimePlatformName(p)] = p;
  }
  return names;
}

std::map<std::string, engine::SystemLanguage> LanguageNames() {
  std::map<std::string, engine::SystemLanguage> names;
  for (int i = 0; i <= static_cast<int>(engine::SystemLanguage::Unknown); ++i) {
    auto l = static_cast<engine::SystemLanguage>(i);
    names[engine::SystemLanguageName(l)] = l;
  }
  return names;
}

const std::map<std::string, eResLoadType>& LoadTypeNames() {
  static const std::map<std::string, eResLoadType> names{
      {"Resource", eResLoadType::Resource}, {"Bundle", eResLoadType::Bundle}, {"Auto", eResLoadType::Auto}};
  return names;
}

template <class T>
T Named(const std::map<std::string, T>& names, const std::string& name, const char* what) {
  auto it = names.find(name);
  if (it == names.end()) throw BootConfigError(std::string("unknown ") + what + " \"" + name + "\"");
  return it->second;
}

std::string Resolve(const std::string& path, const fs::path& base) {
  if (path.empty()) return path;
  fs::path p(path);
  return p.is_absolute() ? p.lexically_normal().string() : (base / p).lexically_normal().string();
}

// A number of the configuration read as T, refused with the key named when it is not a whole
// number (for integer T) or lies outside min to max, instead of being converted with a wrap.
template <class T>
T Number(const json& j, const char* key, T min, T max) {
  const json& value = j[key];
  if (!value.is_number()) return value.get<T>();  // the library's type error
  auto outside = [&](const std::string& shown) {
    return BootConfigError(std::string(key) + ": " + shown + " is outside " + json(min).dump() +
                           " to " + json(max).dump());
  };
  if constexpr (std::is_integral_v<T>) {
    if (value.is_number_float()) {
      // Past 64 bits the parser keeps a whole number as a double.
      const double d = value.get<double>();
      if (std::isfinite(d) && std::floor(d) == d) throw outside(value.dump());
      throw BootConfigError(std::string(key) + ": " + value.dump() + " is not a whole number");
    }
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(max) || (min > 0 && v < static_cast<std::uint64_t>(min)))
        throw outside(std::to_string(v));
      return static_cast<T>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(min) ||
        (max <= static_cast<T>(INT64_MAX) && v > static_cast<std::int64_t>(max)))
      throw outside(std::to_string(v));
    return static_cast<T>(v);
  } else {
    const double v = value.get<double>();
    if (!(v >= static_cast<double>(min) && v <= static_cast<double>(max))) throw outside(value.dump());
    return static_cast<T>(v);
  }
}

template <class T>
T NonNegative(const json& j, const char* key) {
  return Number<T>(j, key, T{0}, std::numeric_limits<T>::max());
}

// A byte limit: at least 1, and small enough for a signed 64-bit size.
std::uint64_t ByteLimit(const json& j, const char* key) {
  return Number<std::uint64_t>(j, key, 1, static_cast<std::uint64_t>(INT64_MAX));
}

void CheckRanges(const BootConfig& c) {
  if (c.ipIndex < 0) throw BootConfigError("ipIndex must not be negative");
  if (c.robotCount < 0) throw BootConfigError("robotCount must not be negative");
  if (!(c.timeOut >= 0)) throw BootConfigError("timeOut must not be negative");
  if (c.frameRate < 0) throw BootConfigError("frameRate must not be negative");
  if (c.frames < 0) throw BootConfigError("frames must not be negative");
  if (!(c.seconds >= 0)) throw BootConfigError("seconds must not be negative");
}

// The kind of value each key takes; a value of another kind is refused with the key named.
void CheckTypes(const json& j) {
  enum Kind { Text, Flag, Number, Object, List };
  static const std::map<std::string, Kind> kinds{
      {"platform", Text}, {"systemLanguage", Text}, {"applicationVersion", Text}, {"region", Text},
      {"persistentDataPath", Text}, {"dataPath", Text}, {"shippedDataPath", Text},
      {"resourcesPath", Text}, {"ipIndex", Number}, {"isRobot", Flag}, {"robotCount", Number},
      {"gameVersion", Number}, {"timeOut", Number}, {"resLoadType", Text}, {"cipherKeyFile", Text},
      {"cipherKeyEnv", Text}, {"frameRate", Number}, {"frames", Number}, {"seconds", Number},
      {"services", Object}, {"maxBundleBytes", Number}, {"maxVersionTableBytes", Number},
      {"maxVersionFileBytes", Number}, {"maxBundleEntryBytes", Number}, {"maxReceiveQueueBytes", Number},
      {"input", List}};
  for (const auto& [key, value] : j.items()) {
    const auto it = kinds.find(key);
    if (it == kinds.end()) continue;
    const Kind kind = it->second;
    const bool fits = kind == Text     ? value.is_string()
                      : kind == Flag   ? value.is_boolean()
                      : kind == Number ? value.is_number()
                      : kind == Object ? value.is_object()
                                       : value.is_array();
    if (fits) continue;
    static const char* const names[] = {"a text", "true or false", "a number", "an object", "a list"};
    throw BootConfigError("\"" + key + "\" must be " + names[kind] + ", not " + value.type_name());
  }
}

// Refuses a negative number; CLI11's own range check would print the type's largest value.
const CLI::Validator& NotNegative() {
  static const CLI::Validator validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value)) return "\"" + text + "\" is not a number";
        if (!(value >= 0)) return "must not be negative (given " + text + ")";
        return {};
      },
      "NOT NEGATIVE");
  return validator;
}

}  // namespace

void BootConfig::ApplyJson(const std::string& text, const fs::path& base) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    throw BootConfigError(std::string("the configuration is not JSON: ") + e.what());
  }
  if (!j.is_object()) throw BootConfigError("the configuration must be a JSON object");
  static const char* const kKeys[] = {
      "platform", "systemLanguage", "applicationVersion", "region", "persistentDataPath",
      "dataPath", "shippedDataPath", "resourcesPath", "ipIndex", "isRobot", "robotCount",
      "gameVersion", "timeOut", "resLoadType", "cipherKeyFile", "cipherKeyEnv", "frameRate",
      "frames", "seconds", "services", "maxBundleBytes", "maxVersionTableBytes",
      "maxVersionFileBytes", "maxBundleEntryBytes", "maxReceiveQueueBytes", "input"};
  for (const auto& [key, value] : j.items()) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      throw BootConfigError("unknown configuration key \"" + key + "\"");
  }
  CheckTypes(j);
  try {
    if (j.contains("platform")) platform = Named(PlatformNames(), j["platform"].get<std::string>(), "platform");
    if (j.contains("systemLanguage"))
      systemLanguage = Named(LanguageNames(), j["systemLanguage"].get<std::string>(), "system language");
    if (j.contains("applicationVersion")) applicationVersion = j["applicationVersion"].get<std::string>();
    if (j.contains("region")) region = j["region"].get<std::string>();
    if (j.contains("persistentDataPath")) persistentDataPath = Resolve(j["persistentDataPath"].get<std::string>(), base);
    if (j.contains("dataPath")) dataPath = Resolve(j["dataPath"].get<std::string>(), base);
    if (j.contains("shippedDataPath")) shippedDataPath = Resolve(j["shippedDataPath"].get<std::string>(), base);
    if (j.contains("resourcesPath")) resourcesPath = Resolve(j["resourcesPath"].get<std::string>(), base);
    if (j.contains("ipIndex")) ipIndex = NonNegative<int>(j, "ipIndex");
    if (j.contains("isRobot")) isRobot = j["isRobot"].get<bool>();
    if (j.contains("robotCount")) robotCount = NonNegative<int>(j, "robotCount");
    if (j.contains("gameVersion"))
      gameVersion = Number<int>(j, "gameVersion", INT32_MIN, INT32_MAX);
    if (j.contains("timeOut")) timeOut = NonNegative<float>(j, "timeOut");
    if (j.contains("resLoadType")) resLoadType = Named(LoadTypeNames(), j["resLoadType"].get<std::string>(), "resLoadType");
    if (j.contains("cipherKeyFile")) {
      cipherKeyFile = Resolve(j["cipherKeyFile"].get<std::string>(), base);
      cipherKeyFileFrom = "\"cipherKeyFile\" in the configuration file";
    }
    if (j.contains("cipherKeyEnv")) {
      cipherKeyEnv = j["cipherKeyEnv"].get<std::string>();
      cipherKeyEnvFrom = "\"cipherKeyEnv\" in the configuration file";
    }
    if (j.contains("frameRate")) frameRate = NonNegative<int>(j, "frameRate");
    if (j.contains("frames")) frames = NonNegative<long long>(j, "frames");
    if (j.contains("seconds")) seconds = NonNegative<double>(j, "seconds");
    if (j.contains("maxBundleBytes")) maxBundleBytes = ByteLimit(j, "maxBundleBytes");
    if (j.contains("maxVersionTableBytes")) maxVersionTableBytes = ByteLimit(j, "maxVersionTableBytes");
    if (j.contains("maxVersionFileBytes")) maxVersionFileBytes = ByteLimit(j, "maxVersionFileBytes");
    if (j.contains("maxBundleEntryBytes")) maxBundleEntryBytes = ByteLimit(j, "maxBundleEntryBytes");
    if (j.contains("maxReceiveQueueBytes")) maxReceiveQueueBytes = ByteLimit(j, "maxReceiveQueueBytes");
    if (j.contains("services")) services = ServicesConfig::FromJson(j["services"]);
    if (j.contains("input")) input = engine::InputScript::FromJson(j["input"]);
  } catch (const std::invalid_argument& e) {
    throw BootConfigError(e.what());
  } catch (const json::exception& e) {
    throw BootConfigError(std::string("a configuration value has the wrong type: ") + e.what());
  }
  CheckRanges(*this);
}

void BootConfig::AddOptions(CLI::App& app, BootConfig& c, std::string& configFile,
                            NamedOptions& named) {
  static const auto platforms = PlatformNames();
  static const auto languages = LanguageNames();
  auto keys = [](const auto& names) {
    std::vector<std::string> list;
    for (const auto& [name, value] : names) list.push_back(name);
    return list;
  };
  // An option given twice takes its last value, so that wrappers can put defaults first.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--config", configFile, "JSON boot configuration file (options below win over it)")
      ->check(CLI::ExistingFile);
  app.add_option("--platform", named.platform,
                 "platform kind (default Android); bundles made by quillmarsh-pack, the example's "
                 "included, read on " + PackCheck::PackedKinds())
      ->check(CLI::IsMember(keys(platforms)));
  app.add_option("--language", named.language, "system language of the device (an engine language name)")
      ->check(CLI::IsMember(keys(languages)));
  app.add_option("--app-version", c.applicationVersion, "installed application's version text");
  app.add_option("--region", c.region, "device region");
  app.add_option("--persistent-dir", c.persistentDataPath, "persistent data folder (preferences, downloads)");
  app.add_option("--data-dir", c.dataPath, "application data folder");
  app.add_option("--shipped-dir", c.shippedDataPath, "shipped data folder (bundles shipped with the build)");
  app.add_option("--resources-dir", c.resourcesPath, "built-in resources folder");
  app.add_option("--ip-index", c.ipIndex, "selected server entry (0: none)")->check(NotNegative());
  app.add_flag("--robot,!--no-robot", c.isRobot, "robot mode");
  app.add_option("--robot-count", c.robotCount, "number of robots")->check(NotNegative());
  app.add_option("--game-version", c.gameVersion, "built-in game version");
  app.add_option("--timeout", c.timeOut, "seconds the game version check may wait")->check(NotNegative());
  app.add_option("--res-load-type", named.resLoadType, "where resources load from in the editors")
      ->check(CLI::IsMember(keys(LoadTypeNames())));
  app.add_option("--cipher-key-file", c.cipherKeyFile, "file holding the cipher key");
  app.add_option("--cipher-key-env", c.cipherKeyEnv, "environment variable holding the cipher key");
  app.add_option("--frame-rate", c.frameRate, "frames per second (0: as the game asks)")->check(NotNegative());
  app.add_option("--frames", c.frames, "frames to run (0: no limit)")->check(NotNegative());
  app.add_option("--seconds", c.seconds, "seconds to run (0: no limit)")->check(NotNegative());
}

void BootConfig::ApplyNamed(const NamedOptions& named) {
  if (!named.platform.empty()) platform = Named(PlatformNames(), named.platform, "platform");
  if (!named.language.empty()) systemLanguage = Named(LanguageNames(), named.language, "system language");
  if (!named.resLoadType.empty()) resLoadType = Named(LoadTypeNames(), named.resLoadType, "resLoadType");
}

bool BootConfig::Parse(int argc, char** argv, BootConfig& config, int& exitCode) {
  // First pass: only to find the configuration file; its values are then overridden by a second
  // pass of the whole command line.
  {
    BootConfig scratch;
    std::string configFile;
    NamedOptions named;
    CLI::App app{"quillmarsh: the client host, headless"};
    AddOptions(app, scratch, configFile, named);
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      exitCode = app.exit(e);
      return false;
    }
    if (!configFile.empty()) {
      std::ifstream in(configFile, std::ios::binary);
      if (!in) throw BootConfigError("cannot read the configuration file " + configFile);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      try {
        config.ApplyJson(text, fs::absolute(configFile).parent_path());
      } catch (const BootConfigError& e) {
        throw BootConfigError(configFile + ": " + e.what());
      }
    }
  }
  std::string configFile;
  NamedOptions named;
  CLI::App app{"quillmarsh: the client host, headless"};
  AddOptions(app, config, configFile, named);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exitCode = app.exit(e);
    return false;
  }
  config.ApplyNamed(named);
  config.configFile = configFile;
  // The command line wins over the file: a key variable given there replaces the file's key file.
  if (app.count("--cipher-key-file") > 0) config.cipherKeyFileFrom = "--cipher-key-file";
  if (app.count("--cipher-key-env") > 0) {
    config.cipherKeyEnvFrom = "--cipher-key-env";
    if (app.count("--cipher-key-file") == 0) config.cipherKeyFile.clear();
  }
  CheckRanges(config);
  return true;
}

std::string BootConfig::ReadCipherKey() const {
  std::string key;
  if (!cipherKeyFile.empty()) {
    std::ifstream in(cipherKeyFile, std::ios::binary);
    if (!in) throw BootConfigError("cannot read the cipher key file " + cipherKeyFile);
    std::getline(in, key);
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) throw BootConfigError("the cipher key file " + cipherKeyFile + " is empty");
  } else if (!cipherKeyEnv.empty()) {
    if (const char* value = std::getenv(cipherKeyEnv.c_str())) key = value;
  }
  return key;
}

std::string BootConfig::CipherKeyOrigin() const {
  auto from = [](const std::string& where) { return where.empty() ? std::string() : " (" + where + ")"; };
  if (!cipherKeyFile.empty()) return "the key file " + cipherKeyFile + from(cipherKeyFileFrom);
  if (!cipherKeyEnv.empty()) return "the environment variable " + cipherKeyEnv + from(cipherKeyEnvFrom);
  return "no key file and no key variable";
}

void BootConfig::ApplyToEngine() const {
  engine::DeviceProfileData device;
  device.platform = platform;
  device.systemLanguage = systemLanguage;
  device.version = applicationVersion;
  device.region = region;
  device.persistentDataPath = fs::absolute(persistentDataPath).lexically_normal().string();
  device.dataPath = fs::absolute(dataPath).lexically_normal().string();
  device.streamingAssetsPath = shippedDataPath.empty()
                                   ? (fs::path(device.dataPath) / "StreamingAssets").string()
                                   : fs::absolute(shippedDataPath).lexically_normal().string();

  // Nothing is created before the configuration is known to be usable.
  if (const std::string why = PackCheck::Mismatch(platform, device.streamingAssetsPath); !why.empty())
    throw BootConfigError(why);
  const std::string usualStart =
      configFile.empty() ? " (the usual start is --config FILE with a boot configuration; see --help)" : "";
  const std::string key = ReadCipherKey();
  if (!key.empty()) {
    try {
      ResEncoder::SetKey(key);
    } catch (const std::invalid_argument& e) {
      throw BootConfigError(std::string("the cipher key from ") + CipherKeyOrigin() + " is not usable: " + e.what());
    }
    ResConfig::cipherKeyOrigin = CipherKeyOrigin();
  } else if (ResConfig::DecipherTexts(platform)) {
    throw BootConfigError(std::string("no cipher key: ") + engine::RuntimePlatformName(platform) +
                          " deciphers its scripts and tables; give --cipher-key-file or set " +
                          (cipherKeyEnv.empty() ? std::string("a key variable") : cipherKeyEnv) + usualStart);
  }

  ResConfig::maxBundleBytes = maxBundleBytes;
  ResConfig::maxVersionTableBytes = maxVersionTableBytes;
  ResConfig::maxVersionFileBytes = maxVersionFileBytes;
  engine::AssetBundle::maxEntryBytes = maxBundleEntryBytes;
  QelNet::NetConfig::maxReceiveQueueBytes = maxReceiveQueueBytes;
  std::error_code ec;
  fs::create_directories(device.persistentDataPath, ec);
  if (ec) throw BootConfigError("cannot create the persistent data folder " + device.persistentDataPath + ": " + ec.message());
  std::string lockError, lockWarning;
  if (!PersistentLock::Acquire(device.persistentDataPath, lockError, lockWarning)) throw BootConfigError(lockError);
  if (!lockWarning.empty()) std::fprintf(stderr, "quillmarsh: %s\n", lockWarning.c_str());
  // Left by a process killed in the middle of a write.
  engine::AtomicFile::RemoveStaleTemporaries(device.persistentDataPath);

  engine::DeviceProfile::Set(device);
  engine::PlayerPrefs::Init(device.persistentDataPath);
  engine::Resources::SetRoot(resourcesPath.empty() ? device.dataPath
                                                   : fs::absolute(resourcesPath).lexically_normal().string());
}
