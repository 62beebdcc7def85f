#pragma once
// A label of the rich-text renderer: its text carries markup (colours, sizes, sprite glyphs,
// links), which is kept as written.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class RichText : public Component {
 public:
  std::string text;
  int fontSize = 14;
  Color color{0, 0, 0, 1};
};

}  // namespace engine
