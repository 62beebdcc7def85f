#pragma once
// The base component of every screen and list cell template. The UI manager writes a screen's
// registration into info when it opens it, calls Init() once right after making the instance and
// Clean() right before closing it. Both are empty here; the scripts can call them too.
#include "platform/engine/Component.h"
#include "presentation/UIManager.h"

class UIBase : public engine::Component {
 public:
  // Written by UIManager::Show; a cell keeps what its template holds. Writing it changes nothing
  // in the manager.
  UIManager::sUIInfo info;

  virtual void Init() {}
  virtual void Clean() {}
};
