// GameMain as scripts see it (Host.GameMain).
#include "host/GameMain.h"
#include "platform/script/LuaBind.h"

namespace {

const std::string& LoginIdOf(GameMain& self) { return self.LoginId(); }
void SetLoginIdOf(GameMain& self, const std::string& id) { self.SetLoginId(id); }
int LanguageOf() { return static_cast<int>(GameMain::Language()); }
void SetLanguageOf(int value) { GameMain::SetLanguage(static_cast<pb_game::ELanguage>(value)); }

// The list object is shared with the scripts: a list they assign replaces GameMain's, so their
// later changes to it are what GameMain reads; a list they hold stays alive after it is replaced.
std::shared_ptr<IPConfig> IpCfgOf(GameMain& self) { return self.IpCfg; }
void SetIpCfgOf(GameMain& self, std::shared_ptr<IPConfig> list) {
  if (!list) throw std::invalid_argument("GameMain.IpCfg cannot be nil");
  if (list.use_count() == 0) throw std::invalid_argument("GameMain.IpCfg: a list the host lends cannot be kept");
  self.IpCfg = std::move(list);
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
