// The recycling table view on a scroll view built in code: the live count, creation one cell per
// frame, recycling while scrolling, horizontal placement, AddData and the inputs it refuses.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/UITableViewControl.h"

using engine::Engine;
using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using Axis = UITableViewControl::Axis;

namespace {

// Drives the recycling table view frame by frame and records which rows it fills and with which
// cells. MakeView builds the scroll view, its content and a cell template; Load gives the view its
// row count and fill callbacks; Settle then runs frames until the live cells exist. After that
// ScrollTo moves the content and runs one frame, in which stale cells are given new rows. The
// callbacks read and write the fixture's rows and fills, so a test changes rows before calling
// AddData and clears fills before a step it wants to look at alone.
class TableViewTest : public testsupport::PresentationTest {
 protected:
  // A view of the given size with top-left pivots, its content and a cell template.
  UITableViewControl* MakeView(Vector2 viewSize, Vector2 cell, Axis axis = Axis::Vertical,
                               Vector2 cellPivot = {0.5f, 0.5f}) {
    // Held until the function returns, so it spans the whole build, in which sizes, content and
    // template are set after their components were added.
    Engine::WakeScope wakes;
    GameObject* object = GameObject::Create("List");
    auto* rect = object->AddComponent<RectTransform>();
    rect->sizeDelta = viewSize;
    rect->pivot = {0, 1};
    GameObject* contentObject = GameObject::Create("Content", object);
    contentRect = contentObject->AddComponent<RectTransform>();
    // With anchors and pivot at the top left, the content rests at (0, 0) and its rows run
    // downwards from there, so the scroll distance is simply how far it has moved.
    contentRect->anchorMin = contentRect->anchorMax = contentRect->pivot = {0, 1};
    contentRect->SetAnchoredPosition({0, 0});
    object->AddComponent<engine::ScrollRect>()->SetContent(contentRect);
    GameObject* tmpl = GameObject::Create("CellTemplate", object);
    auto* cellRect = tmpl->AddComponent<RectTransform>();
    cellRect->sizeDelta = cell;
    cellRect->pivot = cellPivot;
    auto* view = object->AddComponent<UITableViewControl>();
    // The view takes the cell size from this field, so it is kept equal to the template's own
    // size.
    view->cellSize = cell;
    view->startAxis = axis;
    view->cellTemplate = tmpl;
    return view;
  }

  // The count is read through the fixture whenever the view asks, not copied here; "this->" is
  // needed because the parameter hides the member. The fill callback notes the row and the cell in
  // call order.
  void Load(UITableViewControl* view, int rows) {
    this->rows = rows;
    view->Init([this](UITableViewControl*) { return this->rows; },
               [this](UITableViewControl*, int row, GameObject* cell) { fills.emplace_back(row, cell); });
  }

  // Runs frames until every cell exists, checking that no frame creates more than one.
  void Settle(UITableViewControl* view) {
    // The limit of 100 frames ends the wait if loading never finishes, and the check after the
    // loop then reports it.
    for (int frame = 0; frame < 100 && !view->IsLoadFinish(); ++frame) {
      size_t before = view->GetActivityCells().size();
      Engine::Tick(0.016);
      ASSERT_LE(view->GetActivityCells().size(), before + 1);
    }
    ASSERT_TRUE(view->IsLoadFinish());
  }

  // Scrolling forward moves the content up in a vertical view but to the left in a horizontal one,
  // hence the minus sign. The frame afterwards lets the view see the new position.
  void ScrollTo(float along, Axis axis = Axis::Vertical) {
    if (axis == Axis::Vertical) {
      contentRect->SetLocalPosition({0, along, 0});
    } else {
      contentRect->SetAnchoredPosition({-along, 0});
    }
    Engine::Tick(0.016);
  }

  std::vector<int> FilledRows() const {
    std::vector<int> rowsFilled;
    for (const auto& [row, cell] : fills) rowsFilled.push_back(row);
    return rowsFilled;
  }

  // The rows the live cells show, in creation order.
  static std::vector<int> LiveRows(const UITableViewControl* view) {
    std::vector<int> live;
    for (const auto& c : view->GetActivityCells()) live.push_back(c.row);
    return live;
  }

