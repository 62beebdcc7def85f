#pragma once
// The legacy animation component: named states in the component's own order, each playing or
// not; playing one stops the others.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace engine {

struct AnimationState {
  std::string name;
  float length = 1;
  float speed = 1;
  float time = 0;
  bool enabled = false;  // playing
};

class Animation : public Component {
 public:
  std::vector<std::shared_ptr<AnimationState>> states;

  std::shared_ptr<AnimationState> AddState(const std::string& name, float length) {
    auto state = std::make_shared<AnimationState>();
    state->name = name;
    state->length = length;
    states.push_back(state);
    return state;
  }
  std::shared_ptr<AnimationState> GetState(const std::string& name) const {
    for (const auto& s : states)
      if (s->name == name) return s;
    return nullptr;
  }
  // Plays the state of that name from its start; false when there is none.
  bool Play(const std::string& name) {
    auto target = GetState(name);
    if (!target) return false;
    for (const auto& s : states) s->enabled = false;
    target->enabled = true;
    target->time = 0;
    return true;
  }
  void Stop() {
    for (const auto& s : states) s->enabled = false;
  }
};

}  // namespace engine
