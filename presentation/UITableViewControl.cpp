#include "presentation/UITableViewControl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/ScrollRect.h"

using engine::GameObject;
using engine::RectTransform;

namespace {

// A float quotient truncated toward zero, kept inside a range that converts to int safely.
int TruncatedQuotient(float numerator, float denominator, int low, int high) {
  double q = std::trunc(static_cast<double>(numerator) / static_cast<double>(denominator));
  if (!(q >= low)) return low;  // NaN lands here too
  if (q > high) return high;
  return static_cast<int>(q);
}

}  // namespace

UITableViewControl::UITableViewControl(const UITableViewControl& other)
    : Component(other),
      cellSize(other.cellSize),
      startAxis(other.startAxis),
      cellTemplate(other.cellTemplate),
      cellTemplatePath(other.cellTemplatePath) {
  // A template below the original view becomes a path, found again on the copy.
  std::string below;
  if (other.cellTemplate && engine::PathBelow(other.gameObject(), *other.cellTemplate, below)) {
    cellTemplatePath = below;
    cellTemplate = nullptr;
  }
}

void UITableViewControl::Awake() { InitContent(); }

void UITableViewControl::InitContent() {
  if (content) return;
  auto* scroll = GetComponent<engine::ScrollRect>();
  RectTransform* contentTransform = scroll ? scroll->content() : nullptr;
  if (contentTransform == nullptr) return;  // nothing to lay out in yet
  if (!cellTemplate && !cellTemplatePath.empty()) cellTemplate = engine::FindByPath(gameObject(), cellTemplatePath);
  content = &contentTransform->gameObject();
  if (cellTemplate) {
    cellTemplate->SetActive(false);
    if (RectTransform* rt = RectTransform::Of(*cellTemplate)) rt->anchorMin = rt->anchorMax = {0, 1};
  }
  if (RectTransform* own = RectTransform::Of(gameObject())) scrollViewSize = own->size();
  contentRect = contentTransform;
}

void UITableViewControl::Init(GetCellCount gc, UpdateCell uc, bool loadData) {
  InitContent();
  gcHandler = std::move(gc);
  ucHandler = std::move(uc);
  if (loadData) ReloadData();
}

bool UITableViewControl::CellSizeUsable() const {
  float along = startAxis == Axis::Vertical ? cellSize.y : cellSize.x;
  return std::isfinite(cellSize.x) && std::isfinite(cellSize.y) && along > 0;
}

float UITableViewControl::AxisCellLength() const {
  if (!CellSizeUsable()) {
    throw std::invalid_argument("UITableViewControl: the cell size (" + std::to_string(cellSize.x) + ", " +
                                std::to_string(cellSize.y) + ") is not usable along the scroll axis");
  }
  return startAxis == Axis::Vertical ? cellSize.y : cellSize.x;
}

void UITableViewControl::ResizeContent() {
  if (!gcHandler) throw std::logic_error("UITableViewControl: Init has not given the row-count function");
  float c = AxisCellLength();
  if (!contentRect) throw std::logic_error("UITableViewControl: no scroll view content to lay the cells in");
  if (RectTransform* own = RectTransform::Of(gameObject())) scrollViewSize = own->size();
  int n = std::max(0, gcHandler(this));
  cellCount = n;
  float width = startAxis == Axis::Vertical ? scrollViewSize.x : cellSize.x * static_cast<float>(n);
  float height = startAxis == Axis::Vertical ? cellSize.y * static_cast<float>(n) : scrollViewSize.y;
  contentRect->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, width);
  contentRect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, height);
  float length = startAxis == Axis::Vertical ? scrollViewSize.y : scrollViewSize.x;
  if (c * static_cast<float>(n) > length) {
    activityCellCount = std::min(n, TruncatedQuotient(length, c, 0, n) + 2);
  } else {
    activityCellCount = n;
  }
}

