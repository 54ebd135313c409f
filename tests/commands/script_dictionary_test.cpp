// The generated phrase dictionaries and their longest-prefix lookup: every phrase is found as
// itself, and texts that start with no key find nothing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/script_dictionary.h"

namespace {

using commands::LongestPhrase;
using commands::NamedPhraseDictionary;

// A key followed by more text is still found as that key, with that value: no longer key
// starts the same way, since a byte pair outside GBK is in no key.
TEST(ScriptDictionaryTest, EveryPhraseIsFoundAsItself) {
  for (const NamedPhraseDictionary& named : commands::ScriptPhraseDictionaries()) {
    int phrases = 0;
    int failures = 0;
    commands::ForEachPhrase(*named.dictionary, [&](std::string_view key, std::string_view value) {
      ++phrases;
      for (const std::string& text : {std::string(key), std::string(key) + "\x81\x30"}) {
        const auto match = LongestPhrase(*named.dictionary, text);
        if (!match || match->size != key.size() || match->value != value) {
          if (++failures <= 10) ADD_FAILURE() << named.name << ": " << key;
        }
      }
    });
    EXPECT_GT(phrases, 0) << named.name;
    EXPECT_EQ(failures, 0) << named.name;
  }
}

TEST(ScriptDictionaryTest, FindsTheLongestKey) {
  const auto* phrases = commands::ScriptPhraseDictionaries().data();
  ASSERT_EQ(phrases->name, "STPhrases");
  struct Case {
    std::string_view text;
    std::size_t size;  // 0: no phrase
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0},
      {"\x80", 0},
      {"\xC1", 0},  // a lone lead byte
      {"\xFF\xFF", 0},
      {"头", 0},  // a first character alone is no key
      {"头发", 4},
      {"头发很长", 4},
      {"理发店里", 6},      // 理发店 rather than 理发
      {"头\x81\x30发", 0},  // a pair outside GBK ends any key
  };
  for (const Case& c : cases) {
    const auto match = LongestPhrase(*phrases->dictionary, c.text);
    EXPECT_EQ(match ? match->size : 0, c.size) << c.text;
  }
}

}  // namespace
