// ScriptConverter: OpenCC's conversion over GBK text. Dense per-direction character tables
// over every GBK double-byte code, built at compile time from the generated pairs, and the
// phrase and variant dictionaries generated alongside them (script_tables.inc); each standard
// is a chain of stages over those, as in OpenCC's configuration of the same name.
#include "commands/script_converter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "commands/script_dictionary.h"
#include "common/text.h"

namespace commands {
namespace {

// The generated dictionaries hold their records in string literals longer than the 65,536
// bytes ISO C++ requires compilers to accept; GCC and clang accept them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
#include "commands/script_tables.inc"
#pragma GCC diagnostic pop

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kTrailsPerLead = 190;  // 0x40..0x7E and 0x80..0xFE
constexpr std::size_t kCodeCount = (kLastLead - kFirstLead + 1) * kTrailsPerLead;  // 23940

constexpr bool IsTableLead(unsigned byte) { return byte >= kFirstLead && byte <= kLastLead; }
constexpr bool IsTableTrail(unsigned byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// The slot of a code whose lead and trail bytes are both in the table's ranges.
constexpr std::size_t CodeIndex(unsigned lead, unsigned trail) {
  const unsigned column = trail < 0x7F ? trail - 0x40 : trail - 0x41;
  return (lead - kFirstLead) * kTrailsPerLead + column;
}

using DenseTable = std::array<std::uint16_t, kCodeCount>;

// Every code maps to itself except the (code, replacement) pairs listed.
constexpr DenseTable BuildTable(std::span<const std::uint16_t> pairs) {
  DenseTable table{};
  for (std::size_t i = 0; i < kCodeCount; ++i) {
    const unsigned lead = kFirstLead + static_cast<unsigned>(i / kTrailsPerLead);
    const unsigned column = static_cast<unsigned>(i % kTrailsPerLead);
    const unsigned trail = column < 0x3F ? 0x40 + column : 0x41 + column;
    table[i] = static_cast<std::uint16_t>(lead << 8 | trail);
  }
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    table[CodeIndex(pairs[i] >> 8, pairs[i] & 0xFFu)] = pairs[i + 1];
  }
  return table;
}

constexpr DenseTable kToTraditional = BuildTable(kSimplifiedToTraditionalPairs);
constexpr DenseTable kToSimplified = BuildTable(kTraditionalToSimplifiedPairs);

// One pass over a segment: at each character, the longest phrase of the first dictionary that
// has one there (so the order of `dictionaries` matters, as in an OpenCC dictionary group),
// else the character through `characters`, or unchanged when there is no table.
struct ConversionStage {
  std::span<const PhraseDictionary* const> dictionaries;
  const DenseTable* characters;
};

// A standard: the text is cut into segments, each a longest match of `segmentation` or a run
// of characters none of its phrases starts at, and every segment goes through the stages in
// turn. A later stage's phrase therefore never spans two segments, as in OpenCC.
struct ConversionChain {
  const PhraseDictionary* segmentation;
  std::span<const ConversionStage> stages;
};

constexpr const PhraseDictionary* kSimplifiedPhrases[] = {&kSTPhrases};
constexpr const PhraseDictionary* kTraditionalPhrases[] = {&kTSPhrases};
constexpr const PhraseDictionary* kTaiwanVariants[] = {&kTWVariants};
constexpr const PhraseDictionary* kTaiwanWords[] = {&kTWPhrases};
constexpr const PhraseDictionary* kHongKongVariants[] = {&kHKVariants};
constexpr const PhraseDictionary* kFromTaiwanVariants[] = {&kTWVariantsRevPhrases, &kTWVariantsRev};
constexpr const PhraseDictionary* kFromTaiwanWords[] = {&kTWPhrasesRev, &kTWVariantsRevPhrases,
                                                        &kTWVariantsRev};
constexpr const PhraseDictionary* kFromHongKongVariants[] = {&kHKVariantsRevPhrases,
                                                             &kHKVariantsRev};

constexpr ConversionStage kToTraditionalStage = {kSimplifiedPhrases, &kToTraditional};
constexpr ConversionStage kToSimplifiedStage = {kTraditionalPhrases, &kToSimplified};

constexpr ConversionStage kS2tStages[] = {kToTraditionalStage};
constexpr ConversionStage kS2twStages[] = {kToTraditionalStage, {kTaiwanVariants, nullptr}};
constexpr ConversionStage kS2twpStages[] = {
    kToTraditionalStage, {kTaiwanWords, nullptr}, {kTaiwanVariants, nullptr}};
constexpr ConversionStage kS2hkStages[] = {kToTraditionalStage, {kHongKongVariants, nullptr}};
constexpr ConversionStage kT2sStages[] = {kToSimplifiedStage};
constexpr ConversionStage kTw2sStages[] = {{kFromTaiwanVariants, nullptr}, kToSimplifiedStage};
constexpr ConversionStage kTw2spStages[] = {{kFromTaiwanWords, nullptr}, kToSimplifiedStage};
constexpr ConversionStage kHk2sStages[] = {{kFromHongKongVariants, nullptr}, kToSimplifiedStage};

const ConversionChain& ChainFor(ScriptDirection direction, ScriptStandard standard) {
  static constexpr ConversionChain kToTraditionalChains[] = {{&kSTPhrases, kS2tStages},
                                                             {&kSTPhrases, kS2twStages},
                                                             {&kSTPhrases, kS2twpStages},
                                                             {&kSTPhrases, kS2hkStages}};
  static constexpr ConversionChain kToSimplifiedChains[] = {{&kTSPhrases, kT2sStages},
                                                            {&kTSPhrases, kTw2sStages},
                                                            {&kTSPhrases, kTw2spStages},
                                                            {&kTSPhrases, kHk2sStages}};
  const auto index = static_cast<std::size_t>(standard);
  return direction == ScriptDirection::kSimplifiedToTraditional ? kToTraditionalChains[index]
                                                                : kToSimplifiedChains[index];
}

const DenseTable* DefaultTable(PhraseDefault default_value) {
  switch (default_value) {
    case PhraseDefault::kToTraditional:
      return &kToTraditional;
    case PhraseDefault::kToSimplified:
      return &kToSimplified;
    case PhraseDefault::kUnchanged:
      break;
  }
  return nullptr;
}

// The size of the GBK character at `at`, or 0 for bytes that are no character: a lead byte
// at the end (1 byte), 0x80 or 0xFF with the byte after it, or a lead byte with a byte after
// it that is no trail byte (2 bytes each; see NonCharacterSize).
std::size_t CharacterSize(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  if (at + 1 == text.size()) return 0;
  return IsTableLead(lead) && IsTableTrail(static_cast<unsigned char>(text[at + 1])) ? 2 : 0;
}

std::size_t NonCharacterSize(std::string_view text, std::size_t at) {
  return at + 1 == text.size() ? 1 : 2;
}

// Appends `text`, whole GBK characters, through `table` (none: unchanged).
void AppendCharacters(std::string_view text, const DenseTable* table, std::string& out) {
  if (table == nullptr) {
    out.append(text);
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.push_back(text[at++]);
      continue;
    }
    const std::uint16_t code = (*table)[CodeIndex(lead, static_cast<unsigned char>(text[at + 1]))];
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFFu));
    at += 2;
  }
}

