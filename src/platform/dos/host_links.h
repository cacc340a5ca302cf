// Symbolic links on the host, as the writers of files follow them.
#pragma once
#include <string>

namespace platform::dos {

// Where the symbolic link `link` that points at nothing (yet) would have its
// file: its target, followed as far as links go, with the target's folder
// resolved when it exists. Empty when `link` is not such a link (a file, a
// link to something that exists, nothing at all, a loop). A replacement
// writes there, as an editor writes through a link, instead of putting a file
// in the link's place.
std::string dangling_link_target(const std::string& link);

}  // namespace platform::dos
