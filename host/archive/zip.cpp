// Zip archives: the records of the format (APPNOTE.TXT), written for stored entries and read with
// every field checked against the archive's bounds and the caller's limits.
#include "host/archive/zip.h"

#include <algorithm>
#include <array>
#include <optional>

#include "host/archive/inflate.h"

namespace robothost::archive {
namespace {

// Signatures that open each record, compared with Get32 at the record's first byte; the bytes are
// little-endian, so the file holds these as "PK" followed by two small numbers.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// Fixed lengths of the local header, central header and end record, before their variable parts
// (name, extra field, comment).
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
// The end record's comment length is a 16-bit field, so the record starts within the last kEndSize
// + 0xFFFF bytes.
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// Bits 0 and 6 of the general-purpose flags; an entry with either set is refused as encrypted.
constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate, directories
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kNotInThisField = 0xFFFFFFFF;  // the value lives in a ZIP64 record

// Built once, on the first call. Entry n is the CRC of the byte n after eight shifts through the
// reflected polynomial.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> built{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      built[n] = c;
    }
    return built;
  }();
  return table;
}

// Little-endian, low byte first, and only the low 16 bits are kept: 0x0800 becomes the bytes 0x00,
// 0x08.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// There is no bounds check here; callers make sure that `at + 1` (for Get32, `at + 3`) lies inside
// `data`.
std::uint32_t Get16(std::string_view data, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

std::uint32_t Get32(std::string_view data, std::size_t at) {
  return Get16(data, at) | Get16(data, at + 2) << 16;
}

// One entry as the central directory describes it.
struct Central {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  // Offsets of the entry's compressed bytes. They are left at zero while the directory is read and
  // are set from the local header in the second pass.
  std::uint64_t data_begin = 0;
  std::uint64_t data_end = 0;
};

// A result that carries only the problem and, when given, the entry's name; `files` stays empty.
ZipContents Refused(ZipProblem problem, std::string entry = {}) {
  ZipContents contents;
  contents.problem = problem;
  contents.entry = std::move(entry);
  return contents;
}

// What an entry's attributes say it is, when they say it is not a plain file.
ZipProblem KindProblem(std::uint32_t made_by, std::uint32_t external, std::string_view name) {
  // The high byte of "version made by" names the system that made the entry. Only Unix and OS X
  // put a file mode in the external attributes.
  const std::uint32_t system = made_by >> 8;
  if (system == 3 || system == 19) {  // Unix, OS X: the file mode in the high half
    // The mode sits in the high 16 bits, and 0170000 masks its type bits. For example, external
    // 0xA1FF0000 gives mode 0120777, type 0120000, which is a link.
    const std::uint32_t type = (external >> 16) & 0170000;
    if (type == 0120000) return ZipProblem::kLink;
    if (type == 0040000) return ZipProblem::kDirectory;
  }
  // The MS-DOS directory attribute, or a trailing slash or backslash, marks a directory whatever
  // the maker's system.
  if ((external & 0x10) != 0 || (!name.empty() && (name.back() == '/' || name.back() == '\\'))) {
    return ZipProblem::kDirectory;
  }
  return ZipProblem::kNone;
}

// Finds the end-of-archive record: the last one whose comment runs exactly to the end.
std::optional<std::size_t> FindEnd(std::string_view data) {
  if (data.size() < kEndSize) return std::nullopt;
  // For a 100-byte archive, 78 is at most 0xFFFF, so the scan goes down to offset 0. A larger
  // archive stops 0xFFFF bytes below the last possible start.
  const std::size_t lowest =
      data.size() - kEndSize > kLongestComment ? data.size() - kEndSize - kLongestComment : 0;
  // The scan runs backwards from `size - kEndSize` down to `lowest`, both included. A candidate
  // counts only if its comment length equals the bytes after it; a record at 70 in a 100-byte
  // archive needs length 8.
  for (std::size_t at = data.size() - kEndSize + 1; at-- > lowest;) {
    if (Get32(data, at) == kEndOfDirectory && Get16(data, at + 20) == data.size() - at - kEndSize) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace

// The register is inverted before and after, so `Crc32(b, Crc32(a))` equals `Crc32(a + b)`, and an
// empty input gives back `crc` unchanged.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (const char byte : bytes) {
    crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

std::string WriteZip(const std::vector<ZipEntry>& entries, const ZipTime& time) {
  // Only the year is clamped; the other fields are packed as given. Seconds are halved, so
  // 13:45:31 packs to (13<<11)|(45<<5)|15 = 28079.
  const int year = std::clamp(time.year, 1980, 2107);
  const auto dos_time =
      static_cast<std::uint32_t>((time.hour << 11) | (time.minute << 5) | (time.second / 2));
  const auto dos_date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | (time.month << 5) | time.day);
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = Crc32(entry.content);
    // The offset is taken before this entry's local header is written. The 4 GiB bound stated for
    // WriteZip keeps these 32-bit casts exact.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const auto name_length = static_cast<std::uint32_t>(entry.name.size());
    Put32(out, kLocalHeader);
    Put16(out, kVersion);
    Put16(out, kUtf8Flag);
    Put16(out, kStored);
    Put16(out, dos_time);
    Put16(out, dos_date);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, name_length);
    Put16(out, 0);  // no extra field
    out += entry.name;
    out += entry.content;

    // The central directory is built alongside the data and appended only once every entry's data
    // is written.
    Put32(directory, kCentralHeader);
    Put16(directory, kVersion);  // made by: MS-DOS attributes, version 2.0
    Put16(directory, kVersion);
    Put16(directory, kUtf8Flag);
    Put16(directory, kStored);
    Put16(directory, dos_time);
    Put16(directory, dos_date);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, name_length);
    Put16(directory, 0);  // extra field
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes: a plain file
    Put32(directory, offset);
    directory += entry.name;
  }
  // The directory starts right after the last entry's data, so its offset is the length of
  // everything written so far.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, kEndOfDirectory);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // the directory's disk
  // The entry count goes into both the this-disk and total fields. The field is 16 bits wide.
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);  // no comment
  return out;
}

