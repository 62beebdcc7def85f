#include "presentation/UIManager.h"

void UIManager::Awake() { instance = this; }
