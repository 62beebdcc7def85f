// GameVersion as scripts see it (Host.GameVersion). The check's result reaches the scripts as a
// table {IsError = bool, NeedUpgrade = bool}.
#include "host/GameVersion.h"
#include "host/CheckResultBinding.h"
#include "platform/script/LuaBind.h"

namespace {

int CheckNeedUpgrade(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    GameVersion& self = script::Stack<GameVersion&>::Get(L, 1);
    const GameVersion::sCheckNeedUpgradeResult result = self.CheckNeedUpgrade();
    CheckResultBinding::Push(L, result);
    return 1;
  });
}

}  // namespace

void Wrap_GameVersion() {
  script::ClassBuilder<GameVersion>("GameVersion")
      .Base<engine::Component>()
      .Instance<&GameVersion::Instance>()
      .Field<&GameVersion::TimeOut>("TimeOut")
      .Property<&GameVersion::Version, &GameVersion::SetVersion>("Version")
      .Raw("CheckNeedUpgrade", &CheckNeedUpgrade)
      .Register();
}
