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

// A whole-number field of a row; absent reads as 0, as in a decoded message.
std::int32_t IntField(const script::LuaTable& row, const char* key) {
  const script::LuaRef value = row.Get<script::LuaRef>(key);
  if (!value || value.Type() == LUA_TNIL) return 0;
  return row.Get<std::int32_t>(key);
}

// AddList(rows): rows is a sequence of server-list rows, each a table with the fields of
// CfgServerList (Name, Ip, PortMin, PortMax, HotUpgrade, HotUpgradeCDN, IsUseHotUpgrade), as
// "pb" decodes them; an absent field takes its default.
int AddList(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    IPConfig& self = script::Stack<IPConfig&>::Get(L, 1);
    if (!lua_istable(L, 2)) script::detail::ThrowArgType(L, 2, "table");
    std::vector<pb_game::CfgServerList> rows;
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, 2));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, 2, k);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        throw std::invalid_argument("bad argument #2 (row " + std::to_string(k) +
                                    " is not a table)");
      }
      const script::LuaTable row(script::LuaRef::FromStack(L, -1));
      lua_pop(L, 1);
      pb_game::CfgServerList& cfg = rows.emplace_back();
      cfg.set_id(IntField(row, "Id"));
      cfg.set_name(row.Get<std::string>("Name"));
      cfg.set_ip(row.Get<std::string>("Ip"));
      cfg.set_portmin(IntField(row, "PortMin"));
      cfg.set_portmax(IntField(row, "PortMax"));
      cfg.set_hotupgrade(row.Get<std::string>("HotUpgrade"));
      cfg.set_hotupgradecdn(row.Get<std::string>("HotUpgradeCDN"));
      cfg.set_isusehotupgrade(row.Get<bool>("IsUseHotUpgrade"));
    }
    self.AddList(rows);
    return 0;
  });
}

// detailList: the entries as a sequence of the stored entries themselves; assigning a sequence
// of entries replaces the list's entries with those.
int GetDetailList(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    IPConfig& self = script::Stack<IPConfig&>::Get(L, 1);
    lua_createtable(L, static_cast<int>(self.detailList.size()), 0);
    lua_Integer k = 0;
    for (const auto& entry : self.detailList) {
      script::Stack<std::shared_ptr<IPConfig::IPDetail>>::Push(L, entry);
      lua_rawseti(L, -2, ++k);
    }
    return 1;
  });
}
int SetDetailList(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    IPConfig& self = script::Stack<IPConfig&>::Get(L, 1);
    if (!lua_istable(L, 2)) script::detail::ThrowArgType(L, 2, "table");
    std::vector<std::shared_ptr<IPConfig::IPDetail>> entries;
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, 2));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, 2, k);
      entries.push_back(script::Stack<std::shared_ptr<IPConfig::IPDetail>>::Get(L, -1));
      lua_pop(L, 1);
      if (!entries.back() || entries.back().use_count() == 0)
        throw std::invalid_argument("bad argument #2 (entry " + std::to_string(k) +
                                    " is no entry the list can keep)");
    }
    self.detailList = std::move(entries);
    return 0;
  });
}

}  // namespace

void Wrap_IPConfig() {
  script::ClassBuilder<IPConfig>("IPConfig")
      .Constructor<&MakeIPConfig>()
      .Method<&IPConfig::Count>("Count")
      .Method<&IPConfig::Clear>("Clear")
      .Method<&Add>("Add")
      .Raw("AddList", &AddList)
      .RawProperty("detailList", &GetDetailList, &SetDetailList)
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
