/*
 * Rewrites C++ source text so that unprefixed string and character literals, raw ones included,
 * hold Shift-JIS octal escapes where they held non-ASCII UTF-8, and passes comments, include lines
 * and prefixed literals through unchanged. A single forward pass splits the text just far enough
 * to tell literals from look-alikes, such as a quote in a comment or a digit separator. The token
 * methods share one position, line counter and output buffer, and the first failure ends the pass.
 * The same pass without an encoder only reports whether such a literal exists.
 */
#include "literal_conversion.h"

#include <array>

#include "platform/charset/cp932.h"

namespace sjis_literals {
namespace {

bool is_ascii(char c) {
  // Plain char may be signed, in which case UTF-8 bytes are negative and would pass the comparison
  // without the cast.
  return static_cast<unsigned char>(c) < 0x80;
}
bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_identifier_start(c) || is_digit(c);
}

// Only kNarrow literals are candidates for conversion; kPrefixed ones are copied as they stand,
// whatever characters they hold.
enum class LiteralKind : uint8_t { kNarrow, kPrefixed };

struct Prefix {
  std::string_view text;
  LiteralKind kind;
  bool raw;
};
constexpr std::array<Prefix, 10> kPrefixes = {{
    {"u8", LiteralKind::kPrefixed, false},
    {"u", LiteralKind::kPrefixed, false},
    {"U", LiteralKind::kPrefixed, false},
    {"L", LiteralKind::kPrefixed, false},
    {"R", LiteralKind::kNarrow, true},
    {"u8R", LiteralKind::kPrefixed, true},
    {"uR", LiteralKind::kPrefixed, true},
    {"UR", LiteralKind::kPrefixed, true},
    {"LR", LiteralKind::kPrefixed, true},
    {"", LiteralKind::kNarrow, false},
}};

// The whole identifier must match, so a macro name that merely ends in R does not start a raw
// literal.
const Prefix* find_prefix(std::string_view identifier) {
  for (const Prefix& prefix : kPrefixes) {
    if (prefix.text == identifier) return &prefix;
  }
  return nullptr;
}

// Always writes three digits: an octal escape takes at most three, so a digit that follows in the
// literal cannot be drawn into it. Byte 0x8E gives \216.
void append_octal(unsigned char byte, std::string* out) {
  out->push_back('\\');
  out->push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
  out->push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out->push_back(static_cast<char>('0' + (byte & 7)));
}

// Each token method starts with pos on the token's first character and, on success, leaves it just
// past the last, with line matching pos. A false return means error and error_line are set and the
// pass must stop.
struct Scanner {
  std::string_view source;
  const Encoder* encode = nullptr;  // null: only look for literals that would need it
  std::size_t pos = 0;
  int line = 1;
  std::string out;
  std::string error;
  int error_line = 0;
  bool found_non_ascii_literal = false;

  bool at_end() const { return pos >= source.size(); }
  char peek(std::size_t ahead = 0) const { return pos + ahead < source.size() ? source[pos + ahead] : '\0'; }
  // Counts line ends as it goes; code that moves pos without it has to update line itself.
  void copy(std::size_t count) {
    for (std::size_t i = 0; i < count && pos < source.size(); ++i, ++pos) {
      if (source[pos] == '\n') ++line;
      out.push_back(source[pos]);
    }
  }
  bool fail(const std::string& message, int at_line) {
    error = message;
    error_line = at_line;
    return false;
  }

  // The bytes of a literal's body become escapes where they are not ASCII.
  bool append_converted_run(std::string_view run, int at_line) {
    std::string sjis;
    if (!(*encode)(run, &sjis)) {
      return fail("a character of \"" + std::string(run) + "\" has no Shift-JIS form", at_line);
    }
    // Every byte is escaped, even one in the ASCII range, because the second byte of a Shift-JIS
    // character can be a backslash: 0x95 0x5C becomes \225\134.
    for (char c : sjis) append_octal(static_cast<unsigned char>(c), &out);
    return true;
  }

