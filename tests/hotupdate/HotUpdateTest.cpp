// The hot update against a loopback HTTP server: the version check, the downloads with their
// checks, the merge of the tables, failures that leave the installed state as it was, a process
// killed in the middle, the time-outs on the engine's clock and the crash logger's CRC rule.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "host/ExceptionCatcher.h"
#include "host/HotUpdateSetup.h"
#include "hotupdate/HotUpdateSupport.h"
#include "platform/engine/Application.h"

namespace hottest {
namespace {

class HotUpdateTest : public HotUpdateFixture {
 protected:
  // Back to v1 installed, nothing downloaded and v2 served, for the next case of a table.
  void Reinstall(const fs::path& v1, const fs::path& v2) {
    BundleVersion::DeleteVersionInfo();
    BundleDownloader::DeleteDownloadFiles();
    Install(v1);
    Serve(v2);
  }
};


TEST_F(HotUpdateTest, SameManifestMakesNoUpdate) {
  const fs::path v1 = InstallShipped();
  Serve(v1);
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, false}));
  EXPECT_FALSE(BundleVersion::UpgradingVersion);
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(server_.Hits(PathOf("versioninfo.ab")), 1);
  EXPECT_EQ(server_.Hits(PathOf("a.ab")), 0);
  EXPECT_TRUE(DownloadedBundles().empty());
}

TEST_F(HotUpdateTest, EmptyTableChecksNothing) {
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, false}));
  EXPECT_EQ(server_.Hits(PathOf("versioninfo.ab")), 0);
}

