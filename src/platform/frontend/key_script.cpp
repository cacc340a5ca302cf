// Parsing the key script.
#include "platform/frontend/key_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/safe_text.h"

namespace platform {

namespace {

constexpr int kMaxHoldQueries = 1000000;

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

// "A", "F10", "SHIFT+A"; false when it names no key.
bool parse_key_name(const std::string& name, Stroke* stroke) {
  static constexpr char kShiftPrefix[] = "SHIFT+";
  std::string base = name;
  stroke->shift = KeyShift::kNone;
  if (name.size() > std::strlen(kShiftPrefix) &&
      name.compare(0, std::strlen(kShiftPrefix), kShiftPrefix) == 0) {
    base = name.substr(std::strlen(kShiftPrefix));
    stroke->shift = KeyShift::kShifted;
  }
  stroke->key = key_by_name(base.c_str());
  return stroke->key != nullptr;
}

// A piece of the script in a message: escaped, as it comes from outside.
std::string quoted(const std::string& text) {
  return "\"" + terminal::printable_text(text) + "\"";
}

}  // namespace

bool parse_key_script(const std::string& text, const std::string& script_name, std::vector<Stroke>* strokes,
                      std::string* error) {
  strokes->clear();
  int line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::string where =
        terminal::printable_text(script_name) + " line " + std::to_string(line_number) + ": ";

    const std::size_t type_at = line.find_first_not_of(" \t");
    if (line.compare(type_at, 5, "TYPE ") == 0) {
      const std::string typed = line.substr(type_at + 5);
      for (const char character : typed) {
        Stroke stroke;
        stroke.line = line_number;
        stroke.key = key_for_character(character, &stroke.shift);
        if (stroke.key == nullptr) {
          *error = where + "TYPE " + quoted(typed) + ": no key types " + quoted(std::string(1, character));
          return false;
        }
        strokes->push_back(stroke);
      }
      continue;
    }

    const std::vector<std::string> parts = words(content);
    Stroke stroke;
    stroke.line = line_number;
    if (parts.size() == 1 && parse_key_name(parts[0], &stroke)) {
      strokes->push_back(stroke);
      continue;
    }
    if (parts.size() == 3 && parts[0] == "HOLD" && parse_key_name(parts[1], &stroke)) {
      char* rest = nullptr;
      errno = 0;
      const long count = std::strtol(parts[2].c_str(), &rest, 10);
      if (errno == 0 && *rest == 0 && count >= 1 && count <= kMaxHoldQueries) {
        stroke.hold_queries = static_cast<int>(count);
        strokes->push_back(stroke);
        continue;
      }
      *error = where + quoted(content) + ": the count of queries must be a whole number from 1 to " +
               std::to_string(kMaxHoldQueries);
      return false;
    }
    *error = where + quoted(content) + " names no key";
    return false;
  }
  return true;
}

bool load_key_script(const std::string& path, std::vector<Stroke>* strokes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    *error = "cannot read the key script " + terminal::printable_text(path) + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return parse_key_script(text, path, strokes, error);
}

}  // namespace platform
