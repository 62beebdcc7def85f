#include "presentation/UIComponent_BGColor.h"

#include "platform/engine/Random.h"

void UIComponent_BGColor::Start() {
  if (colors.empty()) return;
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(colors.size()); ++i)
    if (i != curIdx) candidates.push_back(i);
  if (!candidates.empty()) curIdx = candidates[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(candidates.size())))];
  if (engine::Image* image = target.get()) image->color = colors[static_cast<size_t>(curIdx)];
}
