// Logger as scripts see it (Host.Logger): the three forwards to the engine log.
#include "host/Logger.h"
#include "platform/script/LuaBind.h"

void Wrap_Logger() {
  script::ClassBuilder<Logger>("Logger")
      .Static<&Logger::Log>("Log")
      .Static<&Logger::LogWarning>("LogWarning")
      .Static<&Logger::LogError>("LogError")
      .Register();
}
