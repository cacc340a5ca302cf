// The DOS drives over host directories, and conversions between DOS and host paths.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct DriveSpec {
  char letter;           // 'A'..'Z'
  std::string host_dir;  // an existing host directory
};

// Sets the drives (later specs for a letter replace earlier ones) and labels.
// With no drive given, A: is the host's "/". Returns false with a message in
// `error` when a directory is missing or a letter or label is invalid.
bool drives_configure(const std::vector<DriveSpec>& drives,
                      const std::vector<std::pair<char, std::string>>& labels, std::string* error);
// The volume label of a drive, empty when it has none.
std::string drive_label(char letter);
// The host path that a DOS path names ("A:\PIC\SUN.JPG", any case; components
// that do not exist are appended as written). False when the drive is not mapped.
bool dos_path_to_host(const char* dos_path, std::string* host_path);
// The DOS path of an existing host path, through the drive whose host
// directory lies deepest among those that hold it. False when outside every drive.
bool host_path_to_dos(const std::string& host_path, std::string* dos_path);
// The program's own DOS path (from the kernel's view of the executable) with
// the extension .EXE, on the drive of the program's own folder: Z:, or the
// last letter from Z: down that the drives leave free (or that names the same
// folder), which it maps. With every letter taken by other folders, the path
// through the drive that holds the program.
bool program_dos_path(std::string* dos_path, std::string* error);
// The letter of the program's own drive (0 before program_dos_path).
char program_drive_letter();
// The settings file in use, as a host path: the program's DOS name with the
// extension CFG at the root of its drive stands for it, for reading and for
// writing. Empty: the file of that name in the program's folder.
void set_program_settings_file(const std::string& host_path);
// PATH of the host turned into DOS paths joined by ";" (outside directories left out).
std::string dos_path_variable();

}  // namespace platform
