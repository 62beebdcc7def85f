// GameMain as scripts see it (Host.GameMain).
#include "host/GameMain.h"
#include "platform/script/LuaBind.h"

namespace {

const std::string& LoginIdOf(GameMain& self) { return self.LoginId(); }
void SetLoginIdOf(GameMain& self, const std::string& id) { self.SetLoginId(id); }
int LanguageOf() { return static_cast<int>(GameMain::Language()); }
void SetLanguageOf(int value) { GameMain::SetLanguage(static_cast<pb_game::ELanguage>(value)); }

// The list object itself stays with GameMain; a list the scripts assign is copied into it (its
// entries are shared, as the list holds them by reference).
IPConfig* IpCfgOf(GameMain& self) { return self.IpCfg.get(); }
void SetIpCfgOf(GameMain& self, IPConfig& list) {
  if (&list != self.IpCfg.get()) *self.IpCfg = list;
}

}  // namespace

void Wrap_GameMain() {
  script::ClassBuilder<GameMain>("GameMain")
      .Base<engine::Component>()
      .Instance<&GameMain::Instance>()
      .Property<&IpCfgOf, &SetIpCfgOf>("IpCfg")
      .Field<&GameMain::IpIndex>("IpIndex")
      .Field<&GameMain::bUseEditorHotUpdateTest>("bUseEditorHotUpdateTest")
      .Field<&GameMain::IsRobot>("IsRobot")
      .Property<&LoginIdOf, &SetLoginIdOf>("LoginId")
      .Property<&GameMain::ResLoadType, &GameMain::SetResLoadType>("ResLoadType")
      .Property<&GameMain::EditorMode, &GameMain::SetEditorMode>("EditorMode")
      .StaticProperty<&LanguageOf, &SetLanguageOf>("Language")
      .Static<&GameMain::CompareLanguage>("CompareLanguage")
      .Method<&GameMain::GetLanguageByInt>("GetLanguageByInt")
      .Property<&GameMain::HotUpdateURL>("HotUpdateURL")
      .Property<&GameMain::HotUpdateURL_CDN>("HotUpdateURL_CDN")
      .Property<&GameMain::HotUpdateURL_IsUseHotUpgrade>("HotUpdateURL_IsUseHotUpgrade")
      .StaticProperty<&GameMain::UseEditorResDecodeTest, &GameMain::SetUseEditorResDecodeTest>(
          "UseEditorResDecodeTest")
      .Property<&GameMain::OpenBGM, &GameMain::SetOpenBGM>("OpenBGM")
      .Property<&GameMain::OpenSE, &GameMain::SetOpenSE>("OpenSE")
      .StaticProperty<&GameMain::DebugShow, &GameMain::SetDebugShow>("DebugShow")
      .Method<&GameMain::IsServerGame>("IsServerGame")
      .Method<&GameMain::ReConnnectServer>("ReConnnectServer")
      .Method<&GameMain::StopConnectServer>("StopConnectServer")
      .Enum("eResLoadType", {{"Resource", 1}, {"Bundle", 2}, {"Auto", 3}})
      .Enum("eEditorMode", {{"Close", 1}})
      .Register();
}
