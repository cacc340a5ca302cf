// The PNG writer's threads: as many as the processors the process may run on.
#include "viewer/png_output.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace viewer {
namespace {

// Confines the calling thread to one processor while it lives.
struct OneProcessor {
  cpu_set_t before;
  bool confined = false;
  OneProcessor() {
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &before)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      confined = sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneProcessor() {
    if (confined) sched_setaffinity(0, sizeof before, &before);
  }
};

TEST(PngOutput, CountsTheProcessorsTheProcessMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(usable_processors(), unsigned(CPU_COUNT(&allowed)));
  // Confined as taskset or a container's limit confines it, whatever the machine holds.
  const OneProcessor one;
  ASSERT_TRUE(one.confined);
  EXPECT_EQ(usable_processors(), 1u);
}

}  // namespace
}  // namespace viewer
