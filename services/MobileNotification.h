#pragma once
// Local notifications on the one channel "Quillmarsh_Android_Notification". When it starts the
// adapter cancels every notification of the application and registers the channel; the scripts
// then schedule notifications (fire time: an absolute time, now plus the interval) and may
// cancel them all. Lives as long as its scene. Main thread.
#include <string>

#include "platform/engine/Component.h"
#include "platform/sdk/NotificationCenter.h"

class MobileNotification : public engine::Component {
 public:
  static constexpr const char* kChannelId = "Quillmarsh_Android_Notification";

  static MobileNotification* Instance();
  static sdk::NotificationChannel Channel();

  void SendNotification(const std::string& Title, const std::string& Text, int intervalSeconds, bool repeated);
  void CancelAllNotification();

 protected:
  void Start() override;
  void OnDestroy() override;
};
