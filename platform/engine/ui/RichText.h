#pragma once
// A label of the rich-text renderer: its text carries markup (colours, sizes, sprite glyphs,
// links), which is kept as written.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class RichText : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  Color color{0, 0, 0, 1};

  // The link tags of the laid-out text: each link's id and the screen rectangle it covers (set
  // by the layout; nothing lays text out here).
  struct Link {
    std::string id;
    Rect screenRect;
  };
  std::vector<Link> links;
  // The index of the link under a screen point, or -1.
  int FindIntersectingLink(const Vector2& screen) const {
    for (size_t i = 0; i < links.size(); ++i) {
      const Rect& r = links[i].screenRect;
      if (screen.x >= r.x && screen.x <= r.x + r.width && screen.y >= r.y && screen.y <= r.y + r.height)
        return static_cast<int>(i);
    }
    return -1;
  }
};

}  // namespace engine
