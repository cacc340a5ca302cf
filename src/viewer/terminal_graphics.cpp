#include "viewer/terminal_graphics.h"

#include <chafa.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char** environ;

namespace viewer {
namespace {

// A cell's size where the terminal does not tell it: the common 1:2 shape.
constexpr int kDefaultCellWidthPx = 10;
constexpr int kDefaultCellHeightPx = 20;

// Larger than every device attribute there is.
constexpr int kLargestAttribute = 100000;

// The numbers of a device attributes answer "ESC [ ? a ; b ; ... c"; empty
// when there is none.
std::vector<int> device_attributes(std::string_view replies) {
  const size_t start = replies.find("\x1b[?");
  if (start == std::string_view::npos) return {};
  const size_t end = replies.find('c', start);
  if (end == std::string_view::npos) return {};
  std::vector<int> numbers;
  int value = 0;
  bool digits = false;
  for (size_t i = start + 3; i < end; ++i) {
    const char ch = replies[i];
    if (ch >= '0' && ch <= '9') {
      // A hostile answer can be any length: a number past every attribute stays one.
      value = std::min(value * 10 + (ch - '0'), kLargestAttribute);
      digits = true;
    } else if (ch == ';') {
      if (digits) numbers.push_back(value);
      value = 0;
      digits = false;
    } else {
      return {};
    }
  }
  if (digits) numbers.push_back(value);
  return numbers;
}

// The device attribute that says the terminal draws sixels.
constexpr int kSixelAttribute = 4;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct ModeChoice {
  TerminalGraphics graphics;
  ChafaPixelMode pixel_mode;
};

constexpr ModeChoice kPixelModes[] = {
    {TerminalGraphics::kSymbols, CHAFA_PIXEL_MODE_SYMBOLS},
    {TerminalGraphics::kSixels, CHAFA_PIXEL_MODE_SIXELS},
    {TerminalGraphics::kKitty, CHAFA_PIXEL_MODE_KITTY},
    {TerminalGraphics::kIterm2, CHAFA_PIXEL_MODE_ITERM2},
};

ChafaPixelMode pixel_mode_of(TerminalGraphics graphics) {
  for (const ModeChoice& choice : kPixelModes) {
    if (choice.graphics == graphics) return choice.pixel_mode;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// The sequences of the terminal that the environment names, with those it
// lacks taken from libchafa's general set (a terminal that answered that it
// speaks a protocol may be one that its database does not know).
ChafaTermInfo* term_info() {
  ChafaTermDb* db = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_detect(db, environ);
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info, fallback);
  chafa_term_info_unref(fallback);
  return info;
}

}  // namespace

bool inside_multiplexer(const TerminalEnvironment& environment) {
  return !environment.tmux.empty() || starts_with(environment.term, "tmux") ||
         starts_with(environment.term, "screen");
}

bool graphics_replies_complete(std::string_view replies) {
  const size_t start = replies.find("\x1b[?");
  return start != std::string_view::npos && replies.find('c', start) != std::string_view::npos;
}

TerminalGraphics choose_terminal_graphics(std::string_view replies, const TerminalEnvironment& environment) {
  if (inside_multiplexer(environment)) return TerminalGraphics::kSymbols;
  if (replies.find("\x1b_Gi=31;OK") != std::string_view::npos) return TerminalGraphics::kKitty;
  // iTerm2 says who it is only in its environment.
  if (environment.term_program == "iTerm.app" || environment.lc_terminal == "iTerm2") {
    return TerminalGraphics::kIterm2;
  }
  const std::vector<int> attributes = device_attributes(replies);
  if (std::find(attributes.begin(), attributes.end(), kSixelAttribute) != attributes.end()) {
    return TerminalGraphics::kSixels;
  }
  return TerminalGraphics::kSymbols;
}

std::string render_for_terminal(const Picture& picture, TerminalGraphics graphics, const CellGrid& grid,
                                SymbolColours colours) {
  if (picture.width_px <= 0 || picture.height_px <= 0 || grid.columns <= 0 || grid.rows <= 0) return {};
  const int cell_w = grid.cell_width_px > 0 ? grid.cell_width_px : kDefaultCellWidthPx;
  const int cell_h = grid.cell_height_px > 0 ? grid.cell_height_px : kDefaultCellHeightPx;
  int columns = grid.columns, rows = grid.rows;
  chafa_calc_canvas_geometry(picture.width_px, picture.height_px, &columns, &rows,
                             float(cell_w) / float(cell_h), TRUE, FALSE);

  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  // Blocks and spaces only: every terminal font has them, and they show
  // colour areas rather than shapes of letters.
  chafa_symbol_map_add_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
  chafa_canvas_config_set_pixel_mode(config, pixel_mode_of(graphics));
  chafa_canvas_config_set_canvas_mode(config, colours == SymbolColours::kDirect24Bit
                                                  ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                  : CHAFA_CANVAS_MODE_INDEXED_240);
  chafa_canvas_config_set_symbol_map(config, symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, picture.rgb.data(), picture.width_px,
                               picture.height_px, picture.width_px * 3);
  ChafaTermInfo* info = term_info();
  GString* printed = chafa_canvas_print(canvas, info);
  std::string out(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(symbols);
  if (graphics == TerminalGraphics::kSymbols) out += "\x1b[0m";
  return out;
}

}  // namespace viewer
