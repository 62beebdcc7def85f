// The robot component as robot scripts see it (the second argument of LuaMainRobot.InitAndRun).
#include "host/Robot.h"
#include "platform/script/LuaBind.h"

void Wrap_Robot() {
  script::ClassBuilder<Robot>("Robot")
      .Base<engine::Component>()
      .Method<&Robot::ReConnnectServer>("ReConnnectServer")
      .Method<&Robot::StopConnectServer>("StopConnectServer")
      .Register();
}
