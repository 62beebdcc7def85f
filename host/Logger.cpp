#include "host/Logger.h"

#include "platform/engine/Debug.h"

void Logger::Log(std::string_view message) { engine::Debug::Log(message); }
void Logger::LogWarning(std::string_view message) { engine::Debug::LogWarning(message); }
void Logger::LogError(std::string_view message) { engine::Debug::LogError(message); }
