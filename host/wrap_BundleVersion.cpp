// The bundle version table as scripts see it (Host.BundleVersion). Tables cross as opaque
// objects (Host.BundleVersionTable); hashes as their 32-digit text; the check's result as a
// table {IsError = bool, NeedUpgrade = bool}.
#include <memory>
#include <string>

#include "host/CheckResultBinding.h"
#include "platform/script/LuaBind.h"
#include "resources/BundleVersion.h"

namespace {

using Table = BundleVersion::Table;

int CountOf(Table& self) { return static_cast<int>(self.size()); }
bool ContainsKey(Table& self, std::string_view name) { return self.Contains(name); }

// GetVersionInfo(data): the table in a text, or with nil the local copies.
int GetVersionInfo(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto table = std::make_shared<Table>(
        lua_isnoneornil(L, 1) ? BundleVersion::GetVersionInfo()
                              : BundleVersion::GetVersionInfo(script::Stack<std::string_view>::Get(L, 1)));
    script::Stack<std::shared_ptr<Table>>::Push(L, std::move(table));
    return 1;
  });
}

int CheckVersion(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    BundleVersion& self = script::Stack<BundleVersion&>::Get(L, 1);
    const bool isFix = script::Stack<bool>::Get(L, 2);
    const BundleVersion::sCheckVersionResult result = self.CheckVersion(isFix);
    CheckResultBinding::Push(L, result);
    return 1;
  });
}

std::string BundleHashText(std::string_view abName) {
  return BundleVersion::GetBundleHash(abName).ToString();
}

void UpgradeVersionComplete(Table& serverBundleVersionDic) {
  BundleVersion::UpgradeVersionComplete(serverBundleVersionDic);
}

bool UpgradingVersion() { return BundleVersion::UpgradingVersion; }
void SetUpgradingVersion(bool value) { BundleVersion::UpgradingVersion = value; }
bool IsUpgradeVersionError() { return BundleVersion::IsUpgradeVersionError; }
void SetIsUpgradeVersionError(bool value) { BundleVersion::IsUpgradeVersionError = value; }

}  // namespace

void Wrap_BundleVersion() {
  script::ClassBuilder<Table>("BundleVersionTable")
      .Property<&CountOf>("Count")
      .Method<&ContainsKey>("ContainsKey")
      .Register();
  script::ClassBuilder<BundleVersion>("BundleVersion")
      .Base<engine::Component>()
      .Instance<&BundleVersion::Instance>()
      .Field<&BundleVersion::TimeOut>("TimeOut")
      .StaticProperty<&UpgradingVersion, &SetUpgradingVersion>("UpgradingVersion")
      .StaticProperty<&IsUpgradeVersionError, &SetIsUpgradeVersionError>("IsUpgradeVersionError")
      .Static<&BundleVersion::Init>("Init")
      .RawStatic("GetVersionInfo", &GetVersionInfo)
      .Static<&BundleVersion::DeleteVersionInfo>("DeleteVersionInfo")
      .Static<&BundleVersion::HasBundleVersion>("HasBundleVersion")
      .Static<&BundleHashText>("GetBundleHash")
      .Static<&BundleVersion::GetBundleCRC>("GetBundleCRC")
      .Static<&BundleVersion::IsStreamingAsstesData>("IsStreamingAsstesData")
      .Raw("CheckVersion", &CheckVersion)
      .Static<&UpgradeVersionComplete>("UpgradeVersionComplete")
      .Static<&BundleVersion::UpgradeVersionError>("UpgradeVersionError")
      .Register();
}
