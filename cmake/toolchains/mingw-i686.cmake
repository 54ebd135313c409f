# Cross-compiles for 32-bit Windows with mingw-w64: the product DLL that robot hosts load; CTest
# runs its tests under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
