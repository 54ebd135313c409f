# Compiler settings shared by every target of our own.

# Warnings are errors in our own code (not in GoogleTest or other third-party sources).
function(cqp_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wconversion -Wno-sign-conversion -Werror)
  # GCC before 13 reports a false overlap in `"text" + std::string(...)` once inlined at -O2
  # (GCC bug 105329, -Wrestrict); the mingw compilers of Debian 12 are 12.2.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # The fuzz build's clang warns about things GCC does not; GCC's builds keep the gate.
  if(CQP_FUZZ)
    target_compile_options(${target} PRIVATE -Wno-error)
  endif()
endfunction()

# Module code and its tests hold Chinese texts as UTF-8 in the source and as GBK in the binary.
function(cqp_gbk_literals target)
  if(CQP_FUZZ)
    # Clang compiles the GBK mirror (tests/fuzz/FuzzBuild.cmake): the bytes are GBK already.
    target_compile_options(${target} PRIVATE -Wno-invalid-source-encoding)
  else()
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
  endif()
endfunction()

if(WIN32)
  set(CQP_PLATFORM win32)
else()
  set(CQP_PLATFORM posix)
endif()

# The same commit gives the same bytes wherever it is built: paths the compiler writes into
# objects (assertion texts, debug information) are made relative to the source and build trees,
# and mingw's linker leaves the time stamp out of the PE header.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
