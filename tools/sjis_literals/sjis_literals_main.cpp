// Build tool: writes a copy of a source file of the system whose narrow
// literals hold Shift-JIS byte escapes, with a #line directive so that the
// compiler's messages name the real source; or checks that files compiled as
// they are (headers, sources of ASCII only) need none.
//   sjis_literals SOURCE OUTPUT
//   sjis_literals --check FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "literal_conversion.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

bool read_whole(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file name as a #line directive spells it: a string literal's escapes.
std::string line_directive_name(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

int convert(const char* source_path, const char* output_path) {
  std::string source;
  if (!read_whole(source_path, &source)) {
    std::fprintf(stderr, "sjis_literals: cannot read %s\n", source_path);
    return kFailed;
  }
  const sjis_literals::Conversion conversion =
      sjis_literals::convert_source(source, sjis_literals::cp932_encoder());
  if (!conversion.ok) {
    std::fprintf(stderr, "%s:%d: error: %s\n", source_path, conversion.error_line, conversion.error.c_str());
    return kFailed;
  }
  const std::string temp_path = std::string(output_path) + ".new";
  {
    std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
    out << "#line 1 \"" << line_directive_name(source_path) << "\"\n" << conversion.text;
    if (!out.flush()) {
      std::fprintf(stderr, "sjis_literals: cannot write %s\n", temp_path.c_str());
      std::remove(temp_path.c_str());
      return kFailed;
    }
  }
  if (std::rename(temp_path.c_str(), output_path) != 0) {
    std::fprintf(stderr, "sjis_literals: cannot write %s\n", output_path);
    std::remove(temp_path.c_str());
    return kFailed;
  }
  return 0;
}

int check(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::string text;
    if (!read_whole(paths[i], &text)) {
      std::fprintf(stderr, "sjis_literals: cannot read %s\n", paths[i]);
      status = kFailed;
    } else if (sjis_literals::has_non_ascii_narrow_literal(text)) {
      std::fprintf(stderr,
                   "%s: error: a non-ASCII narrow literal in a file that is not converted to Shift-JIS "
                   "(a header, or a source that held only ASCII when cmake last ran): move the text into "
                   "a source, or run cmake again\n",
                   paths[i]);
      status = kFailed;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--check") return check(argc - 2, argv + 2);
  if (argc != 3) {
    std::fputs("usage: sjis_literals SOURCE OUTPUT | sjis_literals --check FILE...\n", stderr);
    return kUsage;
  }
  return convert(argv[1], argv[2]);
}
