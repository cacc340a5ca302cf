#include "platform/dos/alias_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/dos/file_lock.h"
#include "platform/dos/host_names.h"
#include "platform/dos/path_resolution.h"
#include "platform/dos_files.h"

namespace platform::dos {
namespace {

constexpr const char* kStoreName = "aliases";
constexpr const char* kLockName = "aliases.lock";
constexpr const char* kHeader = "tov reserved aliases 1";
// Longer than any store of kMaxReservedAliases lines of real paths: what is
// past it is not read.
constexpr std::size_t kMaxStoreBytes = 4 * 1024 * 1024;

struct Reservation {
  std::string host_dir;
  ReservedAlias alias;
};

struct Store {
  bool read = false;
  std::vector<Reservation> lines;  // oldest first
};

Store& store() {
  static Store state;
  return state;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c <= 0x20 || c == 0x7F || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out.push_back(byte);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescaped(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// The lines of a store's text; a malformed line is skipped.
std::vector<Reservation> parse(std::string_view text) {
  std::vector<Reservation> out;
  std::size_t at = text.find('\n');
  if (at == std::string_view::npos || text.substr(0, at) != kHeader) return out;
  ++at;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // cut short: the last line is not whole
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) continue;
    Reservation r;
    if (!unescaped(line.substr(0, first), &r.host_dir) ||
        !unescaped(line.substr(first + 1, second - first - 1), &r.alias.host_name) ||
        !unescaped(line.substr(second + 1), &r.alias.alias))
      continue;
    if (r.host_dir.empty() || r.alias.host_name.empty() || r.alias.alias.empty() || r.alias.alias.size() > 12)
      continue;
    out.push_back(std::move(r));
  }
  if (out.size() > kMaxReservedAliases)
    out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kMaxReservedAliases));
  return out;
}

std::string text_of(const std::vector<Reservation>& lines) {
  std::string out = std::string(kHeader) + "\n";
  for (const Reservation& r : lines) {
    out += escaped(r.host_dir) + " " + escaped(r.alias.host_name) + " " + escaped(r.alias.alias) + "\n";
  }
  return out;
}

// The folder, made when asked for, and only when it is the user's own and
// no one else may write it.
bool usable_folder(const std::string& folder, bool make) {
  if (folder.empty()) return false;
  if (make) {
    // The parents as `mkdir -p` makes them; the store's own folder private.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
      mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool read_whole(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out->clear();
  char buffer[65536];
  while (out->size() < kMaxStoreBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out->append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

std::vector<Reservation> read_store(const std::string& folder) {
  std::string text;
  if (!usable_folder(folder, false) || !read_whole(folder + "/" + kStoreName, &text)) return {};
  return parse(text);
}

void ensure_read() {
  Store& s = store();
  if (s.read) return;
  s.read = true;
  s.lines = read_store(alias_store_folder());
}

// Adds a reservation to a list, as its newest line; the same host name's
// older reservation in that folder goes, and so does whatever held the same
// alias there.
void add(std::vector<Reservation>* lines, const Reservation& r) {
  std::vector<Reservation> kept;
  kept.reserve(lines->size() + 1);
  for (Reservation& old : *lines) {
    const bool same_folder = old.host_dir == r.host_dir;
    if (same_folder && (old.alias.host_name == r.alias.host_name || old.alias.alias == r.alias.alias))
      continue;
    kept.push_back(std::move(old));
  }
  kept.push_back(r);
  if (kept.size() > kMaxReservedAliases)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxReservedAliases));
  lines->swap(kept);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Replaces the store with `lines`: a new file beside it, flushed, renamed over it.
bool replace_store(const std::string& folder, const std::vector<Reservation>& lines) {
  std::string temporary = folder + "/.aliases.tov-new.XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write_all(fd, text_of(lines)) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), (folder + "/" + kStoreName).c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string alias_store_folder() {
  // A relative $XDG_STATE_HOME is ignored, as the base directory rules ask.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tov";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tov";
  return "";
}

std::vector<ReservedAlias> reserved_aliases_in(const std::string& host_dir) {
  ensure_read();
  std::vector<ReservedAlias> out;
  for (const Reservation& r : store().lines) {
    if (r.host_dir == host_dir) out.push_back(r.alias);
  }
  return out;
}

bool reserve_alias(const std::string& host_dir, const std::string& host_name, const std::string& alias) {
  ensure_read();
  const Reservation reservation{host_dir, {host_name, alias}};
  add(&store().lines, reservation);
  const std::string folder = alias_store_folder();
  if (!usable_folder(folder, true)) return false;
  FileLock lock;
  if (take_file_lock(folder + "/" + kLockName, 0600, -1, LockWait::kBounded, &lock) != LockResult::kHeld)
    return false;
  // What other runs reserved meanwhile stays.
  std::vector<Reservation> lines = read_store(folder);
  add(&lines, reservation);
  const bool replaced = replace_store(folder, lines);
  release_file_lock(&lock);
  return replaced;
}

void alias_store_forget() {
  store() = Store{};
}

}  // namespace platform::dos

namespace platform {

int16_t reserve_path_aliases(const char* dos_path) {
  if (dos_path == nullptr) return 0;
  const std::string_view path(dos_path);
  // Every component that ends before a separator or at the end of the path.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = sjis_char_length(path, i);
    if (length == 1 && (path[i] == '\\' || path[i] == '/')) ends.push_back(i);
    i += length;
  }
  ends.push_back(path.size());
  // A bare name is looked for on PATH, in no folder of its own.
  if (ends.size() == 1) return 0;
  bool all_kept = true;
  for (std::size_t end : ends) {
    std::string_view directory, last;
    dos::split_last_component(path.substr(0, end), &directory, &last);
    if (last.empty() || last == "." || last == ".." || (last.size() == 2 && last[1] == ':')) continue;
    dos::ResolvedPath resolved;
    dos::TableRef ref;
    if (!dos::resolve_dos_path(directory, &resolved) || !dos::directory_table(resolved.host_path, &ref))
      continue;
    const dos::NameEntry* entry = dos::find_dos_name(*ref.table, last);
    if (entry == nullptr || !dos::is_alias(*ref.table, *entry)) continue;
    if (!dos::reserve_alias(resolved.host_path, std::string(ref.table->host_name(*entry)),
                            std::string(ref.table->dos_name(*entry).view())))
      all_kept = false;
  }
  return all_kept ? 0 : 1;
}

}  // namespace platform
