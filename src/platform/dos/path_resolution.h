// Walking DOS paths over the drive mapping (shared by the DOS services).
#pragma once
#include <string>
#include <string_view>

namespace platform::dos {

struct ResolvedPath {
  char drive = 0;         // 'A'..'Z'
  std::string host_path;  // the host path named
  int depth = 0;          // directories below the drive's root (0: the root itself)
};

// Resolves a DOS path, absolute ("A:\PIC"), drive-relative ("\PIC", "A:PIC")
// or relative to the current directory ("PIC"). Each component is looked up
// through the 8.3 view of its directory; one that is not found is taken as
// written. "." and ".." are followed lexically, never above the drive's root.
// False when the drive is not mapped, or the path needs the current
// directory and that lies outside every drive.
bool resolve_dos_path(std::string_view dos_path, ResolvedPath* out);

// Splits a DOS path at its last separator ("\" or "/", never a trail byte):
// the directory part (with the separator, or "X:" or empty) and the last part.
void split_last_component(std::string_view dos_path, std::string_view* directory, std::string_view* last);

// Whether `text` is an absolute DOS path on a mapped drive ("X:\..." or "X:/...").
bool is_absolute_mapped_dos_path(std::string_view text);

}  // namespace platform::dos
