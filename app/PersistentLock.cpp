/*
 * Opens or creates the lock file, tries a non-blocking exclusive flock on it, then records this
 * process's id there. The id is only text for another client's error message; the flock alone
 * decides who owns the folder.
 */
#include "app/PersistentLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

bool PersistentLock::Acquire(const std::string& folder, std::string& error, std::string& warning) {
  const std::string path = folder + "/" + kFileName;
  bool writable = true;
  // No O_TRUNC here: a client about to be refused would otherwise erase the owner's id before
  // reading it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    // flock also works on a read-only descriptor, so an existing readable file is still locked.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      warning = "the persistent data folder " + folder +
                " cannot be written: the client runs without its lock and saves nothing there";
      return true;
    }
  }
  if (fd < 0) {
    error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because pread and close may overwrite errno.
    const int why = errno;
    char owner[32] = {};
    const ssize_t n = ::pread(fd, owner, sizeof owner - 1, 0);
    ::close(fd);
    std::string pid = n > 0 ? std::string(owner, static_cast<size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (why == EWOULDBLOCK) {
      error = "the persistent data folder " + folder + " is in use by another client" +
              (pid.empty() ? std::string() : " (process " + pid + ")") +
              "; one folder serves one client at a time (give another --persistent-dir)";
    } else {
      error = "cannot lock " + path + ": " + std::strerror(why);
    }
    return false;
  }
  // The descriptor stays open (and the lock held) until the process ends.
  if (!writable) return true;
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first matters: "678\n" written over "12345\n" would leave "678\n5\n".
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds all the same; only the owner's name is missing for a second client.
  }
  return true;
}
