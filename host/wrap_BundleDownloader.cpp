// The hot-update downloader as scripts see it (Host.BundleDownloader). A started download is a
// request object (Host.Engine.WebRequest) that the scripts poll; its body crosses as a string.
#include <memory>
#include <string>

#include "platform/engine/WebRequest.h"
#include "platform/script/LuaBind.h"
#include "resources/BundleDownloader.h"

namespace {

using engine::WebRequest;

bool IsDone(WebRequest& self) { return self.isDone(); }
std::string ErrorOf(WebRequest& self) { return self.error(); }
std::string DataOf(WebRequest& self) { return self.data(); }
void Dispose(WebRequest& self) { self.Dispose(); }

std::shared_ptr<WebRequest> Download(const std::string& abName, std::string_view hash,
                                     std::uint32_t crc, bool isFix) {
  return BundleDownloader::Download(abName, engine::Hash128::Parse(hash), crc, isFix);
}

void UpgradeVersion(BundleDownloader& self, BundleVersion::Table& server,
                    BundleVersion::Table& local, bool isFix) {
  self.UpgradeVersion(server, local, isFix);
}

}  // namespace

void Wrap_BundleDownloader() {
  script::ClassBuilder<WebRequest>("Engine.WebRequest")
      .Property<&IsDone>("isDone")
      .Property<&ErrorOf>("error")
      .Property<&DataOf>("data")
      .Method<&Dispose>("Dispose")
      .Register();
  script::ClassBuilder<BundleDownloader>("BundleDownloader")
      .Base<engine::Component>()
      .Instance<&BundleDownloader::Instance>()
      .Field<&BundleDownloader::WaitCompleteCount, true>("WaitCompleteCount")
      .Field<&BundleDownloader::TotalCount, true>("TotalCount")
      .Field<&BundleDownloader::TotalSize, true>("TotalSize")
      .Field<&BundleDownloader::DownloadSize, true>("DownloadSize")
      .Static<&BundleDownloader::GetDownloadURL>("GetDownloadURL")
      .Static<&Download>("Download")
      .Static<&BundleDownloader::LoadFromCach>("LoadFromCach")
      .Method<&UpgradeVersion>("UpgradeVersion")
      .Static<&BundleDownloader::DeleteDownloadFiles>("DeleteDownloadFiles")
      .Register();
}
