// TextSprite as scripts see it (Host.TextSprite).
#include "platform/script/LuaBind.h"
#include "presentation/TextSprite.h"

namespace {

int ShowNum(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    TextSprite& self = script::Stack<TextSprite&>::Get(L, 1);
    self.ShowNum(script::Stack<int>::Get(L, 2), script::Stack<bool>::Get(L, 3));
    return 0;
  });
}

}  // namespace

void Wrap_TextSprite() {
  script::ClassBuilder<TextSprite>("TextSprite")
      .Base<engine::Component>()
      .Raw("ShowNum", &ShowNum)
      .Property<&TextSprite::TextMesh>("TextMesh")
      .Property<&TextSprite::CG>("CG")
      .Register();
}
