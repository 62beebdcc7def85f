#pragma once
// The device's handheld services. Nothing vibrates here: vibrations are counted, so that tools
// and tests can see them.
namespace engine {

class Handheld {
 public:
  static void Vibrate();
  static int VibrationCount();
  static void Reset();
};

}  // namespace engine