  // An ordinary literal from its opening quote; `quote` is " or '.
  bool literal(LiteralKind kind, char quote) {
    const int start_line = line;
    const std::size_t body_start = pos + 1;
    std::size_t end = body_start;
    bool non_ascii = false;
    while (true) {
      if (end >= source.size() || source[end] == '\n') {
        return fail("a literal is not closed on its line", start_line);
      }
      const char c = source[end];
      if (c == quote) break;
      if (c == '\\') {
        // A backslash before a line end continues the literal on the next line, so the line is
        // counted here, as the body is not passed through copy().
        if (end + 1 < source.size() && source[end + 1] == '\n') ++line;
        // Stepping over the escaped character keeps \" from closing the literal. If the backslash
        // is the last character of the source, end passes the size and the check at the top of the
        // loop reports the open literal.
        end += 2;
        continue;
      }
      if (!is_ascii(c)) non_ascii = true;
      ++end;
    }
    const std::string_view body = source.substr(body_start, end - body_start);
    if (kind != LiteralKind::kNarrow || !non_ascii) {
      out.append(source.substr(pos, end + 1 - pos));
      pos = end + 1;
      return true;
    }
    found_non_ascii_literal = true;
    // With no encoder the literal is skipped and left out of the output, which the searching
    // caller does not use.
    if (encode == nullptr) {
      pos = end + 1;
      return true;
    }
    out.push_back(quote);
    std::size_t i = 0;
    // Escapes and ASCII stay as written, and each stretch of non-ASCII bytes is encoded in one
    // call so that no UTF-8 character is split. The body aあ\n becomes a\202\240\n.
    while (i < body.size()) {
      if (body[i] == '\\') {
        out.append(body.substr(i, 2));
        i += 2;
      } else if (is_ascii(body[i])) {
        out.push_back(body[i++]);
      } else {
        std::size_t run_end = i;
        while (run_end < body.size() && !is_ascii(body[run_end])) ++run_end;
        if (!append_converted_run(body.substr(i, run_end - i), start_line)) return false;
        i = run_end;
      }
    }
    out.push_back(quote);
    pos = end + 1;
    return true;
  }

  // A raw literal from its opening quote: R"delim( ... )delim".
  bool raw_literal(LiteralKind kind) {
    const int start_line = line;
    const std::size_t open = source.find('(', pos + 1);
    // A raw delimiter may have at most 16 characters; npos is tested first, so the subtraction
    // works on a real position.
    if (open == std::string_view::npos || open - pos - 1 > 16) {
      return fail("a raw literal has no delimiter", start_line);
    }
    // The delimiter is part of the closing text, so )" inside the body of R"x( ... )x" does not
    // end it.
    const std::string closing = ")" + std::string(source.substr(pos + 1, open - pos - 1)) + "\"";
    const std::size_t close = source.find(closing, open + 1);
    if (close == std::string_view::npos) return fail("a raw literal is not closed", start_line);
    const std::string_view body = source.substr(open + 1, close - open - 1);
    const std::size_t after = close + closing.size();
    bool non_ascii = false;
    int line_ends = 0;
    for (char c : body) {
      if (!is_ascii(c)) non_ascii = true;
      if (c == '\n') ++line_ends;
    }
    if (kind != LiteralKind::kNarrow || !non_ascii) {
      out.append(source.substr(pos, after - pos));
      line += line_ends;
      pos = after;
      return true;
    }
    found_non_ascii_literal = true;
    if (encode == nullptr) {
      line += line_ends;
      pos = after;
      return true;
    }
    // The "R" prefix has been written already; an ordinary literal takes its place.
    out.pop_back();
    out.push_back('"');
    std::size_t i = 0;
    while (i < body.size()) {
      const char c = body[i];
      if (!is_ascii(c)) {
        std::size_t run_end = i;
        while (run_end < body.size() && !is_ascii(body[run_end])) ++run_end;
        if (!append_converted_run(body.substr(i, run_end - i), start_line)) return false;
        i = run_end;
        continue;
      }
      // Backslashes and quotes stand for themselves in a raw body but not in an ordinary literal,
      // so they gain a backslash.
      if (c == '\\' || c == '"') {
        out.push_back('\\');
        out.push_back(c);
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        // An ordinary literal cannot span lines, so a line end in the body becomes \012.
        append_octal(static_cast<unsigned char>(c), &out);
      } else {
        out.push_back(c);
      }
      ++i;
    }
    out.push_back('"');
    // The tokens after the literal stay on their own lines.
    out.append(std::size_t(line_ends), '\n');
    line += line_ends;
    pos = after;
    return true;
  }

