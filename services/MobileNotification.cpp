/*
 * Start clears what is scheduled and registers the channel, after which SendNotification turns a
 * delay in seconds into a notification on that channel.
 */
#include "services/MobileNotification.h"

#include "platform/engine/ObjectRef.h"

namespace {

engine::ObjectRef<MobileNotification> g_instance;

}  // namespace

MobileNotification* MobileNotification::Instance() { return g_instance.get(); }

sdk::NotificationChannel MobileNotification::Channel() {
  sdk::NotificationChannel c;
  // SendNotification names the channel by this same constant; the two must agree for a
  // notification to get the settings below.
  c.Id = kChannelId;
  c.Name = "Quillmarsh_Android";
  c.Description = "Generic notifications";
  c.importance = sdk::Importance::High;
  c.CanBypassDnd = true;
  c.CanShowBadge = false;
  c.EnableLights = true;
  c.EnableVibration = true;
  c.lockScreenVisibility = sdk::LockScreenVisibility::Public;
  return c;
}

void MobileNotification::Start() {
  g_instance = this;
  CancelAllNotification();
  sdk::NotificationCenter::RegisterNotificationChannel(Channel());
}

void MobileNotification::OnDestroy() {
  // Leaves the reference alone if another object has replaced this one.
  if (g_instance.get() == this) g_instance.reset();
}

void MobileNotification::SendNotification(const std::string& Title, const std::string& Text, int intervalSeconds,
                                          bool repeated) {
  sdk::Notification n;
  n.Title = Title;
  n.Text = Text;
  // An absolute time: a change of the device's time zone or summer time does not move it.
  n.FireTime = sdk::NotificationCenter::Now() + std::chrono::seconds(intervalSeconds);
  // The interval serves as both delay and period: 3600 with `repeated` fires in one hour and then
  // hourly.
  if (repeated) n.RepeatInterval = std::chrono::seconds(intervalSeconds);
  sdk::NotificationCenter::SendNotification(n, kChannelId);
}

void MobileNotification::CancelAllNotification() { sdk::NotificationCenter::CancelAllNotifications(); }
