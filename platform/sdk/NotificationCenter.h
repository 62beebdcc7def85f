#pragma once
// Stand-in of the phone's local notifications: channels registered by id, notifications
// scheduled on a channel at an absolute fire time (optionally repeating), shown when their time
// comes, and cancelled all at once (scheduled and shown).
//
// Driving it: ShowDue shows every notification whose time has come on the stand-in's clock
// (SetClock for tests); with a script (boot configuration) it does so every frame and logs the
// title of each notification it shows.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

enum class Importance { None, Low, Default, High };
enum class LockScreenVisibility { Secret, Private, Public };
enum class NotificationStyle { None, BigTextStyle };
enum class GroupAlertBehaviours { GroupAlertAll, GroupAlertSummary, GroupAlertChildren };

using Clock = std::chrono::system_clock;

struct NotificationChannel {
  std::string Id;
  std::string Name;
  std::string Description;
  Importance importance = Importance::Default;
  bool CanBypassDnd = false;
  bool CanShowBadge = true;
  bool EnableLights = false;
  bool EnableVibration = false;
  std::vector<long long> VibrationPattern;  // empty: the platform's default
  LockScreenVisibility lockScreenVisibility = LockScreenVisibility::Public;
};

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

struct Notification {
  std::string Title;
  std::string Text;
  Clock::time_point FireTime{};
  std::optional<std::chrono::seconds> RepeatInterval;
  std::string SmallIcon, LargeIcon;
  NotificationStyle Style = NotificationStyle::None;
  int Number = 0;
  bool ShouldAutoCancel = false;
  bool UsesStopwatch = false;
  std::string Group;
  bool GroupSummary = false;
  GroupAlertBehaviours GroupAlertBehaviour = GroupAlertBehaviours::GroupAlertAll;
  std::string SortKey;
  std::string IntentData;
  bool ShowTimestamp = false;
  std::optional<Clock::time_point> CustomTimestamp;
  Color color;
};

class NotificationCenter {
 public:
  struct Scheduled {
    int id;
    std::string channel;
    Notification notification;
  };

  static void RegisterNotificationChannel(const NotificationChannel& channel);
  // Schedules on a registered channel (std::invalid_argument for an unknown one); returns the id.
  static int SendNotification(const Notification& notification, const std::string& channelId);
  static void CancelAllScheduledNotifications();
  static void CancelAllDisplayedNotifications();
  static void CancelAllNotifications();

  // The device's clock (system clock unless replaced).
  static Clock::time_point Now();
  static void SetClock(std::function<Clock::time_point()> now);

  // Shows every notification that is due; a repeating one is scheduled again one interval later.
  static void ShowDue();
  static void SetScripted(bool showDueEveryFrame);

  static std::vector<NotificationChannel> Channels();
  static std::vector<Scheduled> ScheduledNotifications();
  static std::vector<Scheduled> DisplayedNotifications();
  static int ChannelRegistrations();

  static void Reset();
};

}  // namespace sdk
