// Zip archives: what the writer makes reads back, DEFLATE streams of each block type decode (the
// compressed ones were made by zlib), and hostile archives are refused with the fault named,
// before their sizes cost anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/archive/inflate.h"
#include "host/archive/zip.h"

namespace robothost::archive {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// The text zlib compressed into kDynamic: forty records, 总经验 in GBK.
std::string DynamicText() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "[" + std::to_string(10000 + i) + "]\r\n\xd7\xdc\xbe\xad\xd1\xe9=" + std::to_string(i) +
            "0\r\n";
  }
  return text;
}

constexpr std::string_view kDynamic =
    "4dd2b16d42511044d11c895edecc00ff13b812e41269c13d3822a101bac048bedad9f0467bdedb9bd6df7c1f0f8fe7"
    "cf"
    "fdf7f5b5d6f170fb344d13cdd34ccbb4d04ed34eb4f3b433ed32ed42dba66db47dda4ebb4ebbfe37adde99d810242a"
    "89"
    "a0a828c2a2b2088c0a23342a8de0a838c2a3f208900a24445efde2c4121991fb6f10b94446e41219914b64442e9111"
    "b9"
    "4446e41219914b6444597d2fc41205514a1444e97343941205514a1444295110a54441941205514a948fe80d";

TEST(InflateTest, DecodesEveryBlockTypeAndStopsAtTheLimit) {
  struct Case {
    const char* name;
    std::string stream;
    std::string text;
  };
  const Case cases[] = {
      {"stored", FromHex("010300fcff616263"), "abc"},
      {"fixed codes", FromHex("8b36343030308ce5e58ac6600000"), "[10001]\r\n[10001]\r\n[10001]\r\n"},
      {"dynamic codes", FromHex(kDynamic), DynamicText()},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Inflate(c.stream, c.text.size(), out), InflateResult::kOk) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
    EXPECT_EQ(Inflate(c.stream, c.text.size() - 1, out), InflateResult::kTooLarge) << c.name;
    EXPECT_LE(out.size(), c.text.size() - 1) << c.name;
    // Every cut of the stream is refused, never read past its end.
    for (std::size_t cut = 0; cut < c.stream.size(); ++cut) {
      EXPECT_EQ(Inflate(std::string_view(c.stream).substr(0, cut), 1 << 20, out),
                InflateResult::kCorrupt)
          << c.name << " cut at " << cut;
    }
  }
}

TEST(InflateTest, RefusesMalformedStreams) {
  const std::pair<const char*, std::string> cases[] = {
      {"block type 3", FromHex("07")},
      {"stored length without its complement", FromHex("0103000000616263")},
      {"a copy from before the start", FromHex("030200")},  // fixed codes: length 3, distance 1
  };
  for (const auto& [name, stream] : cases) {
    std::string out;
    EXPECT_EQ(Inflate(stream, 1 << 20, out), InflateResult::kCorrupt) << name;
  }
}

TEST(ZipTest, WhatTheWriterMakesReadsBack) {
  const std::vector<ZipEntry> entries = {{"宠物系统.ini", "[等级设置]\r\n等级1=x\r\n"},
                                         {"empty.ini", ""},
                                         {"b", std::string(70000, 'b')}};
  const std::string zip = WriteZip(entries, ZipTime{2026, 1, 3, 14, 5, 9});
  const ZipContents read = ReadZip(zip, ZipLimits{});
  ASSERT_EQ(read.problem, ZipProblem::kNone);
  ASSERT_EQ(read.files.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read.files[i].name, entries[i].name);
    EXPECT_TRUE(read.files[i].utf8);
    EXPECT_EQ(read.files[i].content, entries[i].content);
  }
  EXPECT_EQ(ReadZip(WriteZip({}, ZipTime{}), ZipLimits{}).problem, ZipProblem::kNone);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
}

