#pragma once
// A recycling list over one scroll view: the content is sized for every row, but only enough
// cells to cover the view plus two exist, created one per frame, and cells that leave the
// visible window are moved to the rows that enter it and refilled by the scripts. One axis,
// vertical by default; cells in a single row or column.
//
// The scripts give two functions to Init: the row count and the fill function (view, row, cell).
// Cells are copies of cellTemplate (a child of the view, hidden at set-up) under the scroll
// view's content, named "Cell" + row. The content's local origin is taken as its top-left
// corner, at local position zero when the list is at its start. Main thread only.
#include <functional>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/UIMath.h"

class UITableViewControl : public engine::Component {
 public:
  using GetCellCount = std::function<int(UITableViewControl*)>;
  using UpdateCell = std::function<void(UITableViewControl*, int, engine::GameObject*)>;
  enum class Axis : int { Horizontal = 0, Vertical = 1 };

  // One live cell and the row it shows; kept in the order the cells were created.
  struct LiveCell {
    int row = 0;
    engine::ObjectRef<engine::GameObject> cell;
  };

  UITableViewControl() = default;
  UITableViewControl(const UITableViewControl& other);

  // Set in the scene. A cell length along the axis that is not a positive number is refused by
  // ReloadData and AddData, and the frame step does nothing while it stands.
  engine::Vector2 cellSize{100, 100};
  Axis startAxis = Axis::Vertical;
  engine::ObjectRef<engine::GameObject> cellTemplate;
  // Path of cellTemplate below the view (templates give it so; copies of the view use it).
  std::string cellTemplatePath;

  // Runs the set-up step when still needed, stores both functions and, when loadData, reloads.
  void Init(GetCellCount gc, UpdateCell uc, bool loadData = true);
  // Drops every cell and rebuilds the list from its start. Throws before Init.
  void ReloadData();
  // Re-reads the row count and resizes the content, keeping the cells and the scroll position.
  // A list that shrank, or that needs more cells while it does not show its first rows, is
  // reloaded instead. Throws before Init.
  void AddData();
  // The live cell showing the row, or null.
  engine::GameObject* GetCell(int row) const;
  const std::vector<LiveCell>& GetActivityCells() const { return activityCells; }
  int CellCount() const { return cellCount; }
  // Takes part in the clamp of later scroll steps, until ReloadData or AddData replaces it.
  void SetCellCount(int count) { cellCount = count; }
  bool IsLoadFinish() const { return static_cast<int>(activityCells.size()) == activityCellCount; }

  // The live count: how many cells the view keeps.
  int ActivityCellCount() const { return activityCellCount; }
  int CurrentIndex() const { return curIdx; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  void InitContent();
  // The content size and live count step shared by ReloadData and AddData.
  void ResizeContent();
  // The cell length along the scroll axis, checked.
  float AxisCellLength() const;
  bool CellSizeUsable() const;
  void Place(engine::GameObject& cell, int row) const;
  void Scroll();

  engine::ObjectRef<engine::GameObject> content;
  engine::ObjectRef<engine::RectTransform> contentRect;
  UpdateCell ucHandler;
  GetCellCount gcHandler;
  int cellCount = 0;
  int activityCellCount = 0;
  int newIdx = 0;
  int curIdx = 0;
  engine::Vector2 scrollViewSize;
  std::vector<LiveCell> activityCells;
  std::vector<int> unuseKey;
};
