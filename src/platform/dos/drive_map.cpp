#include "platform/dos/drive_map.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/dos/host_names.h"
#include "platform/dos/name_table.h"
#include "platform/dos/path_resolution.h"

namespace platform {
namespace {

constexpr std::size_t kLabelBytes = 11;

// Who mapped a drive: the user (--drive, or the default A:), or the program
// for its own folder alone.
enum class DriveOwner : int8_t { kUser, kProgram };

struct Drive {
  bool mapped = false;
  DriveOwner owner = DriveOwner::kUser;
  std::string host_dir;  // canonical, without a trailing slash except for "/"
  std::string label;     // Shift-JIS, empty for none
};

using DriveTable = std::array<Drive, 26>;

DriveTable make_default_drives() {
  DriveTable drives;
  drives[0].mapped = true;
  drives[0].host_dir.push_back('/');
  return drives;
}

DriveTable& drives() {
  static DriveTable table = make_default_drives();
  return table;
}

// The drive of the program's own folder, and the settings file that its
// settings name stands for there (empty: the file of that name in the folder).
struct ProgramDrive {
  char letter = 0;
  std::string settings_name;       // "TOV.CFG", the program's DOS name with the extension CFG
  std::string settings_host_path;  // the settings file in use
};

ProgramDrive& program_drive() {
  static ProgramDrive drive;
  return drive;
}

char upper_letter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_letter(char c) {
  return upper_letter(c) >= 'A' && upper_letter(c) <= 'Z';
}

// Whether a DOS name equals `upper` (upper case) without regard to case.
bool same_dos_name(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (upper_letter(name[i]) != upper[i]) return false;
  }
  return true;
}

std::string host_join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool canonical_path(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

// The drive whose host directory lies deepest among those holding `real_path`
// (canonical), and the rest of the path below it (no leading slash). The
// program's own drive names the program and what lies beside it; a folder is
// seen through it only when none of the user's drives holds the folder, so
// that the program's folder keeps its place in the user's tree (with `..`).
bool locate_host_path(const std::string& real_path, char* letter, std::string* rest) {
  const DriveTable& all = drives();
  int best = -1;
  std::size_t best_length = 0;
  DriveOwner best_owner = DriveOwner::kProgram;
  for (int i = 0; i < 26; ++i) {
    const Drive& d = all[i];
    if (!d.mapped) continue;
    std::size_t length;
    if (d.host_dir == "/") {
      if (real_path.empty() || real_path[0] != '/') continue;
      length = 1;
    } else if (real_path == d.host_dir || (real_path.compare(0, d.host_dir.size(), d.host_dir) == 0 &&
                                           real_path[d.host_dir.size()] == '/')) {
      length = d.host_dir.size() + 1;
    } else {
      continue;
    }
    const bool better_owner = d.owner == DriveOwner::kUser && best_owner == DriveOwner::kProgram;
    const bool same_owner = d.owner == best_owner;
    if (best < 0 || better_owner || (same_owner && length > best_length)) {
      best = i;
      best_length = length;
      best_owner = d.owner;
    }
  }
  if (best < 0) return false;
  *letter = static_cast<char>('A' + best);
  *rest = best_length >= real_path.size() ? std::string() : real_path.substr(best_length);
  return true;
}

bool current_host_directory(std::string* out) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

}  // namespace

bool drives_configure(const std::vector<DriveSpec>& specs,
                      const std::vector<std::pair<char, std::string>>& labels, std::string* error) {
  DriveTable table;
  for (const DriveSpec& given : specs) {
    if (!is_letter(given.letter)) {
      *error = std::string("--drive: '") + given.letter + "' is not a drive letter A to Z";
      return false;
    }
    Drive& d = table[upper_letter(given.letter) - 'A'];
    std::string canonical;
    struct stat st;
    if (given.host_dir.empty() || !canonical_path(given.host_dir, &canonical) ||
        stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *error =
          std::string("--drive ") + upper_letter(given.letter) + "=" + given.host_dir + ": no such directory";
      return false;
    }
    d.mapped = true;
    d.host_dir = canonical;
  }
  if (specs.empty()) table = make_default_drives();
  for (const auto& [letter, name] : labels) {
    if (!is_letter(letter) || !table[upper_letter(letter) - 'A'].mapped) {
      *error = std::string("--label ") + letter + "=" + name + ": drive " + letter + ": is not mapped";
      return false;
    }
    std::string sjis;
    if (!dos::host_name_to_sjis(name, &sjis) || sjis.size() > kLabelBytes) {
      *error = "--label " + std::string(1, letter) + "=" + name + ": a label has at most 11 characters";
      return false;
    }
    for (char c : sjis) {
      if (static_cast<unsigned char>(c) < 0x20) {
        *error = "--label " + std::string(1, letter) + "=" + name + ": control characters are not allowed";
        return false;
      }
    }
    table[upper_letter(letter) - 'A'].label = sjis;
  }
  drives() = table;
  program_drive() = ProgramDrive{};
  return true;
}

std::string drive_label(char letter) {
  if (!is_letter(letter)) return {};
  const Drive& d = drives()[upper_letter(letter) - 'A'];
  return d.mapped ? d.label : std::string();
}

bool host_path_to_dos(const std::string& host_path, std::string* dos_path) {
  std::string real;
  if (!canonical_path(host_path, &real)) return false;
  char letter;
  std::string rest;
  if (!locate_host_path(real, &letter, &rest)) return false;
  std::string dir = drives()[letter - 'A'].host_dir;
  std::string out = std::string(1, letter) + ":\\";
  std::size_t i = 0;
  bool first = true;
  while (i < rest.size()) {
    std::size_t slash = rest.find('/', i);
    if (slash == std::string::npos) slash = rest.size();
    std::string_view name(rest.data() + i, slash - i);
    i = slash + 1;
    if (name.empty()) continue;
    dos::TableRef ref;
    if (!dos::directory_table(dir, &ref)) return false;
    const dos::NameEntry* entry = dos::find_host_name(*ref.table, name);
    if (entry == nullptr) return false;  // hidden or left out of the view: no DOS name
    if (!first) out.push_back('\\');
    out += ref.table->dos_name(*entry).view();
    first = false;
    dir = host_join(dir, name);
  }
  *dos_path = out;
  return true;
}

bool dos_path_to_host(const char* dos_path, std::string* host_path) {
  dos::ResolvedPath resolved;
  if (dos_path == nullptr || !dos::resolve_dos_path(dos_path, &resolved)) return false;
  *host_path = resolved.host_path;
  return true;
}

bool program_dos_path(std::string* dos_path, std::string* error) {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    *error = std::string("cannot find the program's own file: ") + std::strerror(errno);
    return false;
  }
  std::string exe(buffer, static_cast<std::size_t>(length));
  std::string folder = exe.substr(0, exe.rfind('/'));
  if (folder.empty()) folder.push_back('/');
  std::string canonical;
  if (!canonical_path(folder, &canonical)) {
    *error = "cannot find the program's own folder " + folder;
    return false;
  }
  // The program's folder is a drive of its own, so that what lies beside the
  // program (the bundled viewer) has one DOS path whatever the other drives
  // are and whatever the folders around it are called: Z:, or the last letter
  // the user left free.
  DriveTable& all = drives();
  ProgramDrive& own = program_drive();
  own = ProgramDrive{};
  for (int i = 25; i >= 0 && own.letter == 0; --i) {
    if (!all[i].mapped || all[i].host_dir == canonical) own.letter = static_cast<char>('A' + i);
  }
  std::string path;
  if (own.letter != 0) {
    Drive& drive = all[own.letter - 'A'];
    if (!drive.mapped) drive.owner = DriveOwner::kProgram;
    drive.mapped = true;
    drive.host_dir = canonical;
  }
  if (!host_path_to_dos(exe, &path)) {
    *error = "cannot name the program's own file " + exe + " as a DOS path";
    return false;
  }
  // With every letter taken, the program is seen through the drive that holds it.
  if (own.letter != 0 && path[0] != own.letter) {
    const std::size_t last = path.rfind('\\');
    path = std::string(1, own.letter) + ":\\" + path.substr(last + 1);
  }
  std::string_view directory, last;
  dos::split_last_component(path, &directory, &last);
  std::size_t dot = last.find('.');
  std::string name(last.substr(0, dot));
  *dos_path = std::string(directory) + name + ".EXE";
  own.settings_name = name + ".CFG";
  return true;
}