  // Stops before the line end, which run() must see to know that a new line starts.
  void line_comment() {
    while (!at_end() && peek() != '\n') copy(1);
  }
  bool block_comment() {
    const int start_line = line;
    const std::size_t end = source.find("*/", pos + 2);
    if (end == std::string_view::npos) return fail("a comment is not closed", start_line);
    copy(end + 2 - pos);
    return true;
  }
  // A preprocessing number: digits, letters, dots, digit separators, signed exponents.
  void number() {
    copy(1);
    while (!at_end()) {
      const char c = peek();
      if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && (peek(1) == '+' || peek(1) == '-')) {
        copy(2);
      } else if (c == '\'' && is_identifier_char(peek(1))) {
        copy(2);
      } else if (is_identifier_char(c) || c == '.') {
        copy(1);
      } else {
        break;
      }
    }
  }
  // "#include" takes a header name, which is no literal.
  bool include_line() {
    std::size_t i = pos + 1;
    while (i < source.size() && (source[i] == ' ' || source[i] == '\t')) ++i;
    // Compares seven characters only, so include_next matches as well.
    return source.substr(i, 7) == "include";
  }

  bool run() {
    bool line_start = true;
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        copy(1);
        line_start = true;
        continue;
      }
      if (c == ' ' || c == '\t') {
        copy(1);
        continue;
      }
      // Blanks have not cleared the flag, so an indented # still counts as first on its line.
      const bool was_line_start = line_start;
      line_start = false;
      if (c == '#' && was_line_start && include_line()) {
        line_comment();
      } else if (c == '/' && peek(1) == '/') {
        line_comment();
      } else if (c == '/' && peek(1) == '*') {
        if (!block_comment()) return false;
      } else if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
        number();
      } else if (is_identifier_start(c)) {
        std::size_t end = pos;
        while (end < source.size() && is_identifier_char(source[end])) ++end;
        const std::string_view identifier = source.substr(pos, end - pos);
        const Prefix* prefix = find_prefix(identifier);
        const char next = end < source.size() ? source[end] : '\0';
        // The prefix is written before the literal is examined, which leaves pos on the quote, as
        // both literal methods expect. An identifier that is no prefix leaves the quote to the
        // next turn of the loop, where it opens a narrow literal.
        copy(end - pos);
        if (prefix != nullptr && next == '"') {
          if (!(prefix->raw ? raw_literal(prefix->kind) : literal(prefix->kind, '"'))) return false;
        } else if (prefix != nullptr && !prefix->raw && next == '\'') {
          if (!literal(prefix->kind, '\'')) return false;
        }
      } else if (c == '"' || c == '\'') {
        if (!literal(LiteralKind::kNarrow, c)) return false;
      } else {
        copy(1);
      }
    }
    return true;
  }
};

}  // namespace

Conversion convert_source(std::string_view source, const Encoder& encode) {
  Scanner scanner;
  scanner.source = source;
  scanner.encode = &encode;
  Conversion result;
  result.ok = scanner.run();
  // After a failure this holds the output up to the point where the pass stopped, so ok has to be
  // checked before the text is used.
  result.text = std::move(scanner.out);
  result.error = std::move(scanner.error);
  result.error_line = scanner.error_line;
  return result;
}

bool has_non_ascii_narrow_literal(std::string_view source) {
  Scanner scanner;
  scanner.source = source;
  // The result of run() is ignored: if the source is malformed, the answer covers the literals met
  // before the failure.
  scanner.run();
  return scanner.found_non_ascii_literal;
}

Encoder cp932_encoder() {
  return [](std::string_view utf8, std::string* sjis) { return platform::cp932::from_utf8(utf8, sjis); };
}

}  // namespace sjis_literals
