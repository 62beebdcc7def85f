// The hot update as the scripts drive it: the check, the flags and counters they poll, the
// lookups and the tables, through Host.BundleVersion and Host.BundleDownloader.
#include "host/HostBindings.h"
#include "hotupdate/HotUpdateSupport.h"
#include "platform/script/LuaMachine.h"

namespace hottest {
namespace {

// Drives a whole hot update from Lua and checks that scripts see the same state as the C++ side.
// The base fixture provides the server, the version table and the downloader, and a Lua machine is
// added on top. Each script leaves its findings in Lua globals, which the test then reads back by
// name and type. The first script looks at an update kept open by a held download, the second at
// the same update after it has ended.
class HotUpdateScriptTest : public HotUpdateFixture {
 protected:
  void SetUp() override {
    HotUpdateFixture::SetUp();
    HostBindings::Register();
    machine_ = std::make_unique<script::LuaMachine>();
  }
  void TearDown() override {
    // The machine goes first, while the engine objects its scripts worked with still exist; the
    // base teardown then resets the engine.
    machine_.reset();
    HotUpdateFixture::TearDown();
  }
  // Runs code and checks that the stack is where it was.
  void Run(const std::string& code) {
    lua_State* L = machine_->State();
    const int top = lua_gettop(L);
    machine_->DoString(code);
    EXPECT_EQ(lua_gettop(L), top) << code;
  }
  template <class T>
  T Global(const char* name) {
    return machine_->Global().Get<T>(name);
  }
  std::unique_ptr<script::LuaMachine> machine_;
};

TEST_F(HotUpdateScriptTest, ScriptsRunAndFollowAnUpdate) {
  const Version v1 = {{"a.ab", "a1"}, {"b.ab", "b1"}};
  const fs::path shipped = PackVersion("1", v1);
  // Only a.ab differs from the installed version, so b.ab needs no download.
  const fs::path next = PackVersion("2", {{"a.ab", "a2"}, {"b.ab", "b1"}});
  Install(shipped);
  Serve(next);
  // Held until the scripts have looked at the running update: a download that is done at once
  // can end the update inside the check's call.
  server_.Delay(PathOf("a.ab"), Served(next, "a.ab"), HttpTestServer::Forever);
  // Taken before the check, because a finished update replaces this row's hash and CRC with the
  // server's.
  const std::uint32_t crc = BundleVersion::GetBundleCRC("a.ab");
  const std::string hash = BundleVersion::GetBundleHash("a.ab").ToString();

  // Upper-case names are globals and outlive the script; the locals do not. The raw string hands
  // \n and \t to Lua, which turns them into the line and column breaks of the table. pcall turns a
  // raised error into false, so WRITABLE tells whether the assignment was accepted.
  Run(R"(
    local version = Host.BundleVersion.Instance
    version.TimeOut = 4
    TIMEOUT = version.TimeOut
    HAS = Host.BundleVersion.HasBundleVersion()
    CRC = Host.BundleVersion.GetBundleCRC('a.ab')
    HASH = Host.BundleVersion.GetBundleHash('a.ab')
    NOHASH = Host.BundleVersion.GetBundleHash('none.ab')
    SHIPPED = Host.BundleVersion.IsStreamingAsstesData('a.ab')
    local local_ = Host.BundleVersion.GetVersionInfo(nil)
    COUNT = local_.Count
    CONTAINS = local_:ContainsKey('b.ab')
    PARSED = Host.BundleVersion.GetVersionInfo('header\nx.ab\t00\t1\tTrue\t5\n').Count
    URL = Host.BundleDownloader.GetDownloadURL(false)
    local result = version:CheckVersion(false)
    ERR, NEED = result.IsError, result.NeedUpgrade
    UPGRADING = Host.BundleVersion.UpgradingVersion
    TOTAL = Host.BundleDownloader.Instance.TotalCount
    WRITABLE = pcall(function() Host.BundleDownloader.Instance.TotalCount = 0 end)
  )");
  EXPECT_FLOAT_EQ(Global<double>("TIMEOUT"), 4.0);
  EXPECT_TRUE(Global<bool>("HAS"));
  EXPECT_EQ(Global<std::int64_t>("CRC"), crc);
  EXPECT_EQ(Global<std::string>("HASH"), hash);
  // An unknown bundle yields a hash of zeros, not nil or an error.
  EXPECT_EQ(Global<std::string>("NOHASH"), std::string(32, '0'));
  EXPECT_TRUE(Global<bool>("SHIPPED"));
  // A nil text means the local table. Its size is read from C++ because the packer adds bundles of
  // its own to the two named here.
  EXPECT_EQ(Global<int>("COUNT"), static_cast<int>(BundleVersion::bundleVersionDic.size()));
  EXPECT_TRUE(Global<bool>("CONTAINS"));
  // The first line is taken as the header and not counted.
  EXPECT_EQ(Global<int>("PARSED"), 1);
  EXPECT_EQ(Global<std::string>("URL"), server_.Url("") + kFolder);
  EXPECT_FALSE(Global<bool>("ERR"));
  EXPECT_TRUE(Global<bool>("NEED"));
  EXPECT_TRUE(Global<bool>("UPGRADING"));
  EXPECT_EQ(Global<int>("TOTAL"), 2);  // a.ab and the manifest
  EXPECT_FALSE(Global<bool>("WRITABLE"));

  // Without this a.ab would never arrive, and FinishUpdate would be left waiting for it.
  server_.ReleaseHeld();
  ASSERT_TRUE(FinishUpdate());
  // DONE has to be worked out before UpgradeVersionError is called, since that call sets the very
  // flag DONE tests.
  Run(R"(
    DONE = not Host.BundleVersion.UpgradingVersion and not Host.BundleVersion.IsUpgradeVersionError
    LEFT = Host.BundleDownloader.Instance.WaitCompleteCount
    SIZE = Host.BundleDownloader.Instance.TotalSize
    DOWNLOADED = Host.BundleDownloader.Instance.DownloadSize
    FROMCACHE = Host.BundleDownloader.LoadFromCach('a.ab') ~= nil
    Host.BundleVersion.UpgradeVersionError()
    FAILED = Host.BundleVersion.IsUpgradeVersionError
    local ok, err = pcall(function() Host.BundleVersion.GetVersionInfo('header\nx.ab\t00\tbad\tTrue\t5\n') end)
    BADPARSE = not ok and tostring(err):find('bad CRC') ~= nil
  )");
  EXPECT_TRUE(Global<bool>("DONE"));
  EXPECT_EQ(Global<int>("LEFT"), 0);
  EXPECT_GT(Global<std::int64_t>("SIZE"), 0);
  // The downloaded count is back at zero after the update, while the total size stays.
  EXPECT_EQ(Global<std::int64_t>("DOWNLOADED"), 0);
  EXPECT_TRUE(Global<bool>("FROMCACHE"));
  EXPECT_TRUE(Global<bool>("FAILED"));
  EXPECT_TRUE(Global<bool>("BADPARSE"));
  // The error flag raised by the script does not undo the update: the new content still loads.
  EXPECT_EQ(Load("a.ab"), "a2");
}

}  // namespace
}  // namespace hottest
