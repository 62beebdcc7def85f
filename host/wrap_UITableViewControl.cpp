// UITableViewControl as scripts see it (Host.UITableViewControl):
//   view:Init(function(view) return rows end, function(view, row, cell) ... end [, loadData])
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"
#include "presentation/UITableViewControl.h"

namespace {

using View = UITableViewControl;

// loadData may be left off (true); nil given explicitly counts as left off too.
int InitFromScript(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    View& self = script::Stack<View&>::Get(L, 1);
    auto gc = script::Stack<View::GetCellCount>::Get(L, 2);
    auto uc = script::Stack<View::UpdateCell>::Get(L, 3);
    bool loadData = lua_isnoneornil(L, 4) ? true : script::Stack<bool>::Get(L, 4);
    self.Init(std::move(gc), std::move(uc), loadData);
    return 0;
  });
}

// The live cells as a table from row to cell object.
int ActivityCells(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    View& self = script::Stack<View&>::Get(L, 1);
    const auto& cells = self.GetActivityCells();
    lua_createtable(L, 0, static_cast<int>(cells.size()));
    for (const auto& live : cells) {
      script::PushValue(L, live.cell.get());
      lua_rawseti(L, -2, live.row);
    }
    return 1;
  });
}

}  // namespace

void Wrap_UITableViewControl() {
  script::ClassBuilder<View>("UITableViewControl")
      .Base<engine::Component>()
      .Field<&View::cellSize>("cellSize")
      .Field<&View::startAxis>("startAxis")
      .Field<&View::cellTemplate>("cellTemplate")
      .Raw("Init", &InitFromScript)
      .Method<&View::ReloadData>("ReloadData")
      .Method<&View::AddData>("AddData")
      .Method<&View::GetCell>("GetCell")
      .Raw("GetActivityCells", &ActivityCells)
      .Property<&View::CellCount, &View::SetCellCount>("CellCount")
      .Method<&View::IsLoadFinish>("IsLoadFinish")
      .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}})
      .Register();
}
