// Scene switches as scripts see them: Host.SceneTransition, Host.TransitionBase and
// Host.FadeTransition.
//   Host.SceneTransition.Transition("Battle", Host.FadeTransition(), onClear, onLoadNew(trans),
//                                   onComplete [, bRecycleRes])
//   Host.FadeTransition([ShowChild [, CloseCurtainDuration [, OpenCurtainDuration [, dataReadyFlag]]]])
#include "host/LuaShared.h"
#include "platform/script/LuaBind.h"
#include "presentation/FadeTransition.h"
#include "presentation/SceneTransition.h"

namespace {

template <class T>
T Optional(lua_State* L, int index, T fallback) {
  return lua_isnoneornil(L, index) ? fallback : script::Stack<T>::Get(L, index);
}

int Transition(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    std::string scene = script::Stack<std::string>::Get(L, 1);
    auto trans = SharedFromLua<TransitionBase>(L, 2, true);
    auto onClear = script::Stack<SceneTransition::Action>::Get(L, 3);
    auto onLoadNew = script::Stack<SceneTransition::LoadNewSceneDataAction>::Get(L, 4);
    auto onComplete = script::Stack<SceneTransition::Action>::Get(L, 5);
    SceneTransition::Transition(scene, std::move(trans), std::move(onClear), std::move(onLoadNew),
                                std::move(onComplete), Optional<bool>(L, 6, true));
    return 0;
  });
}

int FadeTemplateOf(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    script::PushValue(L, script::Stack<SceneTransition&>::Get(L, 1).FadeTransitionGo);
    return 1;
  });
}

int SetFadeTemplate(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    script::Stack<SceneTransition&>::Get(L, 1).FadeTransitionGo = SharedFromLua<engine::ObjectTemplate>(L, 2, true);
    return 0;
  });
}

int MakeFade(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto fade = std::make_shared<FadeTransition>(Optional<bool>(L, 1, true), Optional<float>(L, 2, 0.5f),
                                                 Optional<float>(L, 3, 0.5f), Optional<bool>(L, 4, true));
    script::PushValue(L, std::shared_ptr<TransitionBase>(fade));
    return 1;
  });
}

}  // namespace

void Wrap_SceneTransition() {
  script::ClassBuilder<SceneTransition>("SceneTransition")
      .Base<engine::Component>()
      .Instance<&SceneTransition::Instance>()
      .RawStatic("Transition", &Transition)
      .RawProperty("FadeTransitionGo", &FadeTemplateOf, &SetFadeTemplate)
      .Register();
  script::ClassBuilder<TransitionBase>("TransitionBase")
      .DefaultConstructor()
      .Field<&TransitionBase::transitionGo>("transitionGo")
      .Field<&TransitionBase::CloseCurtainDuration>("CloseCurtainDuration")
      .Field<&TransitionBase::OpenCurtainDuration>("OpenCurtainDuration")
      .Field<&TransitionBase::dataReadyFlag>("dataReadyFlag")
      .Register();
  script::ClassBuilder<FadeTransition>("FadeTransition")
      .Base<TransitionBase>()
      .RawConstructor(&MakeFade)
      .Field<&FadeTransition::ShowChild>("ShowChild")
      .Register();
}
