#pragma once
// Keeps the started routines and resumes each once per frame whose wait is over.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/ObjectRef.h"
#include "platform/engine/Routine.h"

namespace engine {

class Component;

enum class RoutineWait { NextFrame, Seconds, Realtime, Until, Routine };

// One started routine. current is the innermost coroutine of the chain (a routine awaiting
// another runs it in place), the one to resume.
struct RoutineEntry {
  int id = 0;
  ObjectRef<Component> owner;
  Routine::Handle top;
  Routine::Handle current;
  RoutineWait wait = RoutineWait::NextFrame;
  double until = 0;
  std::function<bool()> condition;
  int awaitedRoutine = 0;
  long long frameSet = 0;  // the frame in which the wait began; it is first checked in the next
  bool running = false;
  bool stopped = false;
};

class RoutineRunner {
 public:
  static Coroutine Start(Component* owner, Routine routine);
  static void Stop(int id);
  static void StopOwnedBy(const Component* owner);
  static bool IsRunning(int id);
  // The frame's routine step: resumes every routine whose wait is over.
  static void ResumeAll();
  // Ends every routine at once (engine reset).
  static void Reset();
  static int Count();
};

}  // namespace engine
