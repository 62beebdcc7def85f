#pragma once
// A UI text label.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  Color color{0, 0, 0, 1};
};

}  // namespace engine
