#pragma once
// Opens the link of a rich-text label that the player clicks: the link id under the pointer goes
// to the platform's address opener. Only http and https addresses are opened; any other id is
// refused with a warning.
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/EventHandlers.h"
#include "platform/engine/ui/RichText.h"

class TextLinkWeb : public engine::Component, public engine::IPointerClickHandler {
 public:
  engine::ObjectRef<engine::RichText> text;
  void OnPointerClick(const engine::PointerEventData& eventData) override;
  // True for an address that starts with "http://" or "https://" (in any letter case).
  static bool IsWebAddress(const std::string& url);

 protected:
  void Awake() override;
};
