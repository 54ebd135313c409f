// Fuzzes the ScriptConverter on arbitrary bytes in every standard: the result is never longer
// than the text (and keeps its length, byte walk and all, where no phrase shortens a word);
// bytes that are not GBK characters come out as they went in and split the text into parts
// converted on their own; nothing past the end of the text is read. Every dictionary's
// lookup is checked at each character against a plain map of its phrases.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/script_converter.h"
#include "commands/script_dictionary.h"
#include "fuzz_support.h"

namespace {

bool TableLead(unsigned byte) { return byte >= 0x81 && byte <= 0xFE; }
bool TableTrail(unsigned byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// The size of the GBK character at `at`, or 0 for bytes that are not one.
std::size_t CharacterSize(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  if (at + 1 == text.size()) return 0;
  return TableLead(lead) && TableTrail(static_cast<unsigned char>(text[at + 1])) ? 2 : 0;
}

// Checks the walk where the length is kept: single bytes and pairs outside the tables stay,
// table pairs become table pairs, and the walk over the result meets the same boundaries.
void CheckWalk(std::string_view in, std::string_view out) {
  fuzz::Check(in.size() == out.size(), "the byte length is kept");
  std::size_t at = 0;
  while (at < in.size()) {
    const auto lead = static_cast<unsigned char>(in[at]);
    if (lead < 0x80 || at + 1 == in.size()) {
      fuzz::Check(in[at] == out[at], "a single byte is copied");
      ++at;
      continue;
    }
    const auto trail = static_cast<unsigned char>(in[at + 1]);
    if (TableLead(lead) && TableTrail(trail)) {
      fuzz::Check(TableLead(static_cast<unsigned char>(out[at])) &&
                      TableTrail(static_cast<unsigned char>(out[at + 1])),
                  "a converted character is a GBK double-byte code");
    } else {
      fuzz::Check(in.substr(at, 2) == out.substr(at, 2), "a pair outside the tables is copied");
    }
    at += 2;
  }
}

// The parts of `text` between the bytes that are not GBK characters, converted one by one,
// with those bytes between them: what converting the whole text must give.
std::string ConvertPartByPart(std::string_view text, commands::ScriptDirection direction,
                              commands::ScriptStandard standard) {
  std::string result;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t size = CharacterSize(text, at);
    if (size != 0) {
      at += size;
      continue;
    }
    result += commands::ConvertScript(text.substr(start, at - start), direction, standard);
    const std::size_t odd = at + 1 == text.size() ? 1 : 2;
    result += text.substr(at, odd);
    at += odd;
    start = at;
  }
  return result + commands::ConvertScript(text.substr(start), direction, standard);
}

// A dictionary's phrases in a plain map, with its longest key.
struct PlainDictionary {
  std::map<std::string, std::string, std::less<>> phrases;
  std::size_t longest = 0;
};

const std::vector<PlainDictionary>& PlainDictionaries() {
  static const std::vector<PlainDictionary> plain = [] {
    std::vector<PlainDictionary> dictionaries;
    for (const commands::NamedPhraseDictionary& named : commands::ScriptPhraseDictionaries()) {
      PlainDictionary dictionary;
      commands::ForEachPhrase(*named.dictionary, [&](std::string_view key, std::string_view value) {
        dictionary.phrases.emplace(key, value);
        if (key.size() > dictionary.longest) dictionary.longest = key.size();
      });
      dictionaries.push_back(std::move(dictionary));
    }
    return dictionaries;
  }();
  return plain;
}

// At every character of `text`, each dictionary's lookup finds the longest key of its map.
void CheckLookups(std::string_view text) {
  const auto named = commands::ScriptPhraseDictionaries();
  const auto& plain = PlainDictionaries();
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    for (std::size_t d = 0; d < named.size(); ++d) {
      std::size_t expected = 0;
      std::string_view value;
      for (std::size_t size = std::min(plain[d].longest, rest.size()); size > 0; --size) {
        const auto found = plain[d].phrases.find(rest.substr(0, size));
        if (found != plain[d].phrases.end()) {
          expected = size;
          value = found->second;
          break;
        }
      }
      const auto match = commands::LongestPhrase(*named[d].dictionary, rest);
      if ((match ? match->size : 0) != expected || (match && match->value != value)) {
        std::fprintf(stderr, "%.*s at %zu: found %zu bytes, the map %zu\n",
                     static_cast<int>(named[d].name.size()), named[d].name.data(), at,
                     match ? match->size : 0, expected);
        fuzz::Check(false, "the lookup finds the longest key");
      }
    }
    const std::size_t size = CharacterSize(text, at);
    at += size == 0 ? (at + 1 == text.size() ? 1 : 2) : size;
  }
}

}  // namespace

// Flags: bit 0 clear = simplified to traditional, set = the other way; bits 1 and 2 pick the
// standard (OpenCC's own, Taiwan, Taiwan with its words, Hong Kong).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Fields in(data, size);
  const auto direction = (in.flags() & 1) != 0
                             ? commands::ScriptDirection::kTraditionalToSimplified
                             : commands::ScriptDirection::kSimplifiedToTraditional;
  const auto standard = static_cast<commands::ScriptStandard>((in.flags() >> 1) & 3);
  const std::string_view text = in.Text();
  const std::string converted = commands::ConvertScript(text, direction, standard);
  fuzz::Check(converted.size() <= text.size(), "the result is never longer");
  if (standard != commands::ScriptStandard::kTaiwanPhrases) CheckWalk(text, converted);
  const std::string by_parts = ConvertPartByPart(text, direction, standard);
  if (converted != by_parts) {
    std::fprintf(stderr, "whole: \"%s\", part by part: \"%s\"\n",
                 fuzz::Printable(converted).c_str(), fuzz::Printable(by_parts).c_str());
    fuzz::Check(false, "bytes that are not characters are kept and split the text");
  }
  CheckLookups(text);
  return 0;
}
