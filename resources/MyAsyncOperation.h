#pragma once
// Result holder of an asynchronous load: the engine's request for the load (empty on the
// bundle route, which has no asynchronous form) and an object slot the host never fills.
#include <memory>

#include "platform/engine/Assets.h"
#include "platform/engine/Resources.h"

class MyAsyncOperation {
 public:
  std::shared_ptr<engine::ResourceRequest> operation;
  std::shared_ptr<engine::Asset> res;
};
