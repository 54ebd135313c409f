// The store's functions under the front (profile_store.h): the same reads and writes, with the
// names as given and the platform's C conventions, over our one store or, in a test or a
// benchmark, what profile_test_helper.h put in its place. Only the front and the tests and
// benchmarks that compare stores call them.
#pragma once

#include <cstddef>
#include <string>

#include "store/profile_section.h"

namespace store {

// The read buffer holds this many bytes including the terminating zero, so a longer value
// is cut to kProfileValueCapacity - 1 bytes (kLongestProfileValue).
inline constexpr std::size_t kProfileValueCapacity = 10240;

// Same as ReadProfileValue, but without the blank-name rule. Reads `key` in `section` of the
// file at `path`. Yields the stored value (cut to 10,239 bytes), or `default_value` when the
// file, the section or the key does not exist. A key stored with an empty value yields the
// empty text. Names are never empty here: callers apply the blank-name rule first.
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& default_value);

// Same as WriteProfileValue, but it says what happened. Stores `value` under `key` in `section`
// of the file at `path`, creating the key, the section and the file as needed but never a
// directory. Outside a unit of work the file is replaced at once and the result says whether
// the value is stored durably; within one (see BeginProfileUnit) the result only says whether
// the write is well formed. The module's callers do not look at it.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// Begins a unit of work: the writes to one file until the matching EndProfileUnit become
// durable together, by one replacement of the file, when the same file is next read or when the
// unit ends, whichever comes first. A read therefore sees the unit's earlier writes if they are
// durable, and the file without them if they could not be made so. Units nest; only the
// outermost one's end commits. ProfileUnitOfWork is the front's form.
void BeginProfileUnit();

// Ends the unit of work begun last. Returns whether every write committed at the end is
// durable (true when the unit is not the outermost one).
bool EndProfileUnit();

// Same as ForEachProfileSection, but without the blank-name rule. Our store only: the
// platform's functions cannot list sections.
bool ForEachStoredSection(const std::string& path, const SectionVisitor& visit);

}  // namespace store