// A changed and a new bundle are fetched, checked and merged: changed rows take the server's
// hash and CRC, keep their place and size and are read from the download folder; a new row goes
// to the end with size 0; unchanged rows keep their flag. The loader then reads the new content.
TEST_F(HotUpdateTest, ChangedBundlesAreFetchedAndMerged) {
  InstallAndServe({{"a.ab", "a2"}, {"f.ab", "f2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const BundleVersion::Table local = BundleVersion::bundleVersionDic;
  Serve(v2);
  ASSERT_EQ(Load("a.ab"), "a1");

  restest::LogCapture log;
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  // The progress in bytes, at the latest once every body has arrived.
  const std::string all = std::to_string(downloader_->TotalSize);
  EXPECT_EQ(log.CountContaining("BundleDownloader: received " + all + " of " + all + " bytes"), 1);

  const BundleVersion::Table server = ServerTable();
  const std::vector<std::string> fetched = {"AssetBundles", "a.ab", "abnameinfo.ab", "f.ab"};
  EXPECT_EQ(DownloadedBundles(), fetched);
  std::int64_t size = 0;
  for (const auto& name : fetched) {
    size += server.Find(name)->Size;
    EXPECT_EQ(ReadAll(Downloads() / name), Served(v2, name)) << name;
    EXPECT_EQ(server_.Hits(PathOf(name)), 1) << name;
  }
  EXPECT_EQ(server_.Hits(PathOf("b.ab")), 0);
  EXPECT_EQ(downloader_->TotalCount, 4);
  EXPECT_EQ(downloader_->WaitCompleteCount, 0);
  EXPECT_EQ(downloader_->TotalSize, size);
  EXPECT_EQ(downloader_->DownloadSize, 0);

  // The merged table, in memory and as saved.
  BundleVersion::Table expected = local;
  for (const auto& name : {"a.ab", "abnameinfo.ab", "AssetBundles"}) {
    const auto* row = server.Find(name);
    expected.Set(name, {row->Hash, row->CRC, false, local.Find(name)->Size});
  }
  expected.Set("f.ab", {server.Find("f.ab")->Hash, server.Find("f.ab")->CRC, false, 0});
  EXPECT_EQ(BundleVersion::bundleVersionDic.rows(), expected.rows());
  EXPECT_EQ(SavedTable(), "\xEF\xBB\xBF" + BundleVersion::FormatVersionInfo(expected));
  EXPECT_FALSE(fs::exists(BundleDownloader::StagingFolder()));
  EXPECT_FALSE(fs::exists(BundleDownloader::PendingVersionInfoPath()));

  EXPECT_EQ(Load("a.ab"), "a2");
  EXPECT_EQ(Load("b.ab"), "b1");
  EXPECT_EQ(Load("f.ab"), "f2");
}

// The third of five downloads fails while the first two are done: the update fails, nothing is
// put in place, the table stays, and the installed bundles load as before.
TEST_F(HotUpdateTest, ThirdOfFiveFailingLeavesTheInstalledState) {
  InstallAndServe({{"a.ab", "a2"}, {"b.ab", "b2"}, {"c.ab", "c2"}, {"d.ab", "d2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const std::string table = SavedTable();
  Serve(v2);
  server_.Delay(PathOf("d.ab"), Served(v2, "d.ab"), HttpTestServer::Forever);
  server_.Delay(PathOf("AssetBundles"), Served(v2, "AssetBundles"), HttpTestServer::Forever);
  server_.Status(PathOf("c.ab"), 404, "gone");

  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  EXPECT_EQ(downloader_->TotalCount, 5);
  ASSERT_TRUE(FinishUpdate());
  EXPECT_TRUE(BundleVersion::IsUpgradeVersionError);
  EXPECT_TRUE(DownloadedBundles().empty());
  EXPECT_FALSE(fs::exists(BundleDownloader::StagingFolder()));
  EXPECT_EQ(SavedTable(), table);
  EXPECT_EQ(BundleVersion::bundleVersionDic.rows(), BundleVersion::GetVersionInfo().rows());
  for (const auto& [bundle, text] : kV1) EXPECT_EQ(Load(bundle), text) << bundle;

  // A later update starts clean and brings everything.
  Serve(v2);
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(Load("c.ab"), "c2");
  EXPECT_EQ(Load("e.ab"), "e1");
}

// What the server sends for the one changed bundle decides: only a body whose size and CRC
// match the server's table is accepted; anything else fails the update with nothing in place.
TEST_F(HotUpdateTest, ServerBehavioursForABundle) {
  InstallAndServe({{"b.ab", "b2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const std::string good = Served(v2, "b.ab");
  std::string flipped = good;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  std::string headless = good;  // the same archive without its offset copy in front
  headless.erase(0, 8);

  const struct {
    const char* name;
    HttpTestServer::Behaviour behaviour;
    bool accepted;
  } cases[] = {
      {"ok", {HttpTestServer::Kind::Ok, good}, true},
      {"not found", {HttpTestServer::Kind::Status, "missing", 404}, false},
      {"server error", {HttpTestServer::Kind::Status, good, 500}, false},
      {"truncated", {HttpTestServer::Kind::Truncated, good, 200, {}, good.size() / 2}, false},
      {"wrong content, same length", {HttpTestServer::Kind::WrongContent, good}, false},
      {"one byte changed", {HttpTestServer::Kind::Ok, flipped}, false},
      {"previous version", {HttpTestServer::Kind::Ok, Served(v1, "b.ab")}, false},
      {"without the offset copy", {HttpTestServer::Kind::Ok, headless}, false},
      {"longer than its size", {HttpTestServer::Kind::Ok, good + "tail"}, false},
      {"never ending", {HttpTestServer::Kind::Endless, good}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reinstall(v1, v2);
    server_.Set(PathOf("b.ab"), c.behaviour);
    EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
    ASSERT_TRUE(FinishUpdate());
    EXPECT_EQ(BundleVersion::IsUpgradeVersionError, !c.accepted);
    EXPECT_FALSE(fs::exists(BundleDownloader::StagingFolder()));
    if (c.accepted) {
      EXPECT_EQ(DownloadedBundles(), (std::vector<std::string>{"AssetBundles", "b.ab"}));
      EXPECT_EQ(Load("b.ab"), "b2");
    } else {
      EXPECT_TRUE(DownloadedBundles().empty());
      EXPECT_EQ(Load("b.ab"), "b1");
    }
  }
}

// What the server's table says of the one changed bundle: its CRC-32 and, where it gives one,
// its size decide. The content hash is the game's build pipeline's own (of another kind than the
// packer's), so it is carried into the local table and never compared with the body.
TEST_F(HotUpdateTest, ServerTableRowsForABundle) {
  InstallAndServe({{"b.ab", "b2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const BundleVersion::sVersion packed = *ServerTable().Find("b.ab");
  const engine::Hash128 otherKind = engine::Hash128::Parse("0123456789abcdef0123456789abcdef");

  const struct {
    const char* name;
    engine::Hash128 hash;
    std::int64_t size;
    bool accepted;
  } cases[] = {
      {"as packed", packed.Hash, packed.Size, true},
      {"hash of another kind", otherKind, packed.Size, true},
      {"no hash", engine::Hash128{}, packed.Size, true},
      {"no size given", otherKind, 0, true},
      {"size differs", packed.Hash, packed.Size + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reinstall(v1, v2);
    BundleVersion::Table served = ServerTable();
    served.Set("b.ab", {c.hash, packed.CRC, false, c.size});
    server_.Ok(PathOf("versioninfo.ab"), VersionBundle(BundleVersion::FormatVersionInfo(served)));
    EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
    ASSERT_TRUE(FinishUpdate());
    EXPECT_EQ(BundleVersion::IsUpgradeVersionError, !c.accepted);
    EXPECT_EQ(Load("b.ab"), c.accepted ? "b2" : "b1");
    if (c.accepted) EXPECT_EQ(BundleVersion::GetBundleHash("b.ab"), c.hash);
  }
}

// A process killed (SIGKILL) while its downloads run starts again with its previous bundles and
// table, and its next update goes through.
TEST_F(HotUpdateTest, KilledInTheMiddleStartsWithThePreviousBundles) {
  InstallAndServe({{"a.ab", "a2"}, {"b.ab", "b2"}, {"c.ab", "c2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const std::string table = SavedTable();
  Serve(v2);
  server_.Delay(PathOf("c.ab"), Served(v2, "c.ab"), HttpTestServer::Forever);

  // The update runs in a process of its own, which says when everything but the held bundle is
  // staged.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::string exe = QM_KILL_CHILD_EXE;
  std::string folder = dir_.path().string(), url = server_.Url(""), fd = std::to_string(ready[1]);
  char* argv[] = {exe.data(), folder.data(), url.data(), fd.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, exe.c_str(), &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  ::close(ready[1]);
  ASSERT_EQ(spawned, 0);
  pollfd wait{ready[0], POLLIN, 0};
  const bool staged = ::poll(&wait, 1, 30000) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(BundleDownloader::StagingFolder() + "/a.ab"));

  // The next start.
  Install(v1);  // Init, as start-up runs it
  EXPECT_EQ(SavedTable(), table);
  EXPECT_FALSE(fs::exists(BundleDownloader::StagingFolder()));
  EXPECT_TRUE(DownloadedBundles().empty());
  for (const auto& [bundle, text] : kV1) EXPECT_EQ(Load(bundle), text) << bundle;

  server_.ReleaseHeld();
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(Load("a.ab"), "a2");
  EXPECT_EQ(Load("c.ab"), "c2");
}

// A process that ended while an accepted update's files were moved into place: the next start
// finishes the moves and saves the update's table.
TEST_F(HotUpdateTest, StartFinishesAnUpdateStoppedWhilePuttingItInPlace) {
  InstallAndServe({{"a.ab", "a2"}, {"b.ab", "b2"}});
  const fs::path v1 = v1_, v2 = v2_;
  Serve(v2);
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  const std::string updated = SavedTable();

  // The same state as a stop after a.ab was moved: b.ab still staged, the table still the old.
  BundleVersion::DeleteVersionInfo();
  BundleDownloader::DeleteDownloadFiles();
  Install(v1);
  const std::string old = SavedTable();
  fs::create_directories(BundleDownloader::StagingFolder());
  fs::create_directories(Downloads());
  WriteAll(Downloads() / "a.ab", Served(v2, "a.ab"));
  for (const auto& name : {"b.ab", "abnameinfo.ab", "AssetBundles"})
    WriteAll(fs::path(BundleDownloader::StagingFolder()) / name, Served(v2, name));
  WriteAll(BundleDownloader::PendingVersionInfoPath(), updated);
  ASSERT_NE(old, updated);

  BundleVersion::Init();
  BundleLoader::Init();
  EXPECT_EQ(SavedTable(), updated);
  EXPECT_FALSE(fs::exists(BundleDownloader::PendingVersionInfoPath()));
  EXPECT_FALSE(fs::exists(BundleDownloader::StagingFolder()));
  EXPECT_EQ(Load("a.ab"), "a2");
  EXPECT_EQ(Load("b.ab"), "b2");

  // Deleting the table (a changed application version, the CRC rule) also drops a pending one.
  WriteAll(BundleDownloader::PendingVersionInfoPath(), updated);
  BundleVersion::DeleteVersionInfo();
  EXPECT_FALSE(fs::exists(BundleDownloader::PendingVersionInfoPath()));
  EXPECT_FALSE(fs::exists(Persistent() / "VersionInfo.txt"));
}

// A damaged local table is treated as a bundle that fails its CRC check: reported, deleted with
// the downloaded bundles, the shipped table read in its place; the next check updates again.
TEST_F(HotUpdateTest, DamagedLocalTableFallsBackToTheShippedOne) {
  InstallAndServe({{"b.ab", "b2"}});
  const fs::path v1 = v1_;
  Install(v1);
  const std::string shipped = SavedTable();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"garbage", "\x01\x02 not a table\nat all\n"},
      {"a bad field", "header\nAssetBundles\t00\tseven\tFalse\t10\n"},
      {"a size out of range", "header\nAssetBundles\t00\t7\tFalse\t-5\n"},
      {"only the header", "\xEF\xBB\xBF包名\tHash\tCRC\t是否ShippedData读取\tSize\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
    ASSERT_TRUE(FinishUpdate());
    ASSERT_FALSE(BundleVersion::IsUpgradeVersionError);
    ASSERT_FALSE(DownloadedBundles().empty());
    WriteAll(Persistent() / "VersionInfo.txt", c.text);

    restest::LogCapture log;
    BundleVersion::Init();
    BundleLoader::Init();
    EXPECT_EQ(log.CountContaining("is damaged"), 1);
    EXPECT_EQ(log.Count(engine::LogType::Error), 1);
    EXPECT_EQ(log.CountContaining("CRC Mismatch"), 0);  // no quit
    EXPECT_EQ(SavedTable(), shipped);
    EXPECT_TRUE(DownloadedBundles().empty());
    EXPECT_EQ(Load("b.ab"), "b1");
  }
}

// A bundle name in the server's table that is not one plain file name rejects the table: the
// check raises, the update path ends failed, and nothing is requested or written for it.
TEST_F(HotUpdateTest, RejectedBundleNames) {
  const fs::path v1 = InstallShipped();
  const std::string row = "\t00112233445566778899aabbccddeeff\t7\tFalse\t10\n";
  const std::string manifest = "AssetBundles\t00112233445566778899aabbccddeeff\t99\tFalse\t10\n";
  const std::vector<std::string> names = {"../escape.ab", "sub/x.ab", "sub\\x.ab", "..", ".",
                                         "/abs.ab", std::string("nul\0.ab", 7), "bell\a.ab",
                                         "del\x7f.ab"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    BundleVersion::UpgradingVersion = true;
    BundleVersion::IsUpgradeVersionError = false;
    server_.Ok(PathOf("versioninfo.ab"), VersionBundle("header\n" + manifest + name + row));
    EXPECT_THROW(version_->CheckVersion(false), std::runtime_error);
    EXPECT_FALSE(BundleVersion::UpgradingVersion);
    EXPECT_TRUE(BundleVersion::IsUpgradeVersionError);
    EXPECT_TRUE(DownloadedBundles().empty());
    EXPECT_FALSE(fs::exists(Persistent() / "escape.ab"));
  }
}

// Exceptions on the update path never leave UpgradingVersion standing.
TEST_F(HotUpdateTest, FaultyServerTablesEndTheUpdatePath) {
  const fs::path v1 = InstallShipped();
  const struct {
    const char* name;
    std::string table;
  } cases[] = {
      {"no manifest row", "header\na.ab\t00112233445566778899aabbccddeeff\t7\tFalse\t10\n"},
      {"a CRC that does not parse", "header\nAssetBundles\t00\tseven\tFalse\t10\n"},
      {"a repeated name", "header\nAssetBundles\t00\t1\tFalse\t1\nAssetBundles\t00\t2\tFalse\t1\n"},
      {"a negative size", "header\nAssetBundles\t00\t1\tFalse\t-5\n"},
      {"a size past the bundle limit", "header\nAssetBundles\t00\t1\tFalse\t9223372036854775807\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BundleVersion::UpgradingVersion = true;
    server_.Ok(PathOf("versioninfo.ab"), VersionBundle(c.table));
    EXPECT_ANY_THROW(version_->CheckVersion(false));
    EXPECT_FALSE(BundleVersion::UpgradingVersion);
    EXPECT_TRUE(BundleVersion::IsUpgradeVersionError);
  }
  // A server answer that is no bundle at all is a failed check, not a raise.
  server_.Ok(PathOf("versioninfo.ab"), "not a bundle");
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{true, false}));
}

// The version bundle and its table have a limit of their own: a body that never ends fails the
// check as soon as it passes it (not at the time-out), and so does a table asset larger than it.
TEST_F(HotUpdateTest, VersionBundleLimits) {
  InstallAndServe({{"b.ab", "b2"}});
  version_->TimeOut = 1000;
  server_.Endless(PathOf("versioninfo.ab"), std::string(65536, 'v'));
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{true, false}));

  Serve(v2_);
  const std::uint64_t saved = ResConfig::maxVersionTableBytes;
  ResConfig::maxVersionTableBytes = 100;
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{true, false}));
  ResConfig::maxVersionTableBytes = saved;
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  EXPECT_EQ(Load("b.ab"), "b2");
}

// The check waits TimeOut seconds of the engine's real time; the second fetch 3 seconds whatever
// TimeOut says; a download that receives nothing for StallTimeOut seconds fails the update.
class HotUpdateClock : public HotUpdateFixture {
 protected:
  void SetUp() override {
    HotUpdateFixture::SetUp();
    engine::Time::SetClock([this] { return now_.load(); });
  }
  // Each read of the clock lets half a second pass.
  void ClockRunsPerRead() {
    engine::Time::SetClock([this] { return now_.fetch_add(0.5) + 0.5; });
  }
  double Now() const { return now_.load(); }
  std::atomic<double> now_{100.0};
};

TEST_F(HotUpdateClock, CheckWaitsTimeOut) {
  const fs::path v1 = InstallShipped();
  server_.Delay(PathOf("versioninfo.ab"), "late", HttpTestServer::Forever);
  ClockRunsPerRead();
  for (const float timeOut : {5.0f, 10.0f}) {
    SCOPED_TRACE(timeOut);
    version_->TimeOut = timeOut;
    BundleVersion::UpgradingVersion = true;
    const double before = Now();
    EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{true, false}));
    const double waited = Now() - before;
    EXPECT_GE(waited, timeOut);
    EXPECT_LE(waited, timeOut + 1.5);
    EXPECT_FALSE(BundleVersion::UpgradingVersion);
    EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  }
}

TEST_F(HotUpdateClock, SecondFetchWaitsThreeSecondsFromTheDownloadAddress) {
  InstallAndServe({{"a.ab", "a2"}});
  const fs::path v1 = v1_, v2 = v2_;
  Serve(v2);
  cdn_ = server_.Url("/cdn");
  server_.Delay(PathOf("versioninfo.ab", "/cdn"), Served(v2, "versioninfo.ab"), HttpTestServer::Forever);
  version_->TimeOut = 10;
  ClockRunsPerRead();
  const double before = Now();
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  const double waited = Now() - before;
  EXPECT_GE(waited, 3.0);
  EXPECT_LE(waited, 5.0);
  EXPECT_FALSE(BundleVersion::UpgradingVersion);
  EXPECT_TRUE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(server_.Hits(PathOf("versioninfo.ab", "/cdn")), 1);
  EXPECT_EQ(server_.Hits(PathOf("a.ab")), 0);
}

TEST_F(HotUpdateClock, StalledDownloadFails) {
  InstallAndServe({{"a.ab", "a2"}});
  const fs::path v1 = v1_, v2 = v2_;
  const std::string body = Served(v2, "a.ab");
  const struct {
    const char* name;
    HttpTestServer::Behaviour behaviour;
  } cases[] = {
      {"no byte at all", {HttpTestServer::Kind::Delay, body, 200, HttpTestServer::Forever}},
      {"stops after a part", {HttpTestServer::Kind::Stalled, body, 200, {}, body.size() / 2}},
  };
  int held = 0;  // a held request stays held until the server is released
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(v2);
    server_.Set(PathOf("a.ab"), c.behaviour);
    EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
    ASSERT_TRUE(server_.WaitHeld(++held));
    // Frames pass with the clock still: however long in real time, no time-out.
    for (int i = 0; i < 50; ++i) engine::Engine::Tick(1.0 / 60);
    EXPECT_TRUE(BundleVersion::UpgradingVersion);
    // Then the engine's clock runs a second a frame.
    const double start = Now();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BundleVersion::UpgradingVersion && std::chrono::steady_clock::now() < deadline) {
      now_.store(now_.load() + 1.0);
      engine::Engine::Tick(1.0 / 60);
    }
    EXPECT_FALSE(BundleVersion::UpgradingVersion);
    EXPECT_TRUE(BundleVersion::IsUpgradeVersionError);
    EXPECT_GE(Now() - start, downloader_->StallTimeOut);
    EXPECT_TRUE(DownloadedBundles().empty());
    EXPECT_EQ(Load("a.ab"), "a1");
  }
}

// A second UpgradeVersion while one runs cancels the first: only the second's result counts.
TEST_F(HotUpdateTest, SecondUpgradeCancelsTheFirst) {
  InstallAndServe({{"a.ab", "a2"}});
  const fs::path v1 = v1_, v2 = v2_;
  Serve(v2);
  server_.Delay(PathOf("a.ab"), Served(v2, "a.ab"), HttpTestServer::Forever);
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(server_.WaitHeld(1));

  server_.Ok(PathOf("a.ab"), Served(v2, "a.ab"));
  const BundleVersion::Table server = ServerTable();
  downloader_->UpgradeVersion(server, BundleVersion::bundleVersionDic, false);
  ASSERT_TRUE(FinishUpdate());
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(Load("a.ab"), "a2");
  server_.ReleaseHeld();  // the first's request, answered late, is heard by nobody
  for (int i = 0; i < 30; ++i) engine::Engine::Tick(1.0 / 60);
  EXPECT_FALSE(BundleVersion::IsUpgradeVersionError);
  EXPECT_EQ(server_.Hits(PathOf("a.ab")), 2);
}

// A downloaded bundle that fails its CRC test when opened: the crash logger deletes the version
// table and the downloads and quits, on the main thread (at the next frame).
TEST_F(HotUpdateTest, CrcMismatchOfADownloadedBundleDeletesAndQuits) {
  InstallAndServe({{"a.ab", "a2"}});
  const fs::path v1 = v1_, v2 = v2_;
  Serve(v2);
  EXPECT_EQ(version_->CheckVersion(false), (BundleVersion::sCheckVersionResult{false, true}));
  ASSERT_TRUE(FinishUpdate());
  ASSERT_FALSE(BundleVersion::IsUpgradeVersionError);

  auto settings = BundleVersion::hostSettings;
  HotUpdateSetup::Install();
  BundleVersion::hostSettings = settings;
  engine::GameObject::Create("ExceptionCatcher")->AddComponent<ExceptionCatcher>();

  std::string damaged = ReadAll(Downloads() / "a.ab");
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
  WriteAll(Downloads() / "a.ab", damaged);
  BundleLoader::Init();
  EXPECT_EQ(Load("a.ab"), "");
  // Logged; nothing deleted yet on the logging call itself.
  EXPECT_TRUE(fs::exists(Persistent() / "VersionInfo.txt"));
  EXPECT_TRUE(fs::exists(Downloads()));
  EXPECT_FALSE(engine::Application::IsQuitRequested());

  engine::Engine::Tick(1.0 / 60);
  EXPECT_FALSE(fs::exists(Persistent() / "VersionInfo.txt"));
  EXPECT_FALSE(fs::exists(Downloads()));
  EXPECT_TRUE(engine::Application::IsQuitRequested());

  ExceptionCatcher::RemoveAllHandlers();
  ExceptionCatcher::SetBundleStateCleaners(nullptr, nullptr);
  // The next start reads the shipped table again.
  Install(v1);
  EXPECT_EQ(Load("a.ab"), "a1");
}

// The download address: the content-delivery base unless it is empty or a repair is asked, the
// platform's folder, and the editor's local folder.
TEST_F(HotUpdateTest, DownloadAddress) {
  using engine::RuntimePlatform;
  const std::string hot = server_.Url("");
  const struct {
    RuntimePlatform platform;
    bool editorTest;
    std::string cdn;
    bool isFix;
    std::string url;
  } cases[] = {
      {RuntimePlatform::Android, false, "", false, hot + "/AssetBundles/1/Android/"},
      {RuntimePlatform::Android, false, "http://cdn", false, "http://cdn/AssetBundles/1/Android/"},
      {RuntimePlatform::Android, false, "http://cdn", true, hot + "/AssetBundles/1/Android/"},
      {RuntimePlatform::IPhonePlayer, false, "http://cdn", false, "http://cdn/AssetBundles/1/IOS/"},
      {RuntimePlatform::WindowsPlayer, false, "", false, hot + "/AssetBundles/1/Windows/"},
      {RuntimePlatform::WindowsEditor, true, "", false, hot + "/AssetBundles/1/Android/"},
      {RuntimePlatform::WindowsEditor, false, "http://cdn", false,
       "file:///" + Data().string() + "/../AssetBundles/1/Windows/"},
      {RuntimePlatform::LinuxPlayer, false, "http://cdn", false, ""},
  };
  for (const auto& c : cases) {
    engine::DeviceProfile::SetPlatform(c.platform);
    BundleVersion::hostSettings.UseEditorHotUpdateTest = [&c] { return c.editorTest; };
    cdn_ = c.cdn;
    EXPECT_EQ(BundleDownloader::GetDownloadURL(c.isFix), c.url);
  }
}


}  // namespace
}  // namespace hottest
