// The profile (INI) file facility: a durable reader and writer of our own for the Windows INI
// form, the same on every platform (store/), which the platform's own profile
// functions can stand in for in tests and benchmarks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace store {

// The read buffer holds this many bytes including the terminating zero, so a longer value
// is cut to kProfileValueCapacity - 1 bytes.
inline constexpr std::size_t kProfileValueCapacity = 10240;

// Reads `key` in `section` of the file at `path`. Yields the stored value (cut to 10,239
// bytes), or `default_value` when the file, the section or the key does not exist. A key
// stored with an empty value yields the empty text. Names are never empty here: callers
// apply the blank-name rule first.
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& default_value);

// Stores `value` under `key` in `section` of the file at `path`, creating the key, the
// section and the file as needed but never a directory. Outside a unit of work the file is
// replaced at once and the result says whether the value is stored durably; within one (see
// BeginProfileUnit) the result only says whether the write is well formed. The module's callers
// do not look at it.
bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value);

// Begins a unit of work: the writes to one file until the matching EndProfileUnit become
// durable together, by one replacement of the file, when the same file is next read or when the
// unit ends, whichever comes first. A read therefore sees the unit's earlier writes if they are
// durable, and the file without them if they could not be made so. Units nest; only the
// outermost one's end commits.
void BeginProfileUnit();

// Calls `visit(name, text, body_begin, body_end)` for every section of the file at `path` that
// a read can reach (the first of each name, in file order): its trimmed name, the file's text
// and where the section's lines lie in it, all valid during the call. False when the file does
// not exist or cannot be read. Our store only: the platform's functions cannot list sections.
bool ForEachProfileSectionText(
    const std::string& path,
    const std::function<void(std::string_view, std::string_view, std::size_t, std::size_t)>& visit);

// Ends the unit of work begun last. Returns whether every write committed at the end is
// durable (true when the unit is not the outermost one).
bool EndProfileUnit();

// Functions that take the place of our store for a test or a benchmark: the platform's own
// profile functions on Windows, to compare with. Units of work do not apply to them.
struct ProfileFunctions {
  std::string (*read)(const std::string& path, const std::string& section,
                      const std::string& key, const std::string& default_value);
  bool (*write)(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value);
};

// Routes ReadProfileString and WriteProfileString to `functions`; null routes them back to our
// store.
void SetProfileFunctionsForTesting(const ProfileFunctions* functions);

// Makes our store forget every file it holds in memory, so that the next use reads from disk.
void ForgetCachedProfilesForTesting();

}  // namespace store
