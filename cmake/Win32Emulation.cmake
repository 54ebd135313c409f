# The win32-emulated set: the tests of the i686 build that still run where the kernel refuses
# 32-bit programs and runs them only under qemu-i386 user-mode emulation (tools/can-run-i386
# says "emulated"). Every Wine process is slower there, so tools/wine-run skips the rest of the
# i686 suite on such a machine and runs these: the module's own tests over the shipped code
# (store, common, pet, work, the script converter, menu, guessing, kick, the window's layout and
# the export layer, about a second each once the prefix exists), the shipped DLL loaded by path
# with every export called, a host that exits without unloading it, the command-level kill
# test of the profile files, and the host's core (options, secrets, the command gate).
# Left out, each for a fault of Debian 12's qemu-i386 7.2 under Wine 8.0 and not of ours: the
# programs that start the 32-bit robothost.exe (the sessions, the three-build chat, the unpacked
# zip's run) end in a segmentation fault or wait for ever at about every second run, as a thread
# they start faults in Wine's ntdll (see tests/host/CMakeLists.txt); the nickname lookup's and
# the platform HTTP tests crash or time out in Wine's HTTP client the same way; the console
# window's thirteen cases pass in about 25 s but the process then ends in a segmentation fault
# at about every second exit. Where the kernel runs 32-bit programs they all run with the rest
# of the suite as usual.
#
# cqp_win32_emulated(test... [NEEDS target...]) adds tests to the set: the CTest label
# win32-emulated (`ctest --preset win32-emulated` runs the set, as tools/test-all.sh does), the
# environment that lets tools/wine-run emulate them, and a timeout of its own. The target
# win32_emulated_programs builds what the set runs: each test's program of the same name, and
# the targets NEEDS names. Tests of other builds are left alone. Call it where the tests are
# added, after them.
set(CQP_WIN32_EMULATED_LABEL win32-emulated)
# The longest test of the set takes 80 s on a loaded 2-core machine. Emulated Wine sometimes
# hangs for good (seen in a few runs of the set): tools/wine-run stops Wine after 240 s, the
# win32-emulated test preset runs a test that failed once more, and this timeout bounds both.
set(CQP_WIN32_EMULATED_TIMEOUT 300)
set(CQP_WIN32_EMULATED_BUILD OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CQP_WIN32_EMULATED_BUILD ON)
  add_custom_target(win32_emulated_programs)
endif()

function(cqp_win32_emulated)
  if(NOT CQP_WIN32_EMULATED_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "NEEDS" ${ARGN})
  foreach(test IN LISTS ARG_UNPARSED_ARGUMENTS)
    set_property(TEST ${test} APPEND PROPERTY LABELS ${CQP_WIN32_EMULATED_LABEL})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT CQP_WIN32_EMULATION=1)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${CQP_WIN32_EMULATED_TIMEOUT})
    if(TARGET ${test})
      add_dependencies(win32_emulated_programs ${test})
    endif()
  endforeach()
  if(ARG_NEEDS)
    add_dependencies(win32_emulated_programs ${ARG_NEEDS})
  endif()
endfunction()
