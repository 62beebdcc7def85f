#pragma once
// A clean engine with the presentation component types and a temporary folder of built-in
// resources to write templates into.
#include <filesystem>
#include <string>

#include "engine/EngineTestSupport.h"
#include "platform/engine/Resources.h"
#include "presentation/PresentationComponentTypes.h"
#include "resources/ResConfig.h"

namespace testsupport {

class PresentationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Resources::SetRoot(dir.path());
    ResConfig::resLoadType = eResLoadType::Resource;
    PresentationComponentTypes::Register();
  }
  void TearDown() override {
    EngineTest::TearDown();
    engine::Resources::SetRoot("");
  }

  // Writes a built-in resource file under its asset path.
  void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::path full = std::filesystem::path(dir.path()) / path;
    std::filesystem::create_directories(full.parent_path());
    WriteAll(full.string(), bytes);
  }

  TempDir dir;
};

}  // namespace testsupport
