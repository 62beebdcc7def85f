// The preferences file: any content loads (a damaged file is reported and read as empty), and
// every entry kept reads back as its kind.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "platform/engine/Debug.h"
#include "platform/engine/PlayerPrefs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Debug::SetConsoleEnabled(false);
    return true;
  }();
  (void)quiet;
  fuzzsupport::WriteInput(engine::PlayerPrefs::kFileName, data, size);
  engine::PlayerPrefs::Init(fuzzsupport::Folder());
  engine::PlayerPrefs::GetInt("Language");
  engine::PlayerPrefs::GetString("RunGameFirstTime");
  engine::PlayerPrefs::SetInt("OpenBGM", 1);
  engine::PlayerPrefs::Save();
  return 0;
}
