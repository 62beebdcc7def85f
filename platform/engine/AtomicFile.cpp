#include "platform/engine/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <signal.h>

namespace engine {
namespace {

std::atomic<unsigned> g_tempCounter{0};

void SetError(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The writer's process id in a temporary name "<target>.tmp.<pid>.<counter>", or 0.
pid_t TemporaryOwner(const std::string& name) {
  const size_t counterDot = name.find_last_of('.');
  if (counterDot == std::string::npos || counterDot + 1 == name.size()) return 0;
  const size_t pidDot = name.find_last_of('.', counterDot - 1);
  if (pidDot == std::string::npos || pidDot < 4 || pidDot + 1 == counterDot) return 0;
  if (name.compare(pidDot - 4, 4, ".tmp") != 0) return 0;
  auto digits = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return to - from <= 9;
  };
  if (!digits(pidDot + 1, counterDot) || !digits(counterDot + 1, name.size())) return 0;
  return static_cast<pid_t>(std::stol(name.substr(pidDot + 1, counterDot - pidDot - 1)));
}

}  // namespace

int AtomicFile::RemoveStaleTemporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const pid_t owner = TemporaryOwner(it->path().filename().string());
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

bool AtomicFile::Write(const std::string& path, std::string_view bytes, std::string* error) {
  // One temporary name per writer, so that two threads or processes never share one.
  std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, "cannot create " + temp, errno);
    return false;
  }
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      SetError(error, "cannot write " + temp, err);
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    SetError(error, "cannot flush " + temp, err);
    return false;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    SetError(error, "cannot close " + temp, err);
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    SetError(error, "cannot rename " + temp + " to " + path, err);
    return false;
  }
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename is done; a folder that cannot be flushed is not a failure
    ::close(dir);
  }
  return true;
}

}  // namespace engine
