#pragma once
// The process's open-file limit. Every robot holds one socket, so robot mode raises the soft
// limit to the hard one at start and says how many robots fit when that is not enough.
#include <cstdint>

class OpenFileLimit {
 public:
  // Descriptors kept aside for everything but the robots' sockets (logs, bundles, epoll, ...).
  static constexpr std::int64_t kReserved = 64;

  // Raises the soft limit to the hard limit; returns the soft limit now in force.
  static std::int64_t RaiseToHard();
  // How many robots a limit holds.
  static std::int64_t RobotsWithin(std::int64_t limit);
};
