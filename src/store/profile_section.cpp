// A section's values, found in the file's text the way reads find them.
#include "store/profile_section.h"

#include "store/format.h"
#include "store/profile_store.h"

namespace store {

std::optional<std::string_view> ProfileSection::Value(std::string_view key) const {
  const std::optional<EntryLine> entry =
      FindEntry(text_, SectionSpan{0, body_begin_, body_end_}, key);
  if (!entry) return std::nullopt;
  return entry->parsed.value.substr(0, kLongestProfileValue);
}

}  // namespace store
