#pragma once
// Registers the platform service adapters that scripts reach as `Host.<Class>` (after the host's
// own classes), once per process.
class ServiceBindings {
 public:
  static void Register();
};
