// Fuzzes the zip reader, which reads archives an operator uploads: whatever the bytes, it
// never reads outside them, never hands out more than its limits allow, and what it accepts
// is exactly what the writer makes of it again. The DEFLATE decoder gets the same bytes as a
// raw stream and must stay within its output limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/archive/inflate.h"
#include "host/archive/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace robothost::archive;
  // A heap block of exactly the input's size: a read past its end is a report.
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string out;
  const InflateResult inflated = Inflate(bytes, 4096, out);
  fuzz::Check(out.size() <= 4096, "the decoder stays within its limit");
  fuzz::Check(inflated != InflateResult::kOk || out.size() <= 4096, "a decoded stream fits");

  ZipLimits limits;
  limits.max_entries = 4;
  limits.max_entry_bytes = 4096;
  limits.max_total_bytes = 8192;
  limits.ratio_from_bytes = 64;
  limits.max_ratio = 20;
  const ZipContents read = ReadZip(bytes, limits);
  if (read.problem != ZipProblem::kNone) {
    fuzz::Check(read.files.empty(), "a refused archive hands out no file");
    return 0;
  }
  fuzz::Check(read.files.size() <= limits.max_entries, "no more entries than allowed");
  std::uint64_t total = 0;
  std::vector<ZipEntry> entries;
  for (const ZipFile& file : read.files) {
    fuzz::Check(file.content.size() <= limits.max_entry_bytes, "no entry larger than allowed");
    total += file.content.size();
    entries.push_back({file.name, file.content});
  }
  fuzz::Check(total <= limits.max_total_bytes, "no more bytes in all than allowed");

  const ZipContents again = ReadZip(WriteZip(entries, ZipTime{}), limits);
  fuzz::Check(again.problem == ZipProblem::kNone, "what the writer makes reads back");
  fuzz::Check(again.files.size() == entries.size(), "every entry reads back");
  for (std::size_t i = 0; i < entries.size() && i < again.files.size(); ++i) {
    fuzz::Check(
        again.files[i].name == entries[i].name && again.files[i].content == entries[i].content,
        "each entry reads back as it was");
  }
  return 0;
}
