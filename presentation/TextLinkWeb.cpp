/*
 * Finds the link under a click on the label cached by Awake, checks how its id begins and hands an
 * accepted id to the opener unchanged, in its own letter case; without a label, a click does
 * nothing.
 */
#include "presentation/TextLinkWeb.h"

#include <algorithm>
#include <cctype>

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"

void TextLinkWeb::Awake() { text = GetComponent<engine::RichText>(); }

bool TextLinkWeb::IsWebAddress(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool http = lower.rfind("http://", 0) == 0 && url.size() > 7;
  const bool https = lower.rfind("https://", 0) == 0 && url.size() > 8;
  return http || https;
}

void TextLinkWeb::OnPointerClick(const engine::PointerEventData& eventData) {
  engine::RichText* label = text.get();
  if (label == nullptr) return;
  const int index = label->FindIntersectingLink(eventData.position);
  if (index < 0) return;
  const std::string& id = label->links[static_cast<size_t>(index)].id;
  if (!IsWebAddress(id)) {
    engine::Debug::LogWarning("TextLinkWeb: only http and https links are opened, not " + id);
    return;
  }
  engine::Application::OpenURL(id);
}
