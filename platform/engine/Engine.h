#pragma once
// The frame loop. One Tick(dt) runs, in order: the main-thread tasks, the scene loads in
// progress, pending wakes and starts, the fixed steps (FixedUpdate, then the physics step, in
// each), Update, the tween callbacks, the routines, LateUpdate, the destroys asked for during the
// frame, and finally the end-of-frame hooks.
#include <exception>
#include <functional>
#include <string>

namespace engine {

class Component;
class Object;

class Engine {
 public:
  static void Tick(double deltaSeconds);
  // Destroys every object and returns every engine part to its start state (tests, restart).
  static void Reset();
  static bool InFrame();

  // Per-frame callbacks run after Update (the tweens); removal is safe from inside one.
  static int AddTweenUpdate(std::function<void()> callback);
  static void RemoveTweenUpdate(int id);
  static bool HasTweenUpdate(int id);

  // Engine parts that run at fixed points of every frame: FixedStep after FixedUpdate in every
  // fixed step (the physics), FrameEnd after the frame's destroys (input ages its touches).
  // Kept across resets, like reset hooks.
  enum class FramePhase { FixedStep, FrameEnd };
  static void AddFrameHook(FramePhase phase, std::function<void()> hook);

  // Called at every Reset, after the objects are gone; kept across resets (parts of the engine
  // that live in folders of their own clear their state here).
  static void AddResetHook(std::function<void()> hook);

  // While a scope is open, first activations are queued; the last scope to close wakes them.
  // Scene builders and Instantiate run inside one, so that every object of a tree exists
  // before the first Awake.
  class WakeScope {
   public:
    WakeScope();
    ~WakeScope();
    WakeScope(const WakeScope&) = delete;
    WakeScope& operator=(const WakeScope&) = delete;
  };
  static bool WakesSuspended();

  // Logs a failure that left a callback as an exception entry (what() and a stack trace).
  static void ReportException(const std::exception_ptr& failure, const std::string& where);

  // Runs the pending destroys now (the frame loop does so at the end of each frame).
  static void FlushDestroys();

  // --- engine internals, used by objects and components ---
  static void Register(Component* component);
  static void QueueWake(Component* component);
  static void QueueStart(Component* component);
  static void QueueDestroy(Object* object);
  // Queued for the frame in which the game time reaches time.
  static void QueueDestroyAt(Object* object, double time);
  static void BroadcastFocus(bool hasFocus);
  static void BroadcastPause(bool paused);
  // Runs fn, a callback of component; an exception is logged and swallowed.
  static void Call(Component* component, const char* callback, const std::function<void()>& fn);
  static int LiveComponentCount();
  static void RunQueuedWake(Component* component);

 private:
  static void FinishComponent(Component* component);
  static void ForEachStarted(const char* name, void (*phase)(Component*));
};

}  // namespace engine
