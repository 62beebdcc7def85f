#pragma once
// One client per persistent data folder: two clients on one folder would both download and
// install an update into it. The lock is an advisory lock on a file in the folder, held until the
// process ends (the system releases it however the process ends, kill -9 included); the file
// holds the owner's process id so that a second client can say who has the folder.
#include <string>

class PersistentLock {
 public:
  // Takes the folder's lock for the rest of the process; false with the reason when another
  // process holds it or the lock file cannot be opened. A folder that cannot be written (where
  // no client can install anything) is used without a lock: true, with the reason in warning.
  static bool Acquire(const std::string& folder, std::string& error, std::string& warning);

  // The lock file's name inside the folder.
  static constexpr const char* kFileName = "quillmarsh.lock";
};
