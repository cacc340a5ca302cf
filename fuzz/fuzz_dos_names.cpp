// The 8.3 names of a host directory from its host names alone: every name
// shown once, each a valid 8.3 name in upper case, no two alike, the same
// names whatever order the directory lists them in (and made alike a word
// and a byte at a time), and a name that already
// is an 8.3 name keeps it unless a bytewise earlier name took it first.
//
// Input: host names separated by '/', each led by one byte of flags (bit 0 a
// directory, bit 1 a file without extension that may be run).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/name_table.h"

namespace {

using platform::dos::DirTable;
using platform::dos::HostEntry;
using platform::dos::NameEntry;

constexpr std::size_t kMaxNames = 256;
constexpr std::size_t kMaxHostNameBytes = 255;  // NAME_MAX of Linux file systems

struct Name {
  std::string host;
  bool is_directory;
  bool executable_without_extension;
};

void fail(const char* what, std::string_view host, std::string_view dos) {
  std::fprintf(stderr, "%s: host name [", what);
  for (unsigned char c : host) std::fprintf(stderr, "%02X", c);
  std::fprintf(stderr, "] 8.3 name [");
  for (unsigned char c : dos) std::fprintf(stderr, "%02X", c);
  std::fprintf(stderr, "]\n");
  std::abort();
}

bool lead_byte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool trail_byte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

bool forbidden_single(unsigned char c) {
  return c <= 0x20 || c == 0x7F || (c >= 'a' && c <= 'z') || std::strchr("\"+=,;:<>[]|\\?*/", c) != nullptr;
}

// A name as DOS accepts it in a directory entry: 1..8 bytes, optionally a dot
// and 1..3 bytes, whole double-byte characters, upper-case letters only.
bool valid_8_3(std::string_view name) {
  std::size_t base = 0, extension = 0;
  bool dot = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    std::size_t bytes = 1;
    if (lead_byte(c)) {
      if (i + 1 >= name.size() || !trail_byte(static_cast<unsigned char>(name[i + 1]))) return false;
      bytes = 2;
      ++i;
    } else if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    } else if (forbidden_single(c)) {
      return false;
    }
    (dot ? extension : base) += bytes;
  }
  return base >= 1 && base <= 8 && (!dot || (extension >= 1 && extension <= 3));
}

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void build(const std::vector<Name>& names, DirTable* table,
           const platform::dos::RememberedAliases* remembered = nullptr) {
  std::string arena;
  std::vector<HostEntry> entries;
  for (const Name& n : names) {
    entries.push_back({static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(n.host.size()),
                       n.is_directory, n.executable_without_extension});
    arena += n.host;
  }
  platform::dos::name_host_entries(arena, std::move(entries), table, remembered);
}

// host name -> 8.3 name and attribute
std::map<std::string, std::pair<std::string, uint8_t>> shown_names(const DirTable& table) {
  std::map<std::string, std::pair<std::string, uint8_t>> out;
  for (const NameEntry& e : table.entries) {
    out[std::string(table.host_name(e))] = {std::string(table.dos_name(e).view()), e.attrib};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<Name> names;
  std::set<std::string> seen;
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t at = 0;
  while (at < size && names.size() < kMaxNames) {
    std::size_t end = at;
    while (end < size && text[end] != '/') ++end;
    if (end > at) {
      const uint8_t flags = static_cast<uint8_t>(text[at]);
      std::string host;
      for (std::size_t i = at + 1; i < end; ++i) {
        if (text[i] != '\0') host.push_back(text[i]);
      }
      // What a directory can list: a name of at most NAME_MAX bytes, once, not hidden.
      if (!host.empty() && host.size() <= kMaxHostNameBytes && host[0] != '.' && seen.insert(host).second) {
        const bool directory = (flags & 1) != 0;
        const bool runnable = !directory && (flags & 2) != 0 && host.find('.') == std::string::npos;
        names.push_back({host, directory, runnable});
      }
    }
    at = end + 1;
  }

  DirTable table;
  build(names, &table);
  if (table.entries.size() != names.size()) fail("a name left out", "", "");

  std::set<std::string> dos_names;
  const std::vector<uint32_t>& order = platform::dos::bytewise_order(table);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const NameEntry& e = table.entries[order[i]];
    const std::string host = table.host_name(e);
    const platform::dos::DosName name = table.dos_name(e);
    if (std::memchr(name.bytes, '\0', sizeof name.bytes) == nullptr)
      fail("an unterminated 8.3 name", host, "");
    // The name made a word at a time is the one made a byte at a time, to its last byte.
    char bytewise[13];
    table.write_dos_name_bytewise(e, bytewise);
    if (std::memcmp(bytewise, name.bytes, sizeof bytewise) != 0)
      fail("a name made by words differs", host, std::string_view(bytewise));
    std::string dos(name.bytes);
    const std::size_t dot = dos.find('.');
    if (table.entries[order[i]].dos_class !=
        platform::dos::dos_class_of_extension(dot == std::string::npos ? "" : dos.substr(dot + 1)))
      fail("an 8.3 name in another extension's class", host, dos);
    if (!valid_8_3(dos)) fail("an invalid 8.3 name", host, dos);
    if (!dos_names.insert(dos).second) fail("an 8.3 name shown twice", host, dos);
    if (i > 0 && !(table.host_name(table.entries[order[i - 1]]) < host))
      fail("entries out of bytewise order", host, dos);
    if (platform::dos::find_host_name(table, host) != &e) fail("find_host_name misses", host, dos);
    std::string lower(dos);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Lower-casing can touch a trail byte; the look-up must still find the entry by its own name.
    if (platform::dos::find_dos_name(table, dos) != &e) fail("find_dos_name misses", host, dos);
    if (ascii(dos) && platform::dos::find_dos_name(table, lower) != &e)
      fail("find_dos_name misses the name in small letters", host, dos);
  }
  std::vector<uint32_t> directories;
  for (uint32_t i : order) {
    if (table.entries[i].attrib & 0x10) directories.push_back(i);
  }
  if (directories != table.directories)
    fail("the subdirectories not those of the table, in its order", "", "");
  // A name that already is an 8.3 name keeps it, unless an earlier name holds it.
  const auto shown = shown_names(table);
  for (const Name& n : names) {
    if (!ascii(n.host)) continue;
    std::string own = upper_ascii(n.host) + (n.executable_without_extension ? ".EXE" : "");
    if (!valid_8_3(own)) continue;
    const std::string& got = shown.at(n.host).first;
    if (got == own) continue;
    bool taken_earlier = false;
    for (const auto& [host, value] : shown) {
      if (value.first == own && host < n.host) taken_earlier = true;
    }
    if (!taken_earlier) fail("an 8.3 name not kept", n.host, got);
  }
  // Named again with the aliases it gave remembered, every name keeps its own.
  platform::dos::RememberedAliases remembered;
  platform::dos::remember_aliases(table, &remembered);
  DirTable with_memory;
  build(names, &with_memory, &remembered);
  if (shown_names(with_memory) != shown_names(table)) fail("a remembered alias not given back", "", "");
  // The same names in any listing order.
  std::vector<Name> reversed(names.rbegin(), names.rend());
  DirTable again;
  build(reversed, &again);
  if (shown_names(again) != shown) fail("another listing order gives other names", "", "");
  if (names.size() > 2) {
    std::vector<Name> rotated(names);
    std::rotate(rotated.begin(), rotated.begin() + names.size() / 2, rotated.end());
    DirTable third;
    build(rotated, &third);
    if (shown_names(third) != shown) fail("another listing order gives other names", "", "");
  }
  return 0;
}
