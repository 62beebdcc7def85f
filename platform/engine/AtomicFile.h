#pragma once
// Whole-file replacement that a crash or a kill never leaves half-written: the bytes go to a
// temporary file beside the target, which is flushed to disk and renamed over the target; the
// folder is flushed after the rename. Readers see the old content or the new, nothing between.
#include <string>
#include <string_view>

namespace engine {

class AtomicFile {
 public:
  // Returns false on any failure and, when error is given, sets it to a short description.
  // Logs nothing, so that it may be used from inside the log hook.
  static bool Write(const std::string& path, std::string_view bytes, std::string* error = nullptr);

  // Removes, in folder and the folders inside it, the temporary files of writes whose process
  // no longer runs (a writer killed between creating its temporary file and the rename). Returns
  // how many were removed; a folder that cannot be read is passed over.
  static int RemoveStaleTemporaries(const std::string& folder);
};

}  // namespace engine
