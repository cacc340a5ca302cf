// The demonstration pictures: drawn by formula, written as JPEG, MAG and Q4.
#pragma once
#include <string>

namespace viewer {

// Writes the demonstration folder's pictures and subfolders under `dir`.
// False with a message in `error` when a file cannot be written.
bool write_demo_pictures(const std::string& dir, std::string* error);

}  // namespace viewer
