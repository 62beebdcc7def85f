#include <cstdio>

#include "platform/engine/Debug.h"

int main() {
  engine::Debug::Log("quillmarsh: starting");
  std::printf("quillmarsh: ran 0 frames\n");
  return 0;
}