// Appends what `dictionary` makes of the `match` at the start of `text`.
void AppendPhrase(const PhraseDictionary& dictionary, const PhraseMatch& match,
                  std::string_view text, std::string& out) {
  if (match.value.empty()) {
    AppendCharacters(text.substr(0, match.size), DefaultTable(dictionary.default_value), out);
  } else {
    out.append(match.value);
  }
}

// Appends `text`, whole GBK characters, as `stage` converts it, leaving out its first
// `skipped` dictionaries (which the caller knows have no phrase anywhere in `text`).
void ApplyStage(const ConversionStage& stage, std::string_view text, std::string& out,
                std::size_t skipped = 0) {
  const auto dictionaries = stage.dictionaries.subspan(skipped);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    std::size_t size = 0;
    for (const PhraseDictionary* dictionary : dictionaries) {
      if (const std::optional<PhraseMatch> match = LongestPhrase(*dictionary, rest)) {
        AppendPhrase(*dictionary, *match, rest, out);
        size = match->size;
        break;
      }
    }
    if (size == 0) {
      size = common::NextCharacter(text, at) - at;
      AppendCharacters(rest.substr(0, size), stage.characters, out);
    }
    at += size;
  }
}

// Appends one segment as the chain's stages convert it: the first stage knows the segment
// is either one phrase of the segmentation dictionary (`match`, whole segment) or a run that
// no phrase of it starts in, and when that dictionary is also the stage's first it uses this
// instead of searching again.
void ConvertSegment(const ConversionChain& chain, std::string_view segment,
                    const std::optional<PhraseMatch>& match, std::string& out) {
  if (segment.empty()) return;
  const ConversionStage& first = chain.stages.front();
  const bool known = first.dictionaries.front() == chain.segmentation;
  std::string current;
  std::string* target = chain.stages.size() == 1 ? &out : &current;
  if (known && match) {
    AppendPhrase(*chain.segmentation, *match, segment, *target);
  } else {
    ApplyStage(first, segment, *target, known ? 1 : 0);
  }
  if (chain.stages.size() == 1) return;
  std::string next;
  for (std::size_t i = 1; i + 1 < chain.stages.size(); ++i) {
    next.clear();
    ApplyStage(chain.stages[i], current, next);
    std::swap(current, next);
  }
  ApplyStage(chain.stages.back(), current, out);
}

