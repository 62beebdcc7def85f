#include "platform/engine/Handheld.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<int> g_vibrations{0};
}

void Handheld::Vibrate() { ++g_vibrations; }
int Handheld::VibrationCount() { return g_vibrations.load(); }
void Handheld::Reset() { g_vibrations = 0; }

}  // namespace engine