ZipContents ReadZip(std::string_view data, const ZipLimits& limits) {
  const std::optional<std::size_t> end = FindEnd(data);
  if (!end) return Refused(ZipProblem::kNotZip);
  // A ZIP64 locator is 20 bytes long and sits just before the end record.
  if (*end >= 20 && Get32(data, *end - 20) == kZip64Locator) return Refused(ZipProblem::kZip64);
  const std::uint32_t disk = Get16(data, *end + 4);
  const std::uint32_t directory_disk = Get16(data, *end + 6);
  const std::uint32_t on_disk = Get16(data, *end + 8);
  const std::uint32_t count = Get16(data, *end + 10);
  const std::uint32_t directory_size = Get32(data, *end + 12);
  const std::uint32_t directory_offset = Get32(data, *end + 16);
  // A count on this disk that differs from the total count also means a split archive.
  if (disk != 0 || directory_disk != 0 || on_disk != count) {
    return Refused(ZipProblem::kMultipleDisks);
  }
  if (count == 0xFFFF || directory_size == kNotInThisField || directory_offset == kNotInThisField) {
    return Refused(ZipProblem::kZip64);
  }
  // The count alone decides: an archive of thousands of entries is refused unread.
  if (count > limits.max_entries) return Refused(ZipProblem::kTooManyEntries);
  // The sum is taken in 64 bits, so a large offset cannot wrap past the check. Passing this check
  // also keeps `directory_end` below within `*end`.
  if (std::uint64_t{directory_offset} + directory_size > *end) return Refused(ZipProblem::kDamaged);

  std::vector<Central> entries;
  std::uint64_t total = 0;
  std::size_t at = directory_offset;
  const std::size_t directory_end = std::size_t{directory_offset} + directory_size;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Subtracting before comparing cannot overflow, because `at` never passes `directory_end`.
    if (directory_end - at < kCentralHeaderSize || Get32(data, at) != kCentralHeader) {
      return Refused(ZipProblem::kDamaged);
    }
    const std::size_t name_length = Get16(data, at + 28);
    // These are the lengths of the name, extra field and comment. Only the name is read; the other
    // two are skipped.
    const std::size_t variable = name_length + Get16(data, at + 30) + Get16(data, at + 32);
    // The check covers a name, extra field or comment that would run past the directory's end.
    if (directory_end - at - kCentralHeaderSize < variable) return Refused(ZipProblem::kDamaged);
    Central entry;
    entry.name = std::string(data.substr(at + kCentralHeaderSize, name_length));
    entry.flags = static_cast<std::uint16_t>(Get16(data, at + 8));
    entry.method = static_cast<std::uint16_t>(Get16(data, at + 10));
    entry.crc = Get32(data, at + 16);
    entry.compressed = Get32(data, at + 20);
    entry.size = Get32(data, at + 24);
    entry.local_offset = Get32(data, at + 42);
    const std::uint32_t made_by = Get16(data, at + 4);
    const std::uint32_t entry_disk = Get16(data, at + 34);
    const std::uint32_t external = Get32(data, at + 38);
    at += kCentralHeaderSize + variable;

    const std::string& name = entry.name;
    if (entry_disk != 0) return Refused(ZipProblem::kMultipleDisks, name);
    if (entry.compressed == kNotInThisField || entry.size == kNotInThisField ||
        entry.local_offset == kNotInThisField) {
      return Refused(ZipProblem::kZip64, name);
    }
    if ((entry.flags & kEncryptedFlags) != 0) return Refused(ZipProblem::kEncrypted, name);
    if (const ZipProblem kind = KindProblem(made_by, external, name); kind != ZipProblem::kNone) {
      return Refused(kind, name);
    }
    if (entry.method != kStored && entry.method != kDeflated) {
      return Refused(ZipProblem::kMethod, name);
    }
    if (entry.method == kStored && entry.compressed != entry.size) {
      return Refused(ZipProblem::kSizeMismatch, name);
    }
    // `total` is 64-bit, so adding up to 65534 sizes of 32 bits each cannot overflow.
    total += entry.size;
    if (entry.size > limits.max_entry_bytes || total > limits.max_total_bytes) {
      return Refused(ZipProblem::kTooLarge, name);
    }
    // The ratio uses integer division, and a compressed size of 0 counts as 1. An entry of 2 MiB
    // from 8 KiB gives 256 > 200, a bomb. Entries of at most `ratio_from_bytes` are never judged
    // by ratio.
    if (entry.size > limits.ratio_from_bytes &&
        entry.size / std::max<std::uint64_t>(entry.compressed, 1) > limits.max_ratio) {
      return Refused(ZipProblem::kBomb, name);
    }
    entries.push_back(std::move(entry));
  }
  // The `count` entries must take up the directory exactly; leftover bytes mean it is damaged.
  if (at != directory_end) return Refused(ZipProblem::kDamaged);

  // Each entry's local header must name it as the directory does, and its data must lie
  // before the directory, apart from every other entry's.
  for (Central& entry : entries) {
    // The offset is at most 0xFFFFFFFE in 64 bits, so the sum cannot wrap. A header that fits
    // below the directory also lies inside `data`.
    if (entry.local_offset + kLocalHeaderSize > directory_offset) {
      return Refused(ZipProblem::kDamaged, entry.name);
    }
    // Below the directory, so within the data: an index on 32-bit builds too.
    const auto offset = static_cast<std::size_t>(entry.local_offset);
    if (Get32(data, offset) != kLocalHeader) return Refused(ZipProblem::kDamaged, entry.name);
    const std::size_t name_length = Get16(data, offset + 26);
    const std::size_t extra_length = Get16(data, offset + 28);
    // The data starts after the local header's own name and extra field. Those can differ in
    // length from the directory's.
    entry.data_begin = offset + kLocalHeaderSize + name_length + extra_length;
    entry.data_end = entry.data_begin + entry.compressed;
    // Begin and end are 64-bit, so even an extra field of 0xFFFF cannot wrap them. The `substr`
    // start is at most `directory_offset`, which is valid.
    if (entry.data_end > directory_offset || Get16(data, offset + 8) != entry.method ||
        data.substr(offset + kLocalHeaderSize, name_length) != entry.name) {
      return Refused(ZipProblem::kDamaged, entry.name);
    }
  }
  // Pointers into `entries` stay valid, because the vector is not changed after this point.
  std::vector<const Central*> by_offset;
  for (const Central& entry : entries) by_offset.push_back(&entry);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const Central* a, const Central* b) { return a->local_offset < b->local_offset; });
  // Sorted by start, each entry must begin at or after the previous one's data end. Two entries at
  // the same offset fail too, since `data_end` is at least offset + 30.
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    if (by_offset[i]->local_offset < by_offset[i - 1]->data_end) {
      return Refused(ZipProblem::kOverlap, by_offset[i]->name);
    }
  }

  ZipContents contents;
  for (const Central& entry : entries) {
    // Every range was checked to end at or before the directory, so the `substr` takes exactly
    // `compressed` bytes.
    const std::string_view stored = data.substr(static_cast<std::size_t>(entry.data_begin),
                                                static_cast<std::size_t>(entry.compressed));
    ZipFile file;
    file.name = entry.name;
    file.utf8 = (entry.flags & kUtf8Flag) != 0;
    if (entry.method == kStored) {
      file.content = std::string(stored);
    } else {
      // The limit is the declared size. So kTooLarge means the data decodes to more than the
      // headers claim, and decoding stops there.
      switch (Inflate(stored, static_cast<std::size_t>(entry.size), file.content)) {
        case InflateResult::kOk:
          break;
        case InflateResult::kCorrupt:
          return Refused(ZipProblem::kBadData, entry.name);
        case InflateResult::kTooLarge:
          return Refused(ZipProblem::kSizeMismatch, entry.name);
      }
      // A stream that ends short of the declared size is refused the same way.
      if (file.content.size() != entry.size) return Refused(ZipProblem::kSizeMismatch, entry.name);
    }
    // The CRC-32 is checked after decoding, for both methods.
    if (Crc32(file.content) != entry.crc) return Refused(ZipProblem::kChecksum, entry.name);
    contents.files.push_back(std::move(file));
  }
  return contents;
}

}  // namespace robothost::archive
