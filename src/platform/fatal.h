// The module's one fatal path: tell the operator what failed, then end the host process.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Reports `message` (GBK) and ends the host process. The unload routine does not run.
[[noreturn]] void FatalErrorReport(std::string_view message) noexcept;

// Reports that `byte_count` bytes could not be allocated and ends the host process.
[[noreturn]] void ReportAllocationFailure(std::size_t byte_count) noexcept;

// Whether a fatal error has been reported; the unload routine then leaves the slots alone.
bool FatalErrorReported() noexcept;

// The platform's part: shows `message` (GBK) in an error box without owner window (Windows) or
// writes it to standard error (elsewhere), then ends the process at once without running unload
// hooks.
[[noreturn]] void ShowFatalErrorAndExit(std::string_view message);

}  // namespace platform
