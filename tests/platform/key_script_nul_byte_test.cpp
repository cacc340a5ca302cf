// A NUL byte in a key script: no key types it, and the script is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend/key_script.h"
#include "platform/machine/key_table.h"

namespace platform {
namespace {

// A NUL byte is typed by no key; keys that type nothing must not match it
// (their empty text was once read past its end, which AddressSanitizer
// reports in a TOV_SANITIZE build and which otherwise may find a key).
TEST(KeyScriptNulByte, NoKeyTypesANulByte) {
  KeyShift shift = KeyShift::kNone;
  EXPECT_EQ(key_for_character('\0', &shift), nullptr);

  const std::string script = std::string("ESC\nTYPE ab") + '\0' + "c\n";
  std::vector<Stroke> strokes;
  std::string error;
  EXPECT_FALSE(parse_key_script(script, "keys", &strokes, &error));
  EXPECT_EQ(error.rfind("keys line 2: ", 0), 0u) << error;
  EXPECT_NE(error.find("no key types"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
