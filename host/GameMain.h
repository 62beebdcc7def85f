#pragma once
// The application's persistent main object. When it wakes it restores the player's local
// settings (with the first-run defaults; in robot mode it only opens the bundles and loads the
// server list); on its first frame it settles the locally kept bundle
// state against the application version, initialises the bundle version table, the bundle loader
// and the server list, and loads the scene "InitData". Afterwards it holds the selected server
// entry with its hot-update addresses, the load route and the editor switches, opens and closes
// the login-server connection for the scripts and pumps both server connections every frame.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "host/IPConfig.h"
#include "platform/engine/Component.h"
#include "resources/ResConfig.h"
#include "schema/pb_game.pb.h"

class GameMain : public engine::Component {
 public:
  using eResLoadType = ::eResLoadType;
  enum class eEditorMode : int { Close = 1 };

  GameMain();
  ~GameMain() override;

  static GameMain* Instance() { return instance; }

  // Fields set by the boot scene (before the object wakes) and reachable from the scripts.
  std::shared_ptr<IPConfig> IpCfg;
  int IpIndex = 0;
  bool bUseEditorHotUpdateTest = false;
  bool IsRobot = false;

  const std::string& LoginId() const { return loginId; }
  void SetLoginId(std::string id) { loginId = std::move(id); }

  // Outside the Windows and macOS editors each read stores and yields Auto.
  eResLoadType ResLoadType();
  void SetResLoadType(eResLoadType type);
  // Outside the same editors each read stores and yields Close.
  eEditorMode EditorMode();
  void SetEditorMode(eEditorMode mode) { editorMode = mode; }

  static pb_game::ELanguage Language() { return language; }
  static void SetLanguage(pb_game::ELanguage value);
  static bool CompareLanguage(int l) { return l == static_cast<int>(language); }
  int GetLanguageByInt() const { return static_cast<int>(language); }

  // The hot-update addresses of entry IpIndex (entry 0 included); an index outside the list
  // raises the list's out-of-range error.
  std::string HotUpdateURL() const;
  std::string HotUpdateURL_CDN() const;
  bool HotUpdateURL_IsUseHotUpgrade() const;

  // Class-wide; kept in the resource settings, which the bundle and text rules read.
  static bool UseEditorResDecodeTest() { return ResConfig::bUseEditorResDecodeTest; }
  static void SetUseEditorResDecodeTest(bool value);

  bool OpenBGM() const { return openBGM; }
  void SetOpenBGM(bool value);
  bool OpenSE() const { return openSE; }
  void SetOpenSE(bool value);

  static bool DebugShow() { return bDebugShow; }
  static void SetDebugShow(bool value);

  bool IsServerGame() const { return IpIndex != 0; }
  // Opens the login-server connection to entry IpIndex on a port drawn from its range; an entry
  // whose range is not a valid port range is refused with its error. Nothing while IpIndex is 0.
  void ReConnnectServer();
  // Stops the login-server and then the game-server connection. Nothing while IpIndex is 0.
  void StopConnectServer();

  // Class-wide switches.
  static inline pb_game::ELanguage language = pb_game::ChineseSimplified;
  static inline bool bDebugShow = false;

  // The language the first run derives from the device's system language.
  static pb_game::ELanguage LanguageFromSystem(engine::SystemLanguage systemLanguage);

  // Boot-scene values of the load route and the editor mode (before the object wakes). The load
  // route is written through to the resource settings when it wakes and at every change.
  eResLoadType resLoadType = eResLoadType::Resource;
  eEditorMode editorMode = eEditorMode::Close;

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  static inline GameMain* instance = nullptr;

  void FirstRunSetUp();
  // The first-frame steps: application version, upgrade mark, bundle state, server list, scene.
  void FirstFrame();

  std::string loginId;
  bool openBGM = true;
  bool openSE = true;
};
