// Lifecycle and frame order of objects and components, one scenario a row.
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"

using engine::Engine;
using engine::GameObject;
using engine::Object;
using engine::ObjectRef;
using engine::SceneManager;

namespace {

std::vector<std::string> g_journal;

void Note(const std::string& text) { g_journal.push_back(text); }

// Writes "label.Callback" for every callback; the hooks let a scenario act inside one.
class Recorder : public engine::Component {
 public:
  explicit Recorder(std::string label = "r") : label(std::move(label)) {}
  std::string label;
  std::function<void(Recorder&)> onAwake, onStart, onUpdate, onLateUpdate;
  int value = 0;

 protected:
  void Awake() override { Run("Awake", onAwake); }
  void OnEnable() override { Note(label + ".OnEnable"); }
  void Start() override { Run("Start", onStart); }
  void FixedUpdate() override { Note(label + ".FixedUpdate"); }
  void Update() override { Run("Update", onUpdate); }
  void LateUpdate() override { Run("LateUpdate", onLateUpdate); }
  void OnDisable() override { Note(label + ".OnDisable"); }
  void OnDestroy() override { Note(label + ".OnDestroy"); }
  void OnApplicationFocus(bool focus) override {
    Note(label + ".OnApplicationFocus(" + (focus ? "true" : "false") + ")");
  }
  void OnApplicationPause(bool paused) override {
    Note(label + ".OnApplicationPause(" + (paused ? "true" : "false") + ")");
  }

