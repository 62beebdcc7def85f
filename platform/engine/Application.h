#pragma once
// The running application: quit requests, focus and pause.
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Application {
 public:
  // Asks the frame driver to stop after the current frame and calls the quitting callbacks
  // (once). Callable from any thread; the callbacks run on the caller's thread.
  static void Quit(int exitCode = 0);
  static bool IsQuitRequested();
  static int ExitCode();
  static int AddQuitting(std::function<void()> callback);
  static void RemoveQuitting(int id);

  // True between the frame driver's start and its end.
  static bool isPlaying();
  static void SetPlaying(bool playing);

  // Focus and pause changes are passed to every active, enabled component (main thread).
  static bool isFocused();
  static void SetFocus(bool hasFocus);
  static bool isPaused();
  static void SetPause(bool paused);

  // Hands an address to the platform's opener (the system browser for web addresses); nothing is
  // opened here: the addresses are kept, for tools and tests.
  static void OpenURL(const std::string& url);
  static std::vector<std::string> OpenedURLs();

  static void Reset();
};

}  // namespace engine
