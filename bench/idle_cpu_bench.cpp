// Processor time of tov left alone on its first page, in each front end.
//
//   idle_cpu_bench [--seconds S] [--tov PATH]
//
// The terminal front end runs on a pseudo-terminal of the benchmark's own;
// the window front end on $DISPLAY, or on an Xvfb of its own when there is
// none. After two seconds for the start, the processor time (user and
// system) the process takes in S seconds (10 by default) is measured, and its
// wake-ups (context switches of all its threads).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "frontend_bench_support.h"

namespace {

void report(const char* front_end, double used_ms, long wake_ups, int seconds) {
  std::printf("%-8s idle for %d s: %.0f ms of processor time, %.2f%% of one core, %.1f wake-ups a second\n",
              front_end, seconds, used_ms, 100.0 * used_ms / (1000.0 * seconds),
              static_cast<double>(wake_ups) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  std::string tov = bench::default_tov();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--tov") == 0) tov = argv[i + 1];
  }
  if (!bench::fs::exists(tov)) bench::fail("no tov at " + tov + " (build the tov target, or give --tov)");
  bench::Installation install(tov, 100);

  {
    bench::PtyRun run(install);
    bench::drain_for_ms(run, 2000);
    const double before = bench::processor_ms(run.pid);
    const long woken = bench::wake_ups(run.pid);
    bench::drain_for_ms(run, seconds * 1000);
    report("terminal", bench::processor_ms(run.pid) - before, bench::wake_ups(run.pid) - woken, seconds);
  }

  {
    const char* display = std::getenv("DISPLAY");
    std::unique_ptr<bench::XServer> server;
    if (display == nullptr || *display == 0) server = std::make_unique<bench::XServer>();
    const std::string use_display = server ? server->display : display;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(install.disk.c_str()) != 0) _exit(127);
      setenv("DISPLAY", use_display.c_str(), 1);
      const std::string drive = "A=" + install.disk;
      execl(install.program.c_str(), install.program.c_str(), "--frontend=window", "--drive", drive.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    bench::sleep_ms(2000);
    const double before = bench::processor_ms(pid);
    const long woken = bench::wake_ups(pid);
    bench::sleep_ms(seconds * 1000);
    report("window", bench::processor_ms(pid) - before, bench::wake_ups(pid) - woken, seconds);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
