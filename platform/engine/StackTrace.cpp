#include "platform/engine/StackTrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace engine {
namespace {

std::string Demangle(const char* name) { return StackTrace::Demangle(name); }

// "binary(mangled+0x12) [0x...]" -> "demangled+0x12 (binary)"
std::string FrameText(const char* symbol) {
  std::string line(symbol);
  auto open = line.find('(');
  auto plus = line.find('+', open == std::string::npos ? 0 : open);
  auto close = line.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return line;
  std::string binary = line.substr(0, open);
  if (plus == std::string::npos || plus > close || plus == open + 1) return line;
  std::string name = line.substr(open + 1, plus - open - 1);
  return Demangle(name.c_str()) + line.substr(plus, close - plus) + " (" + binary + ")";
}

}  // namespace

std::string StackTrace::Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string StackTrace::Capture(int skip, int maxFrames) {
  if (maxFrames <= 0) return {};
  std::unique_ptr<void*[]> frames(new void*[maxFrames + skip]);
  int n = ::backtrace(frames.get(), maxFrames + skip);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames.get(), n), std::free);
  std::string text;
  for (int i = skip; i < n; ++i) {
    if (!text.empty()) text += '\n';
    text += "  at ";
    text += symbols ? FrameText(symbols.get()[i]) : std::string("?");
  }
  return text;
}

std::string StackTrace::ExceptionTypeName(const std::exception_ptr& failure) {
  if (!failure) return "no exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Demangle(typeid(e).name());
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangle(type->name()) : std::string("unknown exception");
  }
}

std::string StackTrace::ExceptionMessage(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "";
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace engine
