// Zip archives as the console's backups use them: a writer of stored (uncompressed) entries, and
// a reader for archives that come from outside, which an attacker may have made. The reader
// takes stored and deflated entries, checks every size, offset and CRC-32 before it trusts it,
// and refuses what a backup never holds (links, directories, encryption, ZIP64, several disks)
// and what would cost more than the caller allows (too many entries, entries too large,
// compression bombs, entries that share their bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace robothost::archive {

// The CRC-32 of zip (and gzip, PNG): polynomial 0xEDB88320, continued from `crc`.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// The local date and time an archive gives its entries (MS-DOS form: two-second steps, years
// 1980 to 2107; other years are clamped).
struct ZipTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct ZipEntry {
  std::string name;  // UTF-8 (marked so in the archive)
  std::string content;
};

// A zip archive of `entries` in their order, each stored as it is with its CRC-32. Entries and
// the archive stay below 4 GiB (no ZIP64); the caller keeps them far smaller.
std::string WriteZip(const std::vector<ZipEntry>& entries, const ZipTime& time);

struct ZipLimits {
  std::size_t max_entries = 16;
  std::uint64_t max_entry_bytes = 64u << 20;   // one entry, uncompressed
  std::uint64_t max_total_bytes = 128u << 20;  // all entries together, uncompressed
  // An entry larger than `ratio_from_bytes` that is more than `max_ratio` times its compressed
  // size is a compression bomb; no text file of the host comes near.
  std::uint64_t ratio_from_bytes = 1u << 20;
  std::uint64_t max_ratio = 200;
};

enum class ZipProblem {
  kNone,
  kNotZip,          // no end-of-archive record: not a zip archive
  kDamaged,         // a record or an entry lies outside the archive, or does not match
  kMultipleDisks,   // a split archive
  kZip64,           // ZIP64 records, for archives beyond 4 GiB
  kTooManyEntries,  // more than max_entries (told before any entry is read)
  kEncrypted,
  kMethod,  // compressed otherwise than stored or deflated
  kLink,    // a symbolic link
  kDirectory,
  kTooLarge,      // an entry, or all together, larger than the limits
  kBomb,          // compressed more than max_ratio times
  kOverlap,       // two entries share bytes of the archive
  kBadData,       // the compressed data is not valid DEFLATE
  kSizeMismatch,  // the data is not the size its headers declare
  kChecksum,      // the CRC-32 does not match
};

struct ZipFile {
  std::string name;   // the name's bytes as the archive holds them
  bool utf8 = false;  // the archive marks the name as UTF-8 (otherwise: the maker's code page)
  std::string content;
};

struct ZipContents {
  ZipProblem problem = ZipProblem::kNone;
  std::string entry;           // the name of the entry at fault; empty for a fault of the archive
  std::vector<ZipFile> files;  // in the order of the central directory, when no problem
};

// Reads every entry of the archive `data` within `limits`. Every size is checked against the
// limits before anything is decompressed, and decompression stops at the declared size, so
// neither memory nor time grows past what the limits allow, whatever the archive claims.
ZipContents ReadZip(std::string_view data, const ZipLimits& limits);

}  // namespace robothost::archive
