#include "app/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

std::int64_t OpenFileLimit::RaiseToHard() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return static_cast<std::int64_t>(limit.rlim_cur);
}

std::int64_t OpenFileLimit::RobotsWithin(std::int64_t limit) {
  return std::max<std::int64_t>(0, limit - kReserved);
}
