// Temporary files of atomic writes whose writer was killed are removed at start-up; those of a
// live writer, and files that only look alike, stay.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/AtomicFile.h"

using engine::AtomicFile;
namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(AtomicFileTemporaries, OnlyThoseOfEndedWritersAreRemoved) {
  testsupport::TempDir dir;
  fs::create_directories(dir.File("AssetBundles"));
  const std::string dead = std::to_string(EndedProcess());
  const std::string parent = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> removed = {
      "VersionInfo.pending.txt.tmp." + dead + ".3",
      "AssetBundles/versioninfo.ab.tmp." + dead + ".0",
  };
  const std::vector<std::string> kept = {
      "VersionInfo.txt",
      "PlayerPrefs.json.tmp." + parent + ".1",  // a live writer
      "PlayerPrefs.json.tmp." + self + ".2",    // this process
      "notes.tmp." + dead,                      // no counter
      "notes.tmp.x" + dead + ".1",              // not a process id
      "notes.tmp." + dead + ".1.bak",
  };
  for (const auto& name : removed) testsupport::WriteAll(dir.File(name), "x");
  for (const auto& name : kept) testsupport::WriteAll(dir.File(name), "x");
  EXPECT_EQ(AtomicFile::RemoveStaleTemporaries(dir.path()), 2);
  for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir.File(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.File(name))) << name;
  EXPECT_EQ(AtomicFile::RemoveStaleTemporaries(dir.File("no-such-folder")), 0);
}

}  // namespace
