/*
 * Keeps the registered channels and moves notifications from a scheduled list to a displayed one
 * when their fire time comes. A channel has to be registered before SendNotification uses it.
 * ShowDue makes the move, called directly or by the per-frame hook that SetScripted installs; a
 * non-zero hook id also switches the title logging on.
 */
#include "platform/sdk/NotificationCenter.h"

#include <stdexcept>

#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"

namespace sdk {

namespace {

struct State {
  std::vector<NotificationChannel> channels;
  std::vector<NotificationCenter::Scheduled> scheduled, displayed;
  std::function<Clock::time_point()> clock;
  int nextId = 0;
  int registrations = 0;
  int hook = 0;
};

State& S() {
  static State state;
  return state;
}

}  // namespace

void NotificationCenter::RegisterNotificationChannel(const NotificationChannel& channel) {
  auto& s = S();
  ++s.registrations;
  // Registering an id again replaces the earlier channel, while registrations counts both calls.
  std::erase_if(s.channels, [&](const NotificationChannel& c) { return c.Id == channel.Id; });
  s.channels.push_back(channel);
}

int NotificationCenter::SendNotification(const Notification& notification, const std::string& channelId) {
  auto& s = S();
  bool known = false;
  for (const auto& c : s.channels) known = known || c.Id == channelId;
  if (!known) throw std::invalid_argument("no notification channel \"" + channelId + "\"");
  // Ids start at 1, and a call rejected above uses none up.
  s.scheduled.push_back({++s.nextId, channelId, notification});
  return s.nextId;
}

void NotificationCenter::CancelAllScheduledNotifications() { S().scheduled.clear(); }
void NotificationCenter::CancelAllDisplayedNotifications() { S().displayed.clear(); }
void NotificationCenter::CancelAllNotifications() {
  CancelAllScheduledNotifications();
  CancelAllDisplayedNotifications();
}

Clock::time_point NotificationCenter::Now() { return S().clock ? S().clock() : Clock::now(); }
void NotificationCenter::SetClock(std::function<Clock::time_point()> now) { S().clock = std::move(now); }

void NotificationCenter::ShowDue() {
  auto& s = S();
  const auto now = Now();
  std::vector<Scheduled> keep;
  for (auto& entry : s.scheduled) {
    if (entry.notification.FireTime > now) {
      keep.push_back(std::move(entry));
      continue;
    }
    if (s.hook != 0) engine::Debug::Log("notification shown: " + entry.notification.Title);
    // Copied, not moved, because a repeating entry is still needed below.
    s.displayed.push_back(entry);
    // An interval of zero or less counts as no repeat, since the loop below would never end with
    // it. With a fire time of 10:00, an interval of one hour and now at 12:30, the entry is shown
    // once and scheduled again for 13:00.
    if (entry.notification.RepeatInterval && entry.notification.RepeatInterval->count() > 0) {
      // The next time after now, so that a device that slept does not show a backlog.
      auto& n = entry.notification;
      while (n.FireTime <= now) n.FireTime += *n.RepeatInterval;
      keep.push_back(std::move(entry));
    }
  }
  s.scheduled = std::move(keep);
}

void NotificationCenter::SetScripted(bool showDueEveryFrame) {
  auto& s = S();
  if (showDueEveryFrame && s.hook == 0) s.hook = engine::Engine::AddTweenUpdate(&ShowDue);
  if (!showDueEveryFrame && s.hook != 0) {
    engine::Engine::RemoveTweenUpdate(s.hook);
    s.hook = 0;
  }
}

std::vector<NotificationChannel> NotificationCenter::Channels() { return S().channels; }
std::vector<NotificationCenter::Scheduled> NotificationCenter::ScheduledNotifications() { return S().scheduled; }
std::vector<NotificationCenter::Scheduled> NotificationCenter::DisplayedNotifications() { return S().displayed; }
int NotificationCenter::ChannelRegistrations() { return S().registrations; }

void NotificationCenter::Reset() {
  // The hook has to go before the state is replaced, because its id is stored there; otherwise
  // ShowDue would keep running every frame with no id left to remove it by.
  SetScripted(false);
  S() = State();
}

}  // namespace sdk
