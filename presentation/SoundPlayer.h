#pragma once
// The client's sound player: a pool of audio channels for sound effects, a channel for the
// background music and one for overlapping one-shots. Effects play only while the sound-effect
// switch is on; the music always starts but is paused at once while the music switch is off.
// playSound guards each clip against a second start within 0.1 s of frame time. The switches are
// the player's settings, which GameMain keeps in step with its own. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/Routine.h"
#include "platform/engine/audio/AudioSource.h"

class SoundPlayer : public engine::Component {
 public:
  using Clip = std::shared_ptr<engine::AudioClip>;
  using Handler = std::function<void()>;

  class SoundChannel : public std::enable_shared_from_this<SoundChannel> {
   public:
    explicit SoundChannel(SoundPlayer* manager);

    // Sets looping and the hold mark (for false as well as for true).
    std::shared_ptr<SoundChannel> setLoop(bool shouldLoop);
    std::shared_ptr<SoundChannel> setCompletionHandler(Handler handler);
    // Stops the source, runs the completion handler once, and gives the channel back.
    void stop();
    // Lowers the volume to 0 over duration seconds of frame time (ending early with the clip),
    // then stops; handler runs after that. A fade belongs to the play it started on: once the
    // channel has been recycled, it neither lowers nor stops it again.
    void fadeOutAndStop(float duration, Handler handler = nullptr);
    void playAudioClip(const Clip& clip, float volume, float pitch, float pan);

    engine::ObjectRef<SoundPlayer> _manager;
    engine::ObjectRef<engine::AudioSource> audioSource;
    Handler _completionHandler;
    bool _playingLoopingAudio = false;
    float _elapsedTime = 0;
    // Counts the plays of this channel; a fade carries the one it began on.
    int playId = 0;
  };
  using Channel = std::shared_ptr<SoundChannel>;

  // The sound switches, as GameMain sets them.
  static inline bool openSE = true;
  static inline bool openBGM = true;

  static SoundPlayer* Instance() { return instance.get(); }
  static void SetInstance(SoundPlayer* player) { instance = player; }

  float soundEffectVolume = 1.0f;
  int initialCapacity = 10;
  int maxCapacity = 15;
  bool dontDestroyOnLoad = true;
  bool clearAllAudioClipsOnLevelLoad = true;
  Channel backgroundSound;
  Channel oneShotSound;

  void playBackgroundMusic(const Clip& audioClip, float volume = 1.0f, bool loop = true);
  void playOneShot(const Clip& audioClip, float volumeScale = 1.0f);
  Channel playSound(const Clip& audioClip);
  Channel playSound(const Clip& audioClip, float volume);
  Channel playPitchedSound(const Clip& audioClip, float pitch);
  Channel playPannedSound(const Clip& audioClip, float pan);
  Channel playSound(const Clip& audioClip, float volumeScale, float pitch, float pan);
  Channel playSoundLooped(const Clip& audioClip);
  void recycleSound(const Channel& sound);

  // The music switch changed: pauses or resumes the music channel when there is one.
  void ApplyMusicSwitch(bool on);

  // Read-only views for tools and tests.
  const std::vector<Channel>& availableSounds() const { return _availableSounds; }
  const std::vector<Channel>& playingSounds() const { return _playingSounds; }
  const std::map<std::string, float>& guard() const { return soundTimeDic; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  friend class SoundChannel;
  Channel NewChannel();
  Channel TakeChannel();
  void DestroyChannel(const Channel& channel);
  void OnActiveSceneChanged();
  static engine::Routine Fade(Channel channel, int playId, float duration, Handler handler);

  static inline engine::ObjectRef<SoundPlayer> instance;

  std::vector<Channel> _availableSounds;  // a stack: the last pushed is taken first
  std::vector<Channel> _playingSounds;
  std::map<std::string, float> soundTimeDic;
  int sceneChangedId_ = 0;
  int quittingId_ = 0;
};

// Plays one clip once through the sound player; at its first frame when autoPlay is set.
class SEPlay : public engine::Component {
 public:
  SoundPlayer::Clip ac;
  bool autoPlay = false;
  void Play();

 protected:
  void Start() override;
};