  RectTransform* contentRect = nullptr;
  int rows = 0;
  std::vector<std::pair<int, GameObject*>> fills;
};

TEST_F(TableViewTest, LiveCountAndContentLength) {
  struct Case {
    Axis axis;
    float viewLength;
    float cellLength;
    int rows;
    int live;
  };
  // The expected counts fit the whole cells in the view plus two, limited by the number of rows:
  // 1000 / 100 gives 10 + 2 = 12, 950 / 100 gives 9 + 2 = 11, and 1000 / 300 gives 3 + 2 = 5, cut
  // to 4 when there are 4 rows.
  const Case cases[] = {
      {Axis::Vertical, 1000, 100, 0, 0},   {Axis::Vertical, 1000, 100, 10, 10},
      {Axis::Vertical, 1000, 100, 11, 11}, {Axis::Vertical, 1000, 100, 20, 12},
      {Axis::Vertical, 950, 100, 20, 11},  {Axis::Horizontal, 950, 100, 20, 11},
      {Axis::Vertical, 1000, 300, 3, 3},   {Axis::Vertical, 1000, 300, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.viewLength << ", cell " << c.cellLength << ", rows "
                                    << c.rows << (c.axis == Axis::Vertical ? " vertical" : " horizontal"));
    bool vertical = c.axis == Axis::Vertical;
    UITableViewControl* view = MakeView(vertical ? Vector2{300, c.viewLength} : Vector2{c.viewLength, 300},
                                        vertical ? Vector2{300, c.cellLength} : Vector2{c.cellLength, 300}, c.axis);
    Load(view, c.rows);
    EXPECT_EQ(view->ActivityCellCount(), c.live);
    // Init fixes the count but creates no cell yet, so loading is finished at once only for an
    // empty list.
    EXPECT_EQ(view->IsLoadFinish(), c.live == 0);
    Vector2 expected = vertical ? Vector2{300, c.cellLength * c.rows} : Vector2{c.cellLength * c.rows, 300};
    // The content has its full length from the start, for all rows and not just the live ones;
    // across the axis it keeps the cell's 300.
    EXPECT_EQ(contentRect->size(), expected);
    Settle(view);
    EXPECT_EQ(static_cast<int>(fills.size()), c.live);
    engine::Object::Destroy(&view->gameObject());
    // Runs the destroy, so the next case starts without the old view; the recorded cells are
    // dropped as well, since their objects are gone.
    Engine::Tick(0);
    fills.clear();
  }
}

TEST_F(TableViewTest, RecyclesCellsWhileScrollingAndFillsAJumpInAscendingOrder) {
  UITableViewControl* view = MakeView({300, 500}, {300, 100});
  Load(view, 20);
  ASSERT_EQ(view->ActivityCellCount(), 7);
  Settle(view);
  EXPECT_EQ(FilledRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  GameObject* row0 = view->GetCell(0);
  GameObject* row1 = view->GetCell(1);
  EXPECT_EQ(row0->name(), "Cell0");
  EXPECT_TRUE(row0->activeSelf());
  // In a vertical view the row sets y directly, so row 1 is at -100, while x is half the width of
  // 300 because of the centred pivot.
  EXPECT_EQ(row1->transform().localPosition(), (engine::Vector3{150, -100, 0}));

  struct Step {
    const char* what;
    float scroll;
    std::vector<int> filled;  // rows filled by the step, in order
    int first;                // curIdx afterwards
  };
  // The first row is the scroll distance divided by 100 and rounded down, held between 0 and 20 -
  // 7 = 13. At 250 it is 2, so rows 2 to 8 are due and only 7 and 8 are new. At 1250 no old row is
  // left and all seven are filled. At 5000 it stops at 13, and row 19 alone is missing.
  const Step steps[] = {
      {"within the first cell", 60, {}, 0},
      {"back past the start by less than a cell", -50, {}, 0},
      {"back past the start by more than a cell", -150, {}, 0},
      {"two rows down", 250, {7, 8}, 2},
      {"back to the start", 0, {0, 1}, 0},
      {"a far jump", 1250, {12, 13, 14, 15, 16, 17, 18}, 12},
      {"past the end", 5000, {19}, 13},
      {"past the end again", 6000, {}, 13},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The steps build on one another: each starts from the rows the last one left, so only the
    // record is cleared.
    fills.clear();
    ScrollTo(s.scroll);
    EXPECT_EQ(FilledRows(), s.filled);
    EXPECT_EQ(view->CurrentIndex(), s.first);
    // Whatever was refilled, the live rows must lie within the window of seven, and name and
    // position must match the row a cell now shows.
    for (const auto& live : view->GetActivityCells()) {
      EXPECT_GE(live.row, s.first);
      EXPECT_LT(live.row, s.first + 7);
      EXPECT_EQ(live.cell->name(), "Cell" + std::to_string(live.row));
      EXPECT_EQ(live.cell->transform().localPosition().y, -100.0f * live.row);
    }
    if (std::string(s.what) == "two rows down") {
      EXPECT_EQ(view->GetCell(7), row0);  // the stale cells move in creation order
      EXPECT_EQ(view->GetCell(8), row1);
    }
    if (std::string(s.what) == "back to the start") {
      // The trip back returns the same objects to rows 0 and 1, since they are again the first
      // stale cells in creation order.
      EXPECT_EQ(view->GetCell(0), row0);
      EXPECT_EQ(view->GetCell(1), row1);
    }
  }
  EXPECT_EQ(view->GetActivityCells().size(), 7u);  // recycling never made a cell
}

TEST_F(TableViewTest, HorizontalCellsSitByTheirPivotAndFollowTheContent) {
  UITableViewControl* view = MakeView({500, 100}, {100, 100}, Axis::Horizontal, {0.5f, 0.5f});
  Load(view, 10);
  Settle(view);
  // Along the axis the pivot counts: row 3 starts at 300 and its centre is 50 further on. Across
  // it, the centre lies 50 below the top.
  EXPECT_EQ(RectTransform::Of(*view->GetCell(3))->anchoredPosition(), (Vector2{350, -50}));
  fills.clear();
  ScrollTo(250, Axis::Horizontal);
  // The view is 500 wide, so seven cells are live. At 250 the first row is 2, and rows 7 and 8
  // take over the cells of 0 and 1.
  EXPECT_EQ(FilledRows(), (std::vector<int>{7, 8}));
  EXPECT_EQ(RectTransform::Of(*view->GetCell(8))->anchoredPosition(), (Vector2{850, -50}));
}

TEST_F(TableViewTest, AddDataGrowsInPlaceOrReloadsWhenTheCellsWouldNotFit) {
  UITableViewControl* view = MakeView({300, 1000}, {300, 100});
  Load(view, 3);
  Settle(view);
  // Rows appended while all fit: new cells one per frame with the next rows; nothing refilled.
  rows = 5;
  fills.clear();
  // Three cells were live and twelve would fit, so the two new rows get new cells and the first
  // three are not filled again.
  view->AddData();
  EXPECT_EQ(view->ActivityCellCount(), 5);
  Settle(view);
  EXPECT_EQ(FilledRows(), (std::vector<int>{3, 4}));

  // Appended past the view while scrolled down: the cells are kept in place.
  rows = 30;
  view->AddData();
  Settle(view);
  ScrollTo(450);
  // The view now has its full twelve cells. At 450 the first row is 4, which gives AddData a
  // scrolled position it could lose.
  ASSERT_EQ(view->CurrentIndex(), 4);
  GameObject* kept = view->GetCell(4);
  rows = 40;
  // From 30 to 40 rows the live count stays at twelve, so there is no reason to reload: the cell
  // and the position both remain.
  view->AddData();
  EXPECT_EQ(view->GetCell(4), kept);
  EXPECT_EQ(view->CurrentIndex(), 4);

  struct Case {
    const char* what;
    int rows;
    Vector2 viewSize;
    int live;
  };
  const Case cases[] = {
      {"the list shrank", 8, {300, 1000}, 8},
      {"the view grew while scrolled", 40, {300, 1500}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts both cases in the same state first, 40 rows and scrolled to row 3, since the case
    // before may have left a shorter list at its start.
    rows = 40;
    view->AddData();
    Settle(view);
    ScrollTo(350);
    ASSERT_EQ(view->CurrentIndex(), 3);
    rows = c.rows;
    // The size is changed without telling the view; AddData has to measure it again. At 1500 high,
    // 15 + 2 = 17 cells are needed instead of twelve.
    RectTransform::Of(view->gameObject())->sizeDelta = c.viewSize;
    view->AddData();
    EXPECT_EQ(view->ActivityCellCount(), c.live);
    EXPECT_EQ(view->CurrentIndex(), 0);
    EXPECT_EQ(contentRect->localPosition().y, 0);  // reloaded from the start
    Settle(view);
    EXPECT_EQ(LiveRows(view).size(), static_cast<size_t>(c.live));
    // After shrinking to 8 rows, no cell may still show a row that no longer exists.
    for (int row : LiveRows(view)) EXPECT_LT(row, c.rows);
    Engine::Tick(0.016);
  }
}

TEST_F(TableViewTest, RefusedInputsAndACellCountBelowTheLiveCount) {
  UITableViewControl* view = MakeView({300, 500}, {300, 100});
  // Without Init there is no callback to ask for the number of rows, so both calls are refused as
  // errors in the order of use.
  EXPECT_THROW(view->ReloadData(), std::logic_error);  // before Init
  EXPECT_THROW(view->AddData(), std::logic_error);

  Load(view, 20);
  Settle(view);
  // The last possible first row is now 3 - 7, which is negative. Scrolling must not turn that into
  // negative rows or fill anything.
  view->SetCellCount(3);  // below the live count of 7
  fills.clear();
  ScrollTo(400);
  for (int row : LiveRows(view)) EXPECT_GE(row, 0);
  EXPECT_TRUE(fills.empty());

  // NaN is listed separately because it fails every ordered comparison, so a test for "zero or
  // less" alone would let it through.
  for (float bad : {0.0f, -100.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    view->cellSize = {300, bad};
    EXPECT_THROW(view->ReloadData(), std::invalid_argument);
    Engine::Tick(0.016);  // the frame step divides by nothing
  }
  view->cellSize = {300, 100};
  // A refused size does no lasting harm: with a valid one the reload asks for the row count again,
  // gets 20 and returns to seven live cells.
  view->ReloadData();
  Settle(view);
  EXPECT_EQ(view->ActivityCellCount(), 7);
}

}  // namespace
