// The profile (INI) store under the settings file: reads one value, lists the key names of a
// section, and sets one value, keeping every byte of the file that the change does not concern.
//
// The core works on the file's bytes alone (no disk, no state), so it is tested and fuzzed
// without a file system; ProfileWriteString at the end runs a write over FileServices, under the
// file's lock. Whoever reads the file hands its bytes to the core.
//
// How a file reads:
//  - Lines end in LF or CR LF; the last line may lack its end. A UTF-8 byte order mark before
//    the first line is skipped. Bytes are bytes: nothing is decoded, nothing re-encoded.
//  - Blanks are space, tab, CR, VT and FF; names and values are trimmed of them.
//  - A line whose first non-blank byte is ';' is a comment. '#' is not: a key may begin with it.
//  - "[name]" opens a section; the name runs to the line's last ']' (text after it is ignored).
//  - "name=value" is a key of the section above it: the name before the first '=', the value
//    after it. A value in a matching pair of double or single quotes ("..." or '...') reads
//    without them (only the outer pair goes). Lines without '=', lines with an empty name, and
//    keys above the first section are not keys.
//  - Section and key names match ignoring ASCII letter case (other bytes exactly).
//  - Of several sections of one name only the first counts, for reads, lists and writes; of
//    several keys of one name in it, the first counts for reads and writes.
//
// Reads, as the platform's profile functions give them through their fixed buffers (the two read
// limits below, each applied by one rule):
//  - A value reads as its first kProfileValueLimit (254) bytes at most (ValueAsRead); a missing
//    file, section or key reads as the empty text, as does a key whose value is empty.
//  - The key list names every key line of the section in file order, duplicates included, each
//    name as written. The platform hands the list out as names each followed by a 0 and cuts it
//    at kProfileKeyListLimit (32,765) characters, wherever the cut falls; the list here names
//    what that list holds: the names before the cut, and the last one cut short where the cut
//    falls inside it or just before its 0 (ProfileKeyList::last_name_cut). A 0 byte inside a name
//    ends a name there, as it does in the platform's list.
//
// A write sets one value and changes nothing else:
//  - The value is stored up to its first 0, CR or LF byte; an empty value gives "name=". A value
//    that would not read back as itself (blank at either end, or enclosed in a matching pair of
//    double or single quotes) is stored in double quotes, so 'x' is stored as "'x'".
//  - An existing key keeps its line, its place and its name as written; the line keeps everything
//    up to the blanks after its '=' and its line end, and only the value changes.
//  - A new key goes right after the section's last key line (after the section line when it has
//    no keys), so blank lines, comments and other lines that end the section stay below it.
//  - A new section goes at the end of the file, no blank line before it.
//  - New lines use the file's line end (that of its first line); a file without one gets CR LF.
//    Where the last line lacks its end, one is added before anything is appended.
//  - A name that could not be read back as itself is refused (ProfileNameProblem), and nothing
//    changes: an empty key name, a key name holding '=' or beginning with ';' or '[', and a
//    section or key name holding a 0, CR or LF byte. Names are trimmed before use.
//
// Every piece of work is one pass over the file, so huge files cost linear time. The parsing
// itself is profile_parser.h: the functions here read and edit what it hands out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.h"

namespace tumbo {

// ---- The platform's read limits, each the one place where a read is cut

// A value reads as its first kProfileValueLimit bytes; every read of a value goes through this.
inline constexpr std::size_t kProfileValueLimit = 254;
std::string_view ValueAsRead(std::string_view whole_value);

// The key list, as the platform's list of kProfileKeyListLimit characters (names and their 0s)
// holds it; ProfileKeyNames is the one place that fills and cuts it.
inline constexpr std::size_t kProfileKeyListLimit = 32765;
struct ProfileKeyList {
  std::vector<std::string> names;
  // Whether the last name lacks its end: the list reached its limit inside it or just before its
  // 0, so it may not be a name the file holds.
  bool last_name_cut = false;
};

// ---- The core, on the file's bytes

// The value of key in section, whole (before ValueAsRead); empty when there is none.
std::string ProfileWholeValue(std::string_view file, std::string_view section,
                              std::string_view key);

// The value of key in section as a read gives it (ValueAsRead); empty when there is none.
std::string ProfileReadValue(std::string_view file, std::string_view section, std::string_view key);

// Whether the file holds a section of that name (with or without keys).
bool ProfileHasSection(std::string_view file, std::string_view section);

// The key list of section.
ProfileKeyList ProfileKeyNames(std::string_view file, std::string_view section);

// Why key in section cannot be stored, as the end of a sentence ("the key name is empty"); empty
// when it can.
std::string ProfileNameProblem(std::string_view section, std::string_view key);

// The file's bytes after setting key in section to value. Unchanged when ProfileNameProblem
// refuses the names.
std::string ProfileSetValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);

// ---- Over the file services

// Sets one value in the file at path, which is created when missing (its folder must exist).
// The read, change and atomic replacement happen under the file's update lock. A write that
// changes no byte does not touch the disk. On failure (a refused name, a file that exists but
// cannot be read, a path that names a folder or anything else but a regular file, a replacement
// that failed) the file stays as it was and the error says why. Where no update lock can be
// had, the write goes on unguarded, as it would on a system without such locks.
// With only_where_empty, the value is written only where the key reads empty under the lock, so
// that a value another process stored after the caller's own read is kept.
Status ProfileWriteString(FileServices& files, std::string_view section, std::string_view key,
                          std::string_view value, const std::string& path,
                          bool only_where_empty = false);

}  // namespace tumbo
