#include "host/tracker.h"

#include <cstdio>

#include "core/show.h"

namespace host {

std::string Tracker::TimelineText(int first_scene) const {
  std::string out;
  char buf[160];
  for (const Scene& s : scenes_) {
    if (s.number < first_scene) continue;
    const std::string name(intro::SceneName(s.number));
    if (s.has_refresh) {
      std::snprintf(buf, sizeof buf, "%d\t%s\t%llu\t%llu\t%llu\t%08x\n", s.number, name.c_str(),
                    (unsigned long long)s.first_refresh, (unsigned long long)s.last_refresh,
                    (unsigned long long)s.presented, s.seed);
    } else {
      std::snprintf(buf, sizeof buf, "%d\t%s\t-\t-\t%llu\t%08x\n", s.number, name.c_str(),
                    (unsigned long long)s.presented, s.seed);
    }
    out += buf;
  }
  return out;
}

}  // namespace host
