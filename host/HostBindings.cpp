#include "host/HostBindings.h"

#include <mutex>

// One per wrap_<Class>.cpp; bases before the classes that derive from them.
void Wrap_GameObject();
void Wrap_Assets();
void Wrap_LuaManager();
void Wrap_LuaBehaviour();
void Wrap_UIManager();
void Wrap_GameMain();
void Wrap_NetWork();
void Wrap_Connection_LS();
void Wrap_Connection_GS();
void Wrap_ResourceManager();
void Wrap_BundleLoader();

void HostBindings::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    Wrap_GameObject();
    Wrap_Assets();
    Wrap_LuaManager();
    Wrap_LuaBehaviour();
    Wrap_UIManager();
    Wrap_GameMain();
    Wrap_NetWork();
    Wrap_Connection_LS();
    Wrap_Connection_GS();
    Wrap_ResourceManager();
    Wrap_BundleLoader();
  });
}