char program_drive_letter() {
  return program_drive().letter;
}

void set_program_settings_file(const std::string& host_path) {
  program_drive().settings_host_path = host_path;
}

std::string dos_path_variable() {
  const char* path = getenv("PATH");
  if (path == nullptr) return {};
  std::string out;
  std::string_view all(path);
  std::size_t i = 0;
  while (i <= all.size()) {
    std::size_t colon = all.find(':', i);
    if (colon == std::string_view::npos) colon = all.size();
    std::string dir(all.substr(i, colon - i));
    i = colon + 1;
    std::string dos;
    if (dir.empty() || dir[0] != '/' || !host_path_to_dos(dir, &dos)) continue;
    if (!out.empty()) out.push_back(';');
    out += dos;
  }
  return out;
}

namespace dos {

void split_last_component(std::string_view dos_path, std::string_view* directory, std::string_view* last) {
  std::size_t start = (dos_path.size() >= 2 && is_letter(dos_path[0]) && dos_path[1] == ':') ? 2 : 0;
  std::size_t cut = start;
  for (std::size_t i = start; i < dos_path.size();) {
    std::size_t length = sjis_char_length(dos_path, i);
    if (length == 1 && (dos_path[i] == '\\' || dos_path[i] == '/')) cut = i + 1;
    i += length;
  }
  *directory = dos_path.substr(0, cut);
  *last = dos_path.substr(cut);
}

bool is_absolute_mapped_dos_path(std::string_view text) {
  return text.size() >= 3 && is_letter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/') &&
         drives()[upper_letter(text[0]) - 'A'].mapped;
}

bool resolve_dos_path(std::string_view dos_path, ResolvedPath* out) {
  std::string_view rest = dos_path;
  char letter = 0;
  std::string cwd;
  char cwd_letter = 0;
  std::string cwd_rest;
  bool have_cwd = false;
  auto need_cwd = [&]() {
    if (!have_cwd) {
      std::string real;
      have_cwd = current_host_directory(&real) && canonical_path(real, &cwd) &&
                 locate_host_path(cwd, &cwd_letter, &cwd_rest);
    }
    return have_cwd;
  };
  if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
    letter = upper_letter(rest[0]);
    rest.remove_prefix(2);
  } else {
    if (!need_cwd()) return false;
    letter = cwd_letter;
  }
  const Drive& drive = drives()[letter - 'A'];
  if (!drive.mapped) return false;
  std::string host = drive.host_dir;
  int depth = 0;
  // Host path lengths before each component, for "..".
  std::vector<std::size_t> parents;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!absolute && need_cwd() && cwd_letter == letter) {
    std::size_t i = 0;
    while (i < cwd_rest.size()) {
      std::size_t slash = cwd_rest.find('/', i);
      if (slash == std::string::npos) slash = cwd_rest.size();
      if (slash > i) {
        parents.push_back(host.size());
        host = host_join(host, std::string_view(cwd_rest).substr(i, slash - i));
        ++depth;
      }
      i = slash + 1;
    }
  }
  std::string_view last_name;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t end = i;
    while (end < rest.size()) {
      std::size_t length = sjis_char_length(rest, end);
      if (length == 1 && (rest[end] == '\\' || rest[end] == '/')) break;
      end += length;
    }
    std::string_view name = rest.substr(i, end - i);
    i = end + 1;
    if (name.empty() || name == ".") continue;
    last_name = name;
    if (name == "..") {
      if (depth > 0) {
        host.resize(parents.back());
        parents.pop_back();
        --depth;
      }
      continue;
    }
    TableRef ref;
    const NameEntry* entry = nullptr;
    if (directory_table(host, &ref)) entry = find_dos_name(*ref.table, name);
    parents.push_back(host.size());
    if (entry != nullptr) {
      host = host_join(host, ref.table->host_name(*entry));
    } else {
      host = host_join(host, sjis_to_host_name(name));
    }
    ++depth;
  }
  // On the program's drive, its settings name is the settings file in use,
  // which need not lie in the program's folder (the user's own file).
  const ProgramDrive& own = program_drive();
  if (letter == own.letter && depth == 1 && !own.settings_host_path.empty() &&
      same_dos_name(last_name, own.settings_name)) {
    host = own.settings_host_path;
  }
  out->drive = letter;
  out->host_path = host;
  out->depth = depth;
  return true;
}

}  // namespace dos
}  // namespace platform
