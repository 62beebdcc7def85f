// IPConfig and IPConfig.IPDetail as scripts see them (Host.IPConfig, Host.IPConfig.IPDetail).
#include "host/IPConfig.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"

namespace {

std::shared_ptr<IPConfig> MakeIPConfig() { return std::make_shared<IPConfig>(); }

std::shared_ptr<IPConfig::IPDetail> MakeIPDetail(std::string name, std::string ip, int portMin,
                                                 int portMax, std::string hotupgrade,
                                                 std::string hotupgradeCDN, bool isUseHotUpgrade) {
  return std::make_shared<IPConfig::IPDetail>(std::move(name), std::move(ip), portMin, portMax,
                                              std::move(hotupgrade), std::move(hotupgradeCDN),
                                              isUseHotUpgrade);
}

void Add(IPConfig& self, std::string name, std::string ip, int portMin, int portMax,
         std::string hotupgrade, std::string hotupgradeCDN, bool isUseHotUpgrade) {
  self.Add(std::move(name), std::move(ip), portMin, portMax, std::move(hotupgrade),
           std::move(hotupgradeCDN), isUseHotUpgrade);
}

// GetIP(idx) or GetIP(name). The entry handed out is the stored one; the script's handle keeps
// it alive even if the list drops it later.
int GetIP(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    IPConfig& self = script::Stack<IPConfig&>::Get(L, 1);
    IPConfig::IPDetail* entry = nullptr;
    if (lua_type(L, 2) == LUA_TSTRING) {
      entry = self.GetIP(script::Stack<std::string_view>::Get(L, 2));
    } else {
      entry = &self.GetIP(script::Stack<int>::Get(L, 2));
    }
    std::shared_ptr<void> owner;
    for (const auto& held : self.detailList)
      if (held.get() == entry) owner = held;
    if (entry == nullptr) {
      lua_pushnil(L);
    } else {
      script::detail::PushObject(L, entry, script::detail::RequireClass<IPConfig::IPDetail>(), owner);
    }
    return 1;
  });
}

}  // namespace

void Wrap_IPConfig() {
  script::ClassBuilder<IPConfig>("IPConfig")
      .Constructor<&MakeIPConfig>()
      .Method<&IPConfig::Count>("Count")
      .Method<&IPConfig::Clear>("Clear")
      .Method<&Add>("Add")
      .Raw("GetIP", &GetIP)
      .Method<&IPConfig::GetDescription_AllIp>("GetDescription_AllIp")
      .Register();
  script::ClassBuilder<IPConfig::IPDetail>("IPConfig.IPDetail")
      .Constructor<&MakeIPDetail>()
      .Field<&IPConfig::IPDetail::name>("name")
      .Field<&IPConfig::IPDetail::ip>("ip")
      .Field<&IPConfig::IPDetail::portMin>("portMin")
      .Field<&IPConfig::IPDetail::portMax>("portMax")
      .Field<&IPConfig::IPDetail::hotupgrade>("hotupgrade")
      .Field<&IPConfig::IPDetail::hotupgradeCDN>("hotupgradeCDN")
      .Field<&IPConfig::IPDetail::isUseHotUpgrade>("isUseHotUpgrade")
      .Register();
}
