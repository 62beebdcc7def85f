/*
 * Runs sign-ins for the device platform and the games service, each a static instance with its own
 * user, account and script. Authenticate queues a callback on the user; FinishAuthentication,
 * called by a driver or the script's timer, posts a task that sets the signed-in flag and answers
 * the queue. The active platform and the games client's configuration are shared by the whole
 * file.
 */
#include "platform/sdk/SocialPlatform.h"

#include "platform/sdk/SdkTimers.h"

namespace sdk {

namespace {

SocialPlatform* g_active = nullptr;
GamesClientConfiguration g_configuration;
bool g_initialized = false;
bool g_debugLog = false;
const std::string kEmpty;

// A user holds no link to its platform, so the owner is found by comparing addresses; a copied
// LocalUser has none and gets no scripted answer.
SocialPlatform* OwnerOf(LocalUser* user) {
  for (SocialPlatform* p : {&SocialPlatform::Device(), static_cast<SocialPlatform*>(&GamesService::Instance())})
    if (&p->localUser() == user) return p;
  return nullptr;
}

}  // namespace

SocialPlatform::SocialPlatform() { user_.account_ = &account_; }

SocialPlatform& SocialPlatform::Device() {
  struct DevicePlatform : SocialPlatform {};
  static DevicePlatform device;
  return device;
}

SocialPlatform& SocialPlatform::Active() { return g_active ? *g_active : Device(); }
void SocialPlatform::SetActive(SocialPlatform* platform) { g_active = platform; }

// A reference is returned, so the signed-out case needs a string that outlives the call.
const std::string& LocalUser::userName() const { return authenticated_ ? account_->userName : kEmpty; }
const std::string& LocalUser::id() const { return authenticated_ ? account_->userId : kEmpty; }

void LocalUser::Authenticate(AuthenticateCallback callback) {
  ++authentications_;
  pending_.push_back(std::move(callback));
  SocialPlatform* owner = OwnerOf(this);
  if (owner && owner->script_.enabled) {
    // Copied so that a SetScript during the delay does not alter a sign-in already under way.
    const SignInScript script = owner->script_;
    SdkTimers::After(script.seconds, [owner, script] { owner->FinishAuthentication(script.succeeds, script.error); });
  }
}

void SocialPlatform::SetAccount(const SocialAccount& account) {
  DeliverOnMainThread([this, account] { account_ = account; });
}

void SocialPlatform::FinishAuthentication(bool success, const std::string& error) {
  DeliverOnMainThread([this, success, error] {
    user_.authenticated_ = success;
    // The queue is moved out first, so a callback that calls Authenticate again waits for the next
    // completion instead of changing the vector being looped over. Two sign-ins pending here both
    // get this one result.
    auto pending = std::move(user_.pending_);
    user_.pending_.clear();
    for (auto& callback : pending) {
      user_.last_ = callback;
      callback(success, success ? std::string() : error);
    }
  });
}

void SocialPlatform::RepeatLastCompletion() {
  DeliverOnMainThread([this] {
    // The flag is read now: after a SignOut the repeat reports false, with an empty error text.
    if (user_.last_) user_.last_(user_.authenticated_, "");
  });
}

void SocialPlatform::SetScript(const SignInScript& script) { script_ = script; }

void SocialPlatform::Reset() {
  user_ = LocalUser();
  // The fresh user has a null account pointer, which userName and id would dereference after the
  // next sign-in.
  user_.account_ = &account_;
  account_ = {};
  script_ = {};
}

void SocialPlatform::ResetAll() {
  Device().Reset();
  GamesService::Instance().Reset();
  g_active = nullptr;
  g_configuration = {};
  g_initialized = false;
  g_debugLog = false;
}

GamesService& GamesService::Instance() {
  static GamesService service;
  return service;
}

void GamesService::InitializeInstance(const GamesClientConfiguration& configuration) {
  g_configuration = configuration;
  g_initialized = true;
}
void GamesService::SetDebugLogEnabled(bool enabled) { g_debugLog = enabled; }
void GamesService::Activate() { SetActive(&Instance()); }

std::string GamesService::GetUserEmail() const {
  return user_.authenticated_ && g_configuration.requestEmail ? account_.email : std::string();
}
std::string GamesService::GetIdToken() const {
  return user_.authenticated_ && g_configuration.requestIdToken ? account_.idToken : std::string();
}
void GamesService::SignOut() { user_.authenticated_ = false; }

const GamesClientConfiguration& GamesService::Configuration() { return g_configuration; }
bool GamesService::Initialized() { return g_initialized; }
bool GamesService::DebugLogEnabled() { return g_debugLog; }
bool GamesService::IsActive() { return g_active == &Instance(); }

}  // namespace sdk
