#include "host/HostBindings.h"

#include <mutex>

// One per wrap_<Class>.cpp; bases before the classes that derive from them.
void Wrap_GameObject();
void Wrap_Assets();
void Wrap_UIWidgets();
void Wrap_LuaManager();
void Wrap_LuaBehaviour();
void Wrap_UIManager();
void Wrap_UITableViewControl();
void Wrap_SceneTransition();
void Wrap_GameMain();
void Wrap_GameVersion();
void Wrap_Logger();
void Wrap_IPConfig();
void Wrap_ConfigReader();
void Wrap_ConfigManager();
void Wrap_Helper();
void Wrap_NetWork();
void Wrap_Connection_LS();
void Wrap_Connection_GS();
void Wrap_ResourceManager();
void Wrap_BundleLoader();
void Wrap_BundleVersion();
void Wrap_BundleDownloader();
void Wrap_ResEncoder();
void Wrap_FileHelper();
void Wrap_ObjectPool();
void Wrap_AudioSource();
void Wrap_SoundPlayer();
void Wrap_FixedPoint64();
void Wrap_Robot();
void Wrap_Tween();
void Wrap_TweenForLua();
void Wrap_LogViewerOverlay();
void Wrap_TextSprite();
void Wrap_ScrollViewUtils();
void Wrap_ButtonUtils();
void Wrap_TouchListener();
void Wrap_ColliderEvent2D();
void Wrap_BasicCameraFollow();
void Wrap_CameraPPV();
void Wrap_Animation();
void Wrap_Dropdown();
void Wrap_Physics2D();

void HostBindings::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    Wrap_GameObject();
    Wrap_Assets();
    Wrap_UIWidgets();
    Wrap_LuaManager();
    Wrap_LuaBehaviour();
    Wrap_UIManager();
    Wrap_UITableViewControl();
    Wrap_SceneTransition();
    Wrap_IPConfig();
    Wrap_GameMain();
    Wrap_GameVersion();
    Wrap_Logger();
    Wrap_ConfigReader();
    Wrap_ConfigManager();
    Wrap_Helper();
    Wrap_NetWork();
    Wrap_Connection_LS();
    Wrap_Connection_GS();
    Wrap_ResourceManager();
    Wrap_BundleLoader();
    Wrap_BundleVersion();
    Wrap_BundleDownloader();
    Wrap_ResEncoder();
    Wrap_FileHelper();
    Wrap_ObjectPool();
    Wrap_AudioSource();
    Wrap_SoundPlayer();
    Wrap_FixedPoint64();
    Wrap_Robot();
    Wrap_Tween();
    Wrap_TweenForLua();
    Wrap_LogViewerOverlay();
    Wrap_TextSprite();
    Wrap_ScrollViewUtils();
    Wrap_ButtonUtils();
    Wrap_TouchListener();
    Wrap_ColliderEvent2D();
    Wrap_BasicCameraFollow();
    Wrap_CameraPPV();
    Wrap_Animation();
    Wrap_Dropdown();
    Wrap_Physics2D();
  });
}
