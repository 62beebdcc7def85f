#pragma once
// Registers the descriptions of every host class that scripts reach as `Host.<Class>`, once per
// process (thread-safe; every machine the host creates calls it first).
class HostBindings {
 public:
  static void Register();
};
