// The sound player: the repeat guard, the switches (GameMain's music switch included), the pool's
// capacity, recycling on a scene change, and fades that belong to one play.
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/GameMain.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "presentation/SoundPlayer.h"

using engine::AudioClip;
using engine::Engine;

namespace {

// Plays in-memory clips through one sound player and watches its channels move between the playing
// list and the idle stack. Time advances only through Engine::Tick, so the repeat guard, clip ends
// and fades can be stepped exactly. The effect and music switches are static members shared by all
// players, and the fixture therefore sets them both before and after a test. A play that is
// refused returns a null channel, which is what many of the checks look for.
class SoundPlayerTest : public testsupport::EngineTest {
 protected:
  // The engine has to be up before the player can be created, so the base runs first. The scene
  // "Empty" builds nothing; it exists for the test that changes scenes.
  void SetUp() override {
    EngineTest::SetUp();
    SoundPlayer::openSE = true;
    SoundPlayer::openBGM = true;
    engine::SceneManager::RegisterScene("Empty", [](engine::Scene) {});
    player = MakePlayer();
  }
  void TearDown() override {
    SoundPlayer::openSE = true;
    SoundPlayer::openBGM = true;
    EngineTest::TearDown();
  }

  // Kept across scene loads, because the scene change test goes on using the same player
  // afterwards.
  static SoundPlayer* MakePlayer() {
    auto* go = engine::GameObject::Create("SoundPlayer");
    engine::Object::DontDestroyOnLoad(go);
    return go->AddComponent<SoundPlayer>();
  }

  // Makes a new clip object on each call. The length in seconds is set by hand because the tests
  // time their frames against it; tests about repeats keep one clip and pass it again.
  static std::shared_ptr<AudioClip> Clip(const std::string& name, float length = 1) {
    auto clip = std::make_shared<AudioClip>("Assets/Audio/" + name + ".wav");
    clip->length = length;
    return clip;
  }

