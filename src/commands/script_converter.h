// ScriptConverter: GBK text between simplified and traditional Chinese, phrase by phrase.
#pragma once

#include <string>
#include <string_view>

namespace commands {

enum class ScriptDirection { kSimplifiedToTraditional, kTraditionalToSimplified };

// The traditional side's standard, as OpenCC's configurations name them.
enum class ScriptStandard {
  kOpenCC,         // OpenCC's own traditional characters (s2t, t2s)
  kTaiwan,         // Taiwan's character forms, e.g. 爲 as 為 (s2tw, tw2s)
  kTaiwanPhrases,  // Taiwan's forms and everyday words, e.g. 软件 as 軟體 (s2twp, tw2sp)
  kHongKong,       // Hong Kong's character forms (s2hk, hk2s)
};

// `text` in the other script, by OpenCC's method for `standard`: at each character the longest
// phrase of the phrase dictionary that starts there is converted as a whole (头发 -> 頭髮, not
// 頭發), every other character through the character table; the standard's regional variants
// and words follow. Bytes that are not GBK characters (a lone lead byte at the end, 0x80 or
// 0xFF with the byte after it, a lead byte with a byte after it that is no GBK trail byte) are
// copied as they are and no phrase spans them; nothing past the end is read. An empty text
// gives the empty text.
//
// The result is never longer than `text`. With kOpenCC, kTaiwan and kHongKong it has the byte
// length of `text`; kTaiwanPhrases replaces some words by shorter ones (演算法 -> 算法).
// Converting the result again may change it further: 乌干达 becomes 烏干達, which as a
// simplified text becomes 烏幹達, as with OpenCC itself.
std::string ConvertScript(std::string_view text, ScriptDirection direction,
                          ScriptStandard standard = ScriptStandard::kOpenCC);

}  // namespace commands
