// Local notifications through the notification stand-in, on a clock the test sets.
#include "platform/sdk/NotificationCenter.h"
#include "services/MobileNotification.h"
#include "services/ServicesTestSupport.h"

namespace servicestest {
namespace {

using namespace std::chrono_literals;
using sdk::NotificationCenter;

// Checks what MobileNotification hands to the notification centre and when its notifications
// appear. The fixture puts the centre on its own clock, adds the component and runs a frame, so
// the channel is registered before a test body starts. Tests send and cancel through Lua, move
// `now` forward and then read the centre's scheduled and displayed lists. Due times follow `now`
// and not the dt of a frame, so a notification comes due when a test moves that value.
class MobileNotificationTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The lambda reads the member at each call, so assigning to `now` moves the centre's time at
    // once. It holds `this`, so it must not be called once the fixture is gone.
    NotificationCenter::SetClock([this] { return now; });
    notifications = engine::GameObject::Create("MobileNotification")->AddComponent<MobileNotification>();
    Frame();
  }
  sdk::Clock::time_point now = sdk::Clock::time_point(1'767'000'000s);
  MobileNotification* notifications = nullptr;
};

TEST_F(MobileNotificationTest, StartRegistersTheChannel) {
  auto channels = NotificationCenter::Channels();
  ASSERT_EQ(channels.size(), 1u);
  const auto& c = channels[0];
  EXPECT_EQ(c.Id, "Quillmarsh_Android_Notification");
  EXPECT_EQ(c.Name, "Quillmarsh_Android");
  EXPECT_EQ(c.Description, "Generic notifications");
  EXPECT_EQ(c.importance, sdk::Importance::High);
  EXPECT_TRUE(c.CanBypassDnd);
  EXPECT_FALSE(c.CanShowBadge);
  EXPECT_TRUE(c.EnableLights);
  EXPECT_TRUE(c.EnableVibration);
  EXPECT_TRUE(c.VibrationPattern.empty());
  EXPECT_EQ(c.lockScreenVisibility, sdk::LockScreenVisibility::Public);
}

TEST_F(MobileNotificationTest, NotificationsFireAtAnAbsoluteTimeOnTheChannel) {
  // Each case: interval, repeat, and how many times it has been shown after 1 h and 1, 2, 3 days.
  const struct {
    int interval;
    bool repeated;
    std::vector<size_t> shown;
  } cases[] = {{3600, false, {1, 1, 1, 1}}, {86400, true, {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    // The case before leaves its notification on display, which would add one to each count below.
    NotificationCenter::CancelAllNotifications();
    // `now` is not set back between cases: the daily case starts three days after the hourly one,
    // so its times are measured from here.
    const auto start = now;
    Lua("Host.MobileNotification.Instance:SendNotification('Energy full', 'Your army is rested', " +
        std::to_string(c.interval) + ", " + (c.repeated ? "true" : "false") + ")");
    auto scheduled = NotificationCenter::ScheduledNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    const auto& n = scheduled[0].notification;
    EXPECT_EQ(scheduled[0].channel, "Quillmarsh_Android_Notification");
    EXPECT_EQ(n.Title, "Energy full");
    EXPECT_EQ(n.Text, "Your army is rested");
    EXPECT_EQ(n.FireTime, start + std::chrono::seconds(c.interval));
    EXPECT_EQ(n.RepeatInterval.has_value(), c.repeated);
    if (c.repeated) EXPECT_EQ(*n.RepeatInterval, std::chrono::seconds(c.interval));
    EXPECT_FALSE(n.ShouldAutoCancel);
    EXPECT_EQ(n.Number, 0);
    EXPECT_EQ(n.Style, sdk::NotificationStyle::None);
    EXPECT_EQ(n.GroupAlertBehaviour, sdk::GroupAlertBehaviours::GroupAlertAll);
    EXPECT_FALSE(n.CustomTimestamp);
    EXPECT_EQ(n.color.a, 0.0f);

    const std::chrono::seconds checks[] = {3600s, 86400s, 2 * 86400s, 3 * 86400s};
    for (size_t i = 0; i < 4; ++i) {
      // A time equal to the fire time already counts as due, so the 3600 s case shows at the first
      // check. The daily one shows nothing then, and 1, 2 and 3 on the following days, because
      // shown entries stay and each repeat adds another.
      now = start + checks[i];
      NotificationCenter::ShowDue();
      EXPECT_EQ(NotificationCenter::DisplayedNotifications().size(), c.shown[i]) << "check " << i;
    }
  }
}

TEST_F(MobileNotificationTest, CancelAllAndEveryStartClearScheduledAndShown) {
  Lua("Host.MobileNotification.Instance:SendNotification('a', 'b', 60, false)");
  Lua("Host.MobileNotification.Instance:SendNotification('c', 'd', 7200, true)");
  // 120 s is past the first interval of 60 s and short of the second of 7200 s, so the cancel
  // below meets both a shown and a waiting notification.
  now += 120s;
  NotificationCenter::ShowDue();
  ASSERT_EQ(NotificationCenter::DisplayedNotifications().size(), 1u);
  Lua("Host.MobileNotification.Instance:CancelAllNotification()");
  EXPECT_TRUE(NotificationCenter::ScheduledNotifications().empty());
  EXPECT_TRUE(NotificationCenter::DisplayedNotifications().empty());

  // A reload of the scene: the new component cancels what was scheduled and registers again.
  Lua("Host.MobileNotification.Instance:SendNotification('e', 'f', 60, true)");
  // The object is gone after the next frame; from then on `notifications` dangles and must not be
  // used.
  engine::Object::Destroy(&notifications->gameObject());
  Frame();
  EXPECT_EQ(MobileNotification::Instance(), nullptr);
  engine::GameObject::Create("MobileNotification")->AddComponent<MobileNotification>();
  Frame();
  EXPECT_TRUE(NotificationCenter::ScheduledNotifications().empty());
  // One registration comes from SetUp and one from the new component; both use the same channel
  // id, so there is still a single channel.
  EXPECT_EQ(NotificationCenter::ChannelRegistrations(), 2);
  EXPECT_EQ(NotificationCenter::Channels().size(), 1u);
}

TEST_F(MobileNotificationTest, ScriptedCenterShowsDueNotificationsEachFrame) {
  NotificationCenter::SetScripted(true);
  Lua("Host.MobileNotification.Instance:SendNotification('Chest ready', 'Open it', 30, false)");
  Frame();
  EXPECT_FALSE(Logged("notification shown: Chest ready"));
  // Exactly the 30 s interval. The next frame shows the notification without a call to ShowDue.
  now += 30s;
  Frame();
  EXPECT_TRUE(Logged("notification shown: Chest ready"));
  EXPECT_EQ(NotificationCenter::DisplayedNotifications().size(), 1u);
}

}  // namespace
}  // namespace servicestest
