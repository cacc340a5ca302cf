// The messages that end the program, by the browser's error codes.
#pragma once
#include <cstdint>

// The current directory cannot be taken as the image directory (outside every
// drive, or its search path would not fit the 120 bytes of `image_dir`).
inline constexpr int16_t kErrorCurrentDirectory = 5;

// The Shift-JIS message of an error code 1..5; an empty text for any other code.
const char* error_message(int16_t code);

// Where another room's failure becomes the browser's error code: a result of
// read_settings other than kSettingsRead, one of read_directory other than
// kDirectoryRead.
int16_t settings_error(int16_t settings_result);
int16_t directory_error(int16_t read_result);
