// PhraseDictionary lookup: a binary search of the first characters, then of each group of
// the text's first character, longest keys first.
#include "commands/script_dictionary.h"

#include <algorithm>

#include "common/text.h"

namespace commands {
namespace {

// -1, 0 or 1 as the `size` bytes at `a` sort before, equal or after those at `b`, comparing
// unsigned bytes as the generator sorted the records. Keys are a few bytes long and most
// differ in their first byte, where a loop beats a call of memcmp.
int CompareBytes(const char* a, const char* b, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

std::optional<PhraseMatch> LongestPhrase(const PhraseDictionary& dictionary,
                                         std::string_view text) {
  if (text.empty() || dictionary.firsts.empty()) return std::nullopt;
  // A lone lead byte at the end, 0x80 or 0xFF, or a pair whose second byte is no GBK trail
  // byte gives a code no key starts with.
  const std::size_t first_size = common::NextCharacter(text, 0);
  const auto lead = static_cast<unsigned char>(text[0]);
  const unsigned code = first_size == 1 ? lead : (lead << 8 | static_cast<unsigned char>(text[1]));
  const auto firsts = dictionary.firsts.first(dictionary.firsts.size() - 1);
  const auto first = std::lower_bound(
      firsts.begin(), firsts.end(), code,
      [](const PhraseFirst& entry, unsigned sought) { return entry.code < sought; });
  if (first == firsts.end() || first->code != code) return std::nullopt;

  const std::string_view rest = text.substr(first_size);
  for (std::size_t g = first->groups; g < (first + 1)->groups; ++g) {
    const PhraseGroup& group = dictionary.groups[g];
    if (group.tail_size > rest.size()) continue;
    const std::string_view tail = rest.substr(0, group.tail_size);
    const std::size_t record_size = std::size_t{group.tail_size} + group.value_size;
    std::size_t low = 0;
    std::size_t high = group.count;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      const char* record = dictionary.text.data() + group.records + middle * record_size;
      const int order = CompareBytes(record, tail.data(), group.tail_size);
      if (order == 0) {
        return PhraseMatch{first_size + group.tail_size,
                           std::string_view(record + group.tail_size, group.value_size)};
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }
  return std::nullopt;
}

}  // namespace commands