void UITableViewControl::ReloadData() {
  if (!gcHandler) throw std::logic_error("UITableViewControl: Init has not given the row-count function");
  newIdx = curIdx = 0;
  for (const LiveCell& live : activityCells)
    if (live.cell) engine::Object::Destroy(live.cell.get());
  activityCells.clear();
  unuseKey.clear();
  activityCellCount = 0;
  if (content) content->transform().SetLocalPosition(engine::Vector3::zero());
  ResizeContent();
  activityCells.reserve(activityCellCount);
  unuseKey.reserve(activityCellCount);
}

void UITableViewControl::AddData() {
  int rowsBefore = cellCount;
  ResizeContent();
  int cells = static_cast<int>(activityCells.size());
  // The cells hold rows curIdx upward; adding cells assumes they hold rows 0 upward, and the
  // scroll step needs exactly the live count of cells within the rows.
  bool shrank = cellCount < rowsBefore || activityCellCount < cells;
  bool growsAwayFromStart = activityCellCount > cells && curIdx != 0;
  if (shrank || growsAwayFromStart) {
    ReloadData();
    return;
  }
  activityCells.reserve(activityCellCount);
  unuseKey.reserve(activityCellCount);
}

GameObject* UITableViewControl::GetCell(int row) const {
  for (const LiveCell& live : activityCells)
    if (live.row == row) return live.cell.get();
  return nullptr;
}

void UITableViewControl::Place(GameObject& cell, int row) const {
  float k = static_cast<float>(row);
  if (startAxis == Axis::Vertical) {
    cell.transform().SetLocalPosition({scrollViewSize.x * 0.5f, -(cellSize.y * k), 0});
  } else if (RectTransform* rt = RectTransform::Of(cell)) {
    rt->SetAnchoredPosition({cellSize.x * rt->pivot.x + cellSize.x * k, -(cellSize.y * (1 - rt->pivot.y))});
  }
}

void UITableViewControl::Update() {
  int cells = static_cast<int>(activityCells.size());
  if (activityCellCount >= 1 && cells < activityCellCount && cellTemplate && content) {
    int k = cells;
    GameObject* cell = engine::Object::Instantiate(*cellTemplate, content.get());
    cell->SetName("Cell" + std::to_string(k));
    Place(*cell, k);
    cell->SetActive(true);
    activityCells.push_back({k, cell});
    if (ucHandler) ucHandler(this, k, cell);
    ++cells;
  }
  if (cells != activityCellCount) return;
  Scroll();
}

void UITableViewControl::Scroll() {
  if (!contentRect || !CellSizeUsable() || activityCellCount == 0) return;
  float position;
  float length;
  if (startAxis == Axis::Vertical) {
    position = contentRect->localPosition().y;
    length = cellSize.y;
  } else {
    position = -contentRect->anchoredPosition().x;
    length = cellSize.x;
  }
  // Kept a little past both ends, so that the clamp below sees where the position went.
  int last = std::max(0, cellCount - activityCellCount);
  int i = TruncatedQuotient(position, length, -1, last + 1);
  newIdx = i;
  if (i == curIdx) return;
  int f;
  if (i < 0) {
    if (curIdx == 0) return;
    f = 0;
  } else if (i > last) {
    if (curIdx == last) return;
    f = last;
  } else {
    f = i;
  }
  newIdx = curIdx = f;

  for (const LiveCell& live : activityCells) {
    if ((live.row < f || live.row >= f + activityCellCount) &&
        std::find(unuseKey.begin(), unuseKey.end(), live.row) == unuseKey.end()) {
      unuseKey.push_back(live.row);
    }
  }
  size_t head = 0;
  for (int j = 0; j < activityCellCount; ++j) {
    int r = f + j;
    if (GetCell(r) != nullptr || head >= unuseKey.size()) continue;
    int stale = unuseKey[head++];
    for (LiveCell& live : activityCells) {
      if (live.row != stale) continue;
      live.row = r;
      GameObject* cell = live.cell.get();
      if (cell == nullptr) break;
      cell->SetName("Cell" + std::to_string(r));
      Place(*cell, r);
      if (ucHandler) ucHandler(this, r, cell);
      break;
    }
  }
  unuseKey.clear();
}
