#pragma once
// A background that takes one of its colours at random at its first frame, never the index that
// the last background of the process took (when it has another).
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/Image.h"

class UIComponent_BGColor : public engine::Component {
 public:
  engine::ObjectRef<engine::Image> target;
  std::vector<engine::Color> colors;
  // The index last picked by any instance; -1 at process start.
  static inline int curIdx = -1;

 protected:
  void Start() override;
};