  SoundPlayer* player = nullptr;
};

TEST_F(SoundPlayerTest, GuardKeepsAClipFromStartingTwiceWithinATenthOfASecond) {
  auto hit = Clip("hit");
  ASSERT_NE(player->playSound(hit), nullptr);
  EXPECT_EQ(player->playSound(hit), nullptr);
  EXPECT_EQ(player->playingSounds().size(), 1u);

  Engine::Tick(0.05);
  EXPECT_EQ(player->playSound(hit), nullptr);
  // The two steps of 0.05 add up to the tenth of a second, and at that point the clip may start
  // again.
  Engine::Tick(0.05);
  EXPECT_NE(player->playSound(hit), nullptr);

  // Loops are not guarded; at a frame time of 0 the guard never runs out.
  EXPECT_NE(player->playSoundLooped(hit), nullptr);
  // The same clip loops a second time in the same frame, where a plain play would have been
  // refused.
  EXPECT_NE(player->playSoundLooped(hit), nullptr);
  engine::Time::SetTimeScale(0);
  // Half a second of frames at time scale 0, five times the guard's length, and the clip is still
  // refused: the guard counts scaled time.
  for (int i = 0; i < 10; ++i) Engine::Tick(0.05);
  EXPECT_EQ(player->playSound(hit), nullptr);
}

TEST_F(SoundPlayerTest, EffectSwitchOffPlaysNothingAndLeavesNoGuard) {
  auto hit = Clip("hit");
  SoundPlayer::openSE = false;
  EXPECT_EQ(player->playSound(hit), nullptr);
  EXPECT_EQ(player->playSoundLooped(hit), nullptr);
  player->playOneShot(hit);
  EXPECT_EQ(player->oneShotSound, nullptr);
  // A refused play must not arm the guard. Otherwise the play after the switch comes back on, with
  // no frame in between, would be refused as well.
  EXPECT_TRUE(player->guard().empty());
  SoundPlayer::openSE = true;
  EXPECT_NE(player->playSound(hit), nullptr);
}

TEST_F(SoundPlayerTest, GameMainMusicSwitchPausesAndResumesTheMusic) {
  testsupport::TempDir dir;
  // The preferences get a temporary folder before GameMain is created, so nothing from an earlier
  // run can decide the switches.
  engine::PlayerPrefs::Init(dir.path());
  auto* main = engine::GameObject::Create("GameMain")->AddComponent<GameMain>();
  // Switched off before any music exists: the play below still gets a source with its clip and
  // loop flag, but starts out paused.
  main->SetOpenBGM(false);

  player->playBackgroundMusic(Clip("theme", 30), 0.3f, true);
  engine::AudioSource* source = player->backgroundSound->audioSource.get();
  ASSERT_NE(source, nullptr);
  EXPECT_FLOAT_EQ(source->volume(), 1.0f);  // the volume argument has no effect
  EXPECT_TRUE(source->loop);
  EXPECT_TRUE(source->isPaused());
  // A whole second passes and the position stays at 0, so the music later resumes from its start.
  Engine::Tick(1);
  EXPECT_EQ(source->time(), 0);

  main->SetOpenBGM(true);
  EXPECT_TRUE(source->isPlaying());
  Engine::Tick(1);
  EXPECT_NEAR(source->time(), 1, 1e-6);
  main->SetOpenBGM(false);
  EXPECT_TRUE(source->isPaused());

  // The effect switch reaches the player too.
  main->SetOpenSE(false);
  EXPECT_EQ(player->playSound(Clip("hit")), nullptr);
  main->SetOpenSE(true);
  EXPECT_NE(player->playSound(Clip("hit")), nullptr);
}

TEST_F(SoundPlayerTest, PoolHoldsAtMostItsCapacity) {
  std::vector<SoundPlayer::Channel> busy;
  // The clips are all different so that the repeat guard cannot be what refuses a play; the
  // sixteenth fails because the pool is full.
  for (int i = 0; i < 15; ++i) busy.push_back(player->playSound(Clip("c" + std::to_string(i))));
  for (const auto& c : busy) ASSERT_NE(c, nullptr);
  EXPECT_EQ(player->playSound(Clip("c15")), nullptr);

  // Lowered while every channel is busy: the first ten recycled lose their sources.
  player->maxCapacity = 5;
  for (int i = 0; i < 15; ++i) {
    // The surplus is shed as channels come back. With 15 channels and a capacity of 5, the first
    // ten stops each drop a source, and the last five keep theirs and go idle.
    busy[static_cast<size_t>(i)]->stop();
    EXPECT_EQ(busy[static_cast<size_t>(i)]->audioSource == nullptr, i < 10) << i;
  }
  // Destroyed components go at the end of a frame, so a frame of no length has to run before the
  // sources are counted.
  Engine::Tick(0);
  EXPECT_EQ(player->availableSounds().size(), 5u);
  EXPECT_EQ(player->gameObject().GetComponents<engine::AudioSource>().size(), 5u);
}

TEST_F(SoundPlayerTest, ChannelsEndWithTheirClipUnlessHeld) {
  auto shortClip = Clip("blip", 0.5f);
  auto plain = player->playSound(shortClip);
  auto held = player->playSound(Clip("hum", 0.5f));
  held->setLoop(false);  // marks it held even though it does not loop
  int completions = 0;
  plain->setCompletionHandler([&] { ++completions; });
  // Two frames of 0.3 pass the clips' length of 0.5 in the second one. The plain channel then
  // completes once and is recycled, while the held one stays in the playing list although its clip
  // is over.
  Engine::Tick(0.3);
  Engine::Tick(0.3);
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(player->playingSounds().size(), 1u);
  EXPECT_EQ(player->playingSounds()[0], held);
  held->stop();
  EXPECT_TRUE(player->playingSounds().empty());
  held->stop();  // a second stop is ignored
  // Both channels are back among the ten idle ones; recycling the held one twice would make this
  // eleven.
  EXPECT_EQ(player->availableSounds().size(), 10u);
}

TEST_F(SoundPlayerTest, SceneChangeSilencesAndRecyclesBusyChannels) {
  int completions = 0;
  auto looped = player->playSoundLooped(Clip("rain"));
  looped->setCompletionHandler([&] { ++completions; });
  player->playSound(Clip("hit"));
  player->playBackgroundMusic(Clip("theme", 30));
  // A loop, a plain effect and the music are all running here. The change recycles the two effects
  // and leaves the music its clip.
  ASSERT_TRUE(engine::SceneManager::LoadScene("Empty"));
  Engine::Tick(0.01);
  EXPECT_TRUE(player->playingSounds().empty());
  EXPECT_EQ(player->availableSounds().size(), 10u);
  EXPECT_EQ(looped->audioSource->clip(), nullptr);
  // Being cut off by a scene change does not count as completing, so the handler stays silent.
  EXPECT_EQ(completions, 0);
  EXPECT_NE(player->backgroundSound->audioSource->clip(), nullptr);
}

TEST_F(SoundPlayerTest, AFadeNeverTouchesTheNextPlayOfItsChannel) {
  auto first = player->playSound(Clip("first", 10));
  bool faded = false;
  // The clips last 10 seconds, so none of them ends by itself during the test and a stop can only
  // come from a fade or from stop().
  first->fadeOutAndStop(1.0f, [&] { faded = true; });
  Engine::Tick(0.1);
  first->stop();
  // The idle stack hands the same channel to the next play.
  auto second = player->playSound(Clip("second", 10));
  ASSERT_EQ(second, first);
  // Taken before the frames run: if the one-second fade of the first play were still active, it
  // would pull this volume down.
  const float volume = second->audioSource->volume();
  Engine::Tick(0.1);
  Engine::Tick(0.1);
  EXPECT_FLOAT_EQ(second->audioSource->volume(), volume);
  EXPECT_TRUE(second->audioSource->isPlaying());
  EXPECT_EQ(player->playingSounds().size(), 1u);
  // Although its play was cut short, the abandoned fade still reports back, so a caller waiting on
  // the callback is not left hanging.
  EXPECT_TRUE(faded);

  // Its own fade runs to silence; one of no length stops at once.
  bool done = false;
  second->fadeOutAndStop(0.5f, [&] { done = true; });
  // Ten frames are twice the fade's length; the limit turns a fade that never finishes into a
  // failed check instead of an endless loop.
  for (int i = 0; i < 10 && !done; ++i) Engine::Tick(0.1);
  EXPECT_TRUE(done);
  EXPECT_TRUE(player->playingSounds().empty());
  auto third = player->playSound(Clip("third", 10));
  bool stopped = false;
  // No frame runs before the checks, so the callback has to be called within fadeOutAndStop
  // itself.
  third->fadeOutAndStop(0, [&] { stopped = true; });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(player->playingSounds().empty());
}

}  // namespace
