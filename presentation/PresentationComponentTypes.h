#pragma once
// The presentation components that object templates may name (besides the engine's UI widgets,
// which this registers too):
//   "UIBase"
// A property of the wrong shape fails the instantiation with std::invalid_argument naming it.
class PresentationComponentTypes {
 public:
  // Registers the factories (again is harmless).
  static void Register();
};
