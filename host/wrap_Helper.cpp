// Helper's text utilities as scripts see them (Host.Helper).
#include "host/Helper.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"

void Wrap_Helper() {
  script::ClassBuilder<Helper>("Helper")
      .Static<&Helper::GetLines>("GetLines")
      .Static<&Helper::GetCells>("GetCells")
      .Register();
}
