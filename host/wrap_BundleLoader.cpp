// The bundle loader as scripts see it (Host.BundleLoader).
#include "platform/script/LuaBind.h"
#include "resources/BundleLoader.h"

void Wrap_BundleLoader() {
  script::ClassBuilder<BundleLoader>("BundleLoader").Static<&BundleLoader::Init>("Init").Register();
}