// Appends `run`, whole GBK characters, converted segment by segment.
void ConvertRun(const ConversionChain& chain, std::string_view run, std::string& out) {
  std::size_t unmatched = 0;  // where the characters no segmentation phrase covers begin
  std::size_t at = 0;
  while (at < run.size()) {
    const std::optional<PhraseMatch> match = LongestPhrase(*chain.segmentation, run.substr(at));
    if (match) {
      ConvertSegment(chain, run.substr(unmatched, at - unmatched), std::nullopt, out);
      ConvertSegment(chain, run.substr(at, match->size), match, out);
      at += match->size;
      unmatched = at;
    } else {
      at = common::NextCharacter(run, at);
    }
  }
  ConvertSegment(chain, run.substr(unmatched), std::nullopt, out);
}

}  // namespace

std::string ConvertScript(std::string_view text, ScriptDirection direction,
                          ScriptStandard standard) {
  const ConversionChain& chain = ChainFor(direction, standard);
  std::string converted;
  converted.reserve(text.size());
  // Runs of GBK characters are converted; the bytes between them are copied and end any
  // phrase. The end of `text` stands for the terminating zero: nothing beyond it is read.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size()) {
      const std::size_t size = CharacterSize(text, end);
      if (size == 0) break;
      end += size;
    }
    ConvertRun(chain, text.substr(at, end - at), converted);
    if (end < text.size()) {
      const std::size_t size = NonCharacterSize(text, end);
      converted.append(text.substr(end, size));
      end += size;
    }
    at = end;
  }
  return converted;
}

std::span<const NamedPhraseDictionary> ScriptPhraseDictionaries() {
  static constexpr NamedPhraseDictionary kDictionaries[] = {
      {"STPhrases", &kSTPhrases},
      {"TSPhrases", &kTSPhrases},
      {"TWPhrases", &kTWPhrases},
      {"TWPhrasesRev", &kTWPhrasesRev},
      {"TWVariants", &kTWVariants},
      {"TWVariantsRev", &kTWVariantsRev},
      {"TWVariantsRevPhrases", &kTWVariantsRevPhrases},
      {"HKVariants", &kHKVariants},
      {"HKVariantsRev", &kHKVariantsRev},
      {"HKVariantsRevPhrases", &kHKVariantsRevPhrases},
  };
  return kDictionaries;
}

}  // namespace commands