 private:
  void Run(const char* name, const std::function<void(Recorder&)>& hook) {
    Note(label + "." + name);
    if (hook) hook(*this);
  }
};

class Thrower : public engine::Component {
 protected:
  void Update() override { throw std::runtime_error("update failed"); }
};

Recorder* Make(const std::string& label, GameObject* parent = nullptr) {
  return GameObject::Create(label, parent)->AddComponent<Recorder>(label);
}

// Short frames by default, so that no fixed step falls in unless a case asks for one.
void Frame(double dt = 0.005) {
  Note("--frame");
  Engine::Tick(dt);
}

struct LifecycleCase {
  const char* name;
  std::function<void()> run;
  std::vector<std::string> expected;
};

void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

std::vector<LifecycleCase> Cases() {
  return {
      {"WakeAtCreationStartBeforeFirstUpdate",
       [] {
         Make("a");
         Frame(0.02);
         Frame(0.005);
       },
       {"a.Awake", "a.OnEnable", "--frame", "a.Start", "a.FixedUpdate", "a.Update",
        "a.LateUpdate", "--frame", "a.Update", "a.LateUpdate"}},
      {"InactiveObjectWakesAtFirstActivation",
       [] {
         auto* go = GameObject::Create("a");
         go->SetActive(false);
         go->AddComponent<Recorder>("a");
         Frame();
         Note("activate");
         go->SetActive(true);
         Frame();
       },
       {"--frame", "activate", "a.Awake", "a.OnEnable", "--frame", "a.Start", "a.Update",
        "a.LateUpdate"}},
      {"ChildOfInactiveParentWakesWithIt",
       [] {
         auto* parent = GameObject::Create("p");
         parent->SetActive(false);
         parent->AddComponent<Recorder>("p");
         GameObject::Create("c", parent)->AddComponent<Recorder>("c");
         Note("activate");
         parent->SetActive(true);
         Note("deactivate");
         parent->SetActive(false);
       },
       {"activate", "p.Awake", "p.OnEnable", "c.Awake", "c.OnEnable", "deactivate", "p.OnDisable",
        "c.OnDisable"}},
      {"DisabledComponentWakesButDoesNotStartOrUpdate",
       [] {
         auto* go = GameObject::Create("a");
         auto* r = go->AddComponent<Recorder>("a");
         r->SetEnabled(false);
         Frame();
         Note("enable");
         r->SetEnabled(true);
         Frame();
       },
       {"a.Awake", "a.OnEnable", "a.OnDisable", "--frame", "enable", "a.OnEnable", "--frame",
        "a.Start", "a.Update", "a.LateUpdate"}},
      {"FixedStepsAccumulateAcrossFrames",
       [] {
         Make("a");
         Frame(0.05);   // two steps, 0.01 left over
         Frame(0.015);  // 0.025: one step
         Frame(0.01);   // 0.015: none
       },
       {"a.Awake", "a.OnEnable", "--frame", "a.Start", "a.FixedUpdate", "a.FixedUpdate",
        "a.Update", "a.LateUpdate", "--frame", "a.FixedUpdate", "a.Update", "a.LateUpdate",
        "--frame", "a.Update", "a.LateUpdate"}},
      {"DestroyRunsAtTheEndOfTheFrame",
       [] {
         auto* a = Make("a");
         auto* b = Make("b");
         ObjectRef<GameObject> handle(&a->gameObject());
         a->onUpdate = [handle](Recorder& self) {
           Object::Destroy(&self.gameObject());
           Note(handle == nullptr ? "handle null" : "handle alive");
         };
         b->onLateUpdate = [handle](Recorder&) {
           Note(handle == nullptr ? "handle null" : "handle alive");
         };
         Frame();
         Note(handle == nullptr ? "handle null" : "handle alive");
         Frame();
       },
       {"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "--frame", "a.Start", "b.Start",
        "a.Update", "handle alive", "b.Update", "b.LateUpdate", "handle alive", "a.OnDisable",
        "a.OnDestroy", "handle null", "--frame", "b.Update", "b.LateUpdate", "handle null"}},
      {"DestroyingAComponentLeavesItsObject",
       [] {
         auto* a = Make("a");
         auto* go = &a->gameObject();
         Frame();
         Object::Destroy(a);
         Note(go->GetComponent<Recorder>() == nullptr ? "gone from lookup" : "still found");
         Frame();
         Note(go->components().empty() ? "no components" : "components left");
       },
       {"a.Awake", "a.OnEnable", "--frame", "a.Start", "a.Update", "a.LateUpdate",
        "gone from lookup", "--frame", "a.OnDisable", "a.OnDestroy", "no components"}},
      {"ComponentAddedDuringUpdateStartsNextFrame",
       [] {
         auto* a = Make("a");
         a->onUpdate = [](Recorder& self) {
           if (self.value++ == 0) self.gameObject().AddComponent<Recorder>("n");
         };
         Frame();
         Frame();
       },
       {"a.Awake", "a.OnEnable", "--frame", "a.Start", "a.Update", "n.Awake", "n.OnEnable",
        "a.LateUpdate", "--frame", "n.Start", "a.Update", "n.Update", "a.LateUpdate",
        "n.LateUpdate"}},
      {"ObjectsMarkedToSurviveOutliveASceneLoad",
       [] {
         SceneManager::RegisterScene("Next", [](engine::Scene) { Make("n"); });
         auto* keep = Make("keep");
         Make("lose");
         Object::DontDestroyOnLoad(&keep->gameObject());
         Frame();
         Note("load");
         SceneManager::LoadScene("Next");
         Frame();
       },
       {"keep.Awake", "keep.OnEnable", "lose.Awake", "lose.OnEnable", "--frame", "keep.Start",
        "lose.Start", "keep.Update", "lose.Update", "keep.LateUpdate", "lose.LateUpdate", "load",
        "n.Awake", "n.OnEnable", "lose.OnDisable", "lose.OnDestroy", "--frame", "n.Start",
        "keep.Update", "n.Update", "keep.LateUpdate", "n.LateUpdate"}},
      {"SceneObjectsWakeOnlyOnceTheWholeSceneIsBuilt",
       [] {
         SceneManager::RegisterScene("Built", [](engine::Scene scene) {
           auto* first = Make("first");
           first->onAwake = [scene](Recorder&) {
             Note("roots seen in Awake: " + std::to_string(scene.rootCount()));
           };
           Make("second");
         });
         SceneManager::LoadScene("Built");
       },
       {"first.Awake", "roots seen in Awake: 2", "first.OnEnable", "second.Awake",
        "second.OnEnable"}},
      {"InstantiateClonesTheTreeAndWakesAfterIt",
       [] {
         auto* templ = GameObject::Create("T");
         templ->SetActive(false);
         auto* top = templ->AddComponent<Recorder>("t");
         top->value = 7;
         GameObject::Create("child", templ)->AddComponent<Recorder>("tc");
         GameObject* copy = Object::Instantiate(*templ);
         Note(copy->name() + " " + std::to_string(copy->childCount()));
         copy->SetActive(true);
         auto* clone = copy->GetComponent<Recorder>();
         Note("value " + std::to_string(clone->value) + (clone != top ? " distinct" : " same"));
         Note(copy->GetChild(0)->GetComponent<Recorder>() ? "child copied" : "child missing");
       },
       {"T(Clone) 1", "t.Awake", "t.OnEnable", "tc.Awake", "tc.OnEnable", "value 7 distinct",
        "child copied"}},
      {"ExceptionInUpdateIsLoggedAndTheFrameGoesOn",
       [] {
         GameObject::Create("bad")->AddComponent<Thrower>();
         Make("a");
         testsupport::LogCapture log;
         Frame();
         for (auto& e : log.OfType(engine::LogType::Exception))
           Note("exception: " + e.condition + (e.stackTrace.empty() ? "" : " (with stack)"));
       },
       {"a.Awake", "a.OnEnable", "--frame", "a.Start", "a.Update", "a.LateUpdate",
        "exception: update failed (with stack)"}},
      {"FocusAndPauseReachActiveComponents",
       [] {
         Make("a");
         auto* off = Make("off");
         off->gameObject().SetActive(false);
         engine::Application::SetFocus(false);
         engine::Application::SetPause(true);
       },
       {"a.Awake", "a.OnEnable", "off.Awake", "off.OnEnable", "off.OnDisable",
        "a.OnApplicationFocus(false)", "a.OnApplicationPause(true)"}},
  };
}

class EngineLifecycle : public testsupport::EngineTest,
                        public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(EngineLifecycle, FollowsTheFrameOrder) {
  g_journal.clear();
  GetParam().run();
  EXPECT_EQ(g_journal, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineLifecycle, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
