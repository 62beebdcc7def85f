// CameraPPV as scripts see it (Host.CameraPPV), and the colour grading it hands out
// (Host.Engine.ColorGrading).
#include "platform/script/LuaBind.h"
#include "presentation/CameraPPV.h"

namespace {

CameraPPV* InstanceOf() { return CameraPPV::Instance(); }
std::shared_ptr<engine::ColorGrading> GradingOf(CameraPPV& self) { return self.GetColorGrading(); }

}  // namespace

void Wrap_CameraPPV() {
  using engine::ColorGrading;
  script::ClassBuilder<ColorGrading>("Engine.ColorGrading")
      .Field<&ColorGrading::enabled>("enabled")
      .Field<&ColorGrading::temperature>("temperature")
      .Field<&ColorGrading::tint>("tint")
      .Field<&ColorGrading::saturation>("saturation")
      .Field<&ColorGrading::contrast>("contrast")
      .Field<&ColorGrading::postExposure>("postExposure")
      .Register();
  script::ClassBuilder<CameraPPV>("CameraPPV")
      .Base<engine::Component>()
      .Instance<&InstanceOf>()
      .Method<&GradingOf>("GetColorGrading")
      .Register();
}
