// The headless front end's key script: one stroke a line.
//   ESC, RETURN, A, 7, F10, SHIFT+name   one stroke of that key
//   HOLD name N                          the key stays held for N queries
//   TYPE text                            one stroke per character, SHIFT where needed
// Blank lines and lines starting with '#' are skipped.
#pragma once
#include <string>
#include <vector>

#include "platform/machine/key_table.h"

namespace platform {

struct Stroke {
  const KeyInfo* key = nullptr;
  KeyShift shift = KeyShift::kNone;
  int hold_queries = 1;  // queries the key stays held when a query pressed it
  int line = 0;          // script line it came from, from 1
};

// Parses a script's text. `script_name` names it in messages. False with a
// message naming the line when a line names no key.
bool parse_key_script(const std::string& text, const std::string& script_name, std::vector<Stroke>* strokes,
                      std::string* error);
// Reads and parses a script file.
bool load_key_script(const std::string& path, std::vector<Stroke>* strokes, std::string* error);

}  // namespace platform
