#include "host/LuaBehaviour.h"

void LuaBehaviour::Injection(const script::LuaTable& table) {
  for (const InjectionInfo& info : injectionList) {
    engine::Object* obj = info.obj.get();
    if (info.name.empty() || obj == nullptr || obj->IsDestroying()) continue;
    table.Set(info.name, obj);
  }
  luaInst = table;
}
