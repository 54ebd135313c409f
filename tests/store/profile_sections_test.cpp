// Listing a profile file's sections: every section a read can reach, once, in file order, with
// the values reads would give; on real files, natively and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/profile_store.h"
#include "temp_dir.h"

namespace {

// Each reachable section as "name:value of key a|value of key b", a missing key as "-".
std::vector<std::string> Listed(const std::string& path, bool* found = nullptr) {
  std::vector<std::string> listed;
  const bool ok = store::ForEachProfileSection(path, [&](const store::ProfileSection& section) {
    std::string line(section.name());
    line += ':';
    for (const char* key : {"a", "b"}) {
      const auto value = section.Value(key);
      line += value ? std::string(*value) : "-";
      if (key[0] == 'a') line += '|';
    }
    listed.push_back(line);
  });
  if (found != nullptr) *found = ok;
  return listed;
}

TEST(ProfileSectionsTest, ListsWhatReadsReach) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> listed;
  };
  const std::string long_value(12'000, 'v');
  const Case cases[] = {
      {"empty file", "", {}},
      {"lines before the first header belong to no section", "a=0\r\n[1]\r\na=1\r\n", {"1:1|-"}},
      {"sections in file order, values as reads give them",
       "[20002]\r\na = 2 \r\nb=\"q\"\r\n[10001]\r\nb=x=y\r\n[30003]\r\n",
       {"20002:2|q", "10001:-|x=y", "30003:-|-"}},
      {"a later section of the same name is hidden, whatever the case of its letters",
       "[Q1]\r\na=first\r\n[q1]\r\na=second\r\nb=hidden\r\n[Q1]\r\n",
       {"Q1:first|-"}},
      {"the first key of a name wins, an empty value is a value", "[1]\r\na=\r\na=x\r\n", {"1:|-"}},
      {"blanks around the name are not part of it", "  [ 12345 ]  \r\na=1\r\n", {"12345:1|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::RunDirectoryFixture run;
    const std::string path = run.ProfilePath("宠物系统.ini");
    test_support::WriteFile(path, c.file);
    bool found = false;
    EXPECT_EQ(Listed(path, &found), c.listed);
    EXPECT_TRUE(found);
  }

  // A value is cut as a read cuts it.
  test_support::RunDirectoryFixture run;
  const std::string path = run.ProfilePath("宠物系统.ini");
  test_support::WriteFile(path, "[1]\r\na=" + long_value + "\r\n");
  const std::vector<std::string> listed = Listed(path);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].size(), std::string("1:").size() + 10'239 + std::string("|-").size());
}

TEST(ProfileSectionsTest, MissingFileOrPathListsNothing) {
  test_support::RunDirectoryFixture run;
  bool found = true;
  EXPECT_TRUE(Listed(run.ProfilePath("宠物系统.ini"), &found).empty());
  EXPECT_FALSE(found);
  EXPECT_TRUE(Listed("  ", &found).empty());
  EXPECT_FALSE(found);
}

// Another program's change is listed at once, and so are the writes of a unit of work, which
// are committed first as they would be for a read.
TEST(ProfileSectionsTest, SeesHandEditsAndTheUnitsOwnWrites) {
  test_support::RunDirectoryFixture run;
  const std::string path = run.ProfilePath("宠物系统.ini");
  test_support::WriteFile(path, "[1]\r\na=1\r\n");
  EXPECT_EQ(Listed(path), std::vector<std::string>{"1:1|-"});
  test_support::WriteFile(path, "[1]\r\na=edited by hand\r\n[2]\r\n");
  EXPECT_EQ(Listed(path), (std::vector<std::string>{"1:edited by hand|-", "2:-|-"}));
  {
    const store::ProfileUnitOfWork unit;
    store::WriteProfileValue(path, "3", "b", "new");
    EXPECT_EQ(Listed(path), (std::vector<std::string>{"1:edited by hand|-", "2:-|-", "3:-|new"}));
  }
  EXPECT_NE(test_support::ReadFile(path).find("[3]\r\nb=new"), std::string::npos);
}

}  // namespace
