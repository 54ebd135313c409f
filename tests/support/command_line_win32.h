// Test support on Windows: the command line CreateProcess wants for a program and its arguments.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The program and every argument, each quoted so that the C runtime splits them back as given.
std::string WindowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace test_support