// A hand-made archive: one entry per {name, method, stored bytes, declared size, CRC}, with
// the fields a test changes afterwards at known offsets.
struct Raw {
  std::string name;
  std::uint16_t method = 0;
  std::string data;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t flags = 0;
  std::uint16_t made_by = 20;
  std::uint32_t external = 0;
};

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Build(const std::vector<Raw>& raws, int shared_offset_of = -1) {
  std::string out;
  std::string directory;
  std::vector<std::uint32_t> offsets;
  for (const Raw& raw : raws) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, raw.flags);
    Put16(out, raw.method);
    Put32(out, 0);
    Put32(out, raw.crc);
    Put32(out, static_cast<std::uint32_t>(raw.data.size()));
    Put32(out, raw.size);
    Put16(out, static_cast<std::uint32_t>(raw.name.size()));
    Put16(out, 0);
    out += raw.name + raw.data;
  }
  for (std::size_t i = 0; i < raws.size(); ++i) {
    const Raw& raw = raws[i];
    Put32(directory, 0x02014b50);
    Put16(directory, raw.made_by);
    Put16(directory, 20);
    Put16(directory, raw.flags);
    Put16(directory, raw.method);
    Put32(directory, 0);
    Put32(directory, raw.crc);
    Put32(directory, static_cast<std::uint32_t>(raw.data.size()));
    Put32(directory, raw.size);
    Put16(directory, static_cast<std::uint32_t>(raw.name.size()));
    Put32(directory, 0);  // extra and comment lengths
    Put32(directory, 0);  // disk and internal attributes
    Put32(directory, raw.external);
    Put32(directory, static_cast<int>(i) == shared_offset_of ? offsets[0] : offsets[i]);
    directory += raw.name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<std::uint32_t>(raws.size()));
  Put16(out, static_cast<std::uint32_t>(raws.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

Raw Stored(std::string name, std::string data) {
  Raw raw;
  raw.name = std::move(name);
  raw.size = static_cast<std::uint32_t>(data.size());
  raw.crc = Crc32(data);
  raw.data = std::move(data);
  return raw;
}

TEST(ZipTest, HostileArchivesAreRefusedWithTheirFault) {
  const std::string text = DynamicText();
  Raw deflated;
  deflated.name = "d.ini";
  deflated.method = 8;
  deflated.data = FromHex(kDynamic);
  deflated.size = static_cast<std::uint32_t>(text.size());
  deflated.crc = Crc32(text);
  ASSERT_EQ(ReadZip(Build({deflated}), ZipLimits{}).problem, ZipProblem::kNone);
  EXPECT_EQ(ReadZip(Build({deflated}), ZipLimits{}).files.at(0).content, text);

  Raw link = Stored("l.ini", "/etc/passwd");
  link.made_by = 3 << 8;
  link.external = 0120777u << 16;
  Raw directory = Stored("dir/", "");
  Raw encrypted = Stored("e.ini", "x");
  encrypted.flags = 1;
  Raw bzip2 = Stored("b.ini", "x");
  bzip2.method = 12;
  Raw bad_crc = Stored("c.ini", "x");
  bad_crc.crc ^= 1;
  Raw claims_more = deflated;  // the stream decodes to fewer bytes than declared
  claims_more.size += 10;
  Raw claims_less = deflated;  // ... or to more: decoding stops at the declared size
  claims_less.size -= 10;
  Raw bomb = deflated;  // 4 GiB declared, a few bytes given
  bomb.size = 0xF0000000u;
  Raw ratio_bomb = deflated;
  ratio_bomb.size = 2u << 20;
  std::vector<Raw> many(17, Stored("m.ini", "x"));
  ZipLimits small;
  small.max_entry_bytes = 100;

  const struct {
    const char* name;
    std::string zip;
    ZipLimits limits;
    ZipProblem problem;
    std::string entry;
  } cases[] = {
      {"not a zip", "hello", {}, ZipProblem::kNotZip, ""},
      {"a symbolic link", Build({link}), {}, ZipProblem::kLink, "l.ini"},
      {"a directory", Build({directory}), {}, ZipProblem::kDirectory, "dir/"},
      {"encrypted", Build({encrypted}), {}, ZipProblem::kEncrypted, "e.ini"},
      {"bzip2", Build({bzip2}), {}, ZipProblem::kMethod, "b.ini"},
      {"a wrong CRC", Build({bad_crc}), {}, ZipProblem::kChecksum, "c.ini"},
      {"fewer bytes than declared", Build({claims_more}), {}, ZipProblem::kSizeMismatch, "d.ini"},
      {"more bytes than declared", Build({claims_less}), {}, ZipProblem::kSizeMismatch, "d.ini"},
      {"4 GiB declared", Build({bomb}), {}, ZipProblem::kTooLarge, "d.ini"},
      {"compressed 10,000 times", Build({ratio_bomb}), {}, ZipProblem::kBomb, "d.ini"},
      {"over the entry limit", Build({deflated}), small, ZipProblem::kTooLarge, "d.ini"},
      {"17 entries", Build(many), {}, ZipProblem::kTooManyEntries, ""},
      // Overlapping entries multiply a small archive's bytes; the second names its local
      // header as the first does, as it must to be read at all.
      {"two entries on the same bytes",
       Build({Stored("a", "x"), Stored("a", "x")}, 1),
       {},
       ZipProblem::kOverlap,
       "a"},
      {"a cut archive", Build({deflated}).substr(10), {}, ZipProblem::kDamaged, ""},
  };
  for (const auto& c : cases) {
    const ZipContents read = ReadZip(c.zip, c.limits);
    EXPECT_EQ(read.problem, c.problem) << c.name;
    EXPECT_EQ(read.entry, c.entry) << c.name;
    EXPECT_TRUE(read.files.empty()) << c.name;
  }
}

// Thousands of entries are refused from the end record's count, before the directory is read,
// and a directory that holds more entries than the count is damaged.
TEST(ZipTest, TheEntryCountIsCheckedFirstAndMustMatchTheDirectory) {
  std::vector<Raw> thousands(5000, Stored("x", ""));
  EXPECT_EQ(ReadZip(Build(thousands), ZipLimits{}).problem, ZipProblem::kTooManyEntries);
  std::string two = Build({Stored("a", "1"), Stored("b", "2")});
  two[two.size() - 12] = 1;  // "1 entry" on this disk and in all
  two[two.size() - 14] = 1;
  EXPECT_EQ(ReadZip(two, ZipLimits{}).problem, ZipProblem::kDamaged);
}

}  // namespace
}  // namespace robothost::archive
