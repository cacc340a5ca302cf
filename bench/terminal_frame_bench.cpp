// The time from a bar move on a browser-like screen (a page of names, the
// bottom panel with its frames and band, the function-key boxes) to the bytes
// the terminal is sent: the picture built afresh and every cell compared with
// the one shown, beside the picture brought up to date from the changes the
// machine recorded and only the rebuilt cells compared. Both must give the
// same picture, cell for cell, and the same bytes.
//
//   terminal_frame_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/frontend/terminal_output.h"
#include "platform/machine/machine.h"

namespace {

using platform::draw_color;
using platform::draw_line;
using platform::draw_move;
using platform::draw_rect;
using platform::kRectFilled;

// A bevel: two pixels light at the left and top, three dark at the right and bottom.
void bevel(int x1, int y1, int x2, int y2, int light, int dark) {
  draw_color(static_cast<int16_t>(light));
  for (int d = 0; d < 2; ++d) {
    draw_move(static_cast<int16_t>(x1 + d), static_cast<int16_t>(y2 - d));
    draw_line(static_cast<int16_t>(x1 + d), static_cast<int16_t>(y1 + d));
    draw_line(static_cast<int16_t>(x2 - d), static_cast<int16_t>(y1 + d));
  }
  draw_color(static_cast<int16_t>(dark));
  for (int d = 0; d < 3; ++d) {
    draw_move(static_cast<int16_t>(x1 + d), static_cast<int16_t>(y2 - d));
    draw_line(static_cast<int16_t>(x2 - d), static_cast<int16_t>(y2 - d));
    draw_line(static_cast<int16_t>(x2 - d), static_cast<int16_t>(y1 + d));
  }
}

void bar(int cell, int colour) {
  const int k = cell / 18, j = cell % 18;
  draw_color(static_cast<int16_t>(colour));
  draw_rect(kRectFilled, static_cast<int16_t>(160 * k + 7), static_cast<int16_t>(16 * j + 1),
            static_cast<int16_t>(160 * k + 143), static_cast<int16_t>(16 * j + 17));
}

void draw_browser_like_screen() {
  platform::machine_reset();
  platform::enter_graphics_mode();
  platform::console_write("\x1b[>1h");
  draw_color(1);
  draw_rect(kRectFilled, 24, 299, 616, 360);
  bevel(24, 299, 616, 360, 11, 9);
  draw_color(9);
  draw_rect(kRectFilled, 29, 321, 611, 355);
  bevel(29, 321, 611, 355, 0, 11);
  for (int box = 0; box < 10; ++box) {
    const int x = 32 + 56 * box;
    draw_color(1);
    draw_rect(kRectFilled, static_cast<int16_t>(x), 368, static_cast<int16_t>(x + 47), 392);
    bevel(x, 368, x + 47, 392, 11, 9);
  }
  platform::text_color(7);
  for (int cell = 0; cell < 72; ++cell) {
    platform::text_locate(static_cast<int16_t>(cell % 18 + 1), static_cast<int16_t>(20 * (cell / 18) + 2));
    char name[16];
    std::snprintf(name, sizeof name, "IMG%05d.JPG", cell);
    platform::text_write(name);
  }
  bar(0, 1);
}

// The median and the fastest of the samples (the fastest is the least
// disturbed by other work on the machine).
struct Figures {
  double median_us, fastest_us;
};
Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.front()};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  draw_browser_like_screen();
  using clock = std::chrono::steady_clock;
  constexpr auto kDepth = terminal::ColourDepth::kDirect24Bit;
  platform::TerminalFrameCache cache;
  platform::update_terminal_frame(platform::machine(), platform::take_screen_changes(platform::machine()),
                                  &cache);
  platform::TerminalFrame shown = cache.frame, whole;
  std::vector<double> whole_us, kept_us;
  long recomputed = 0, rebuilt = 0;
  std::string kept_bytes, whole_bytes;
  for (int i = 0; i < rounds; ++i) {
    // The bar one name down (or back to the top of the page).
    const int from = i % 72, to = (i + 1) % 72;
    bar(from, 0);
    bar(to, 1);
    auto start = clock::now();
    whole_bytes.clear();
    platform::build_terminal_frame(platform::machine(), &whole);
    platform::append_frame_update(&shown, whole, kDepth, &whole_bytes);
    whole_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    start = clock::now();
    kept_bytes.clear();
    platform::update_terminal_frame(platform::machine(), platform::take_screen_changes(platform::machine()),
                                    &cache);
    platform::append_frame_update(shown, cache.frame, cache.rows_rebuilt, kDepth, &kept_bytes);
    platform::copy_rebuilt_cells(cache, &shown);
    kept_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    recomputed += cache.cells_recomputed;
    for (const platform::ColumnSpan& span : cache.rows_rebuilt) {
      if (!platform::span_is_empty(span)) rebuilt += span.last - span.first + 1;
    }
    if (!(whole.cells == cache.frame.cells) || !(shown.cells == whole.cells)) {
      std::fprintf(stderr, "round %d: the recorded changes give another picture than a build afresh\n", i);
      return 1;
    }
    if (kept_bytes != whole_bytes) {
      std::fprintf(stderr, "round %d: the rebuilt cells alone send other bytes than a whole comparison\n", i);
      return 1;
    }
  }
  const Figures whole_figures = figures(whole_us), kept_figures = figures(kept_us);
  std::printf("a bar move to the bytes sent, %d rounds:                        median    fastest\n", rounds);
  std::printf("  built afresh, every cell compared (%4d cells)               %8.1f us %8.1f us\n",
              platform::kTextRows * platform::kTextColumns, whole_figures.median_us,
              whole_figures.fastest_us);
  std::printf("  recorded changes (%5.1f cells' graphics, %5.1f cells rebuilt) %8.1f us %8.1f us\n",
              static_cast<double>(recomputed) / rounds, static_cast<double>(rebuilt) / rounds,
              kept_figures.median_us, kept_figures.fastest_us);
  return 0;
}
