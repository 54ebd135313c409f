#!/bin/sh
# Checks the source layout (tools/check-format.sh), builds every target and runs every test:
# the Linux unit and session tests (AddressSanitizer + UBSan); the product DLL's artifact check
# and its whole suite under 32-bit Wine, beside the x86_64 build's under wine64 (both with
# Xvfb); one chat through all three builds; fuzzing; the memory checks in an optimised sanitizer
# build; and the packages of tools/release.sh, installed as their users install them
# (tools/test-packages.sh).
#
# Where the kernel refuses 32-bit programs but runs them under user-mode emulation
# (tools/can-run-i386 says "emulated"), the i686 build runs only its win32-emulated set
# (cmake/Win32Emulation.cmake) and builds only what that set runs; the rest of its suite is
# reported skipped, as all of it is where 32-bit programs do not run at all.
# CQP_FUZZ_SECONDS sets the seconds each fuzz target runs (15 by default).
set -e
cd "$(dirname "$0")/.."
begun=$(date +%s)
tools/install-deps.sh test
started=$(date +%s)
mark=$started
times="install $((started - begun)) s"
# step NAME: ends the step NAME, prints its time and the time so far, and keeps it for the end.
step() {
  now=$(date +%s)
  echo "   ($1: $((now - mark)) s; $((now - started)) s so far)"
  times="$times, $1 $((now - mark)) s"
  mark=$now
}

# The Debian 12 root that the packages step installs into and builds its image from, made while
# the suites run: debootstrap mostly waits for the mirror. Without root it is not made, and the
# packages step reports what needs it as skipped.
base_root=build/packages-root
if [ "$(id -u)" = 0 ]; then
  rm -rf "$base_root" "$base_root.log"
  mkdir -p build
  tools/make-base-image.sh "$base_root" --no-import >/dev/null 2>&1 &
  base_pid=$!
fi

echo "== format: every C and C++ file as .clang-format says"
tools/check-format.sh
step format

echo "== linux: build and unit tests"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux
step linux

# Each Windows build builds what its tests run: the plugin and the host, the test programs, not
# the benchmarks' timing programs.
i386=$(tools/can-run-i386 --how || true)
case $i386 in
  native) win32_targets=cqp_test_programs ;;
  emulated) win32_targets="cqp_module win32_emulated_programs" ;;
  *) win32_targets=cqp_module ;;
esac
echo "== win32 and win64: the product DLL, its artifact check, and the x86_64 build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target $win32_targets
/usr/bin/python3 tools/check-dll.py "build/win32/Quessa宠物系统2.0.cqp.dll"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target cqp_test_programs
step "windows builds"

echo "== win32 under 32-bit Wine and win64 under wine64, side by side"
tools/can-run-i386 -v || true
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
win32=
win32_preset=win32
[ "$i386" != emulated ] || win32_preset=win32-emulated
if [ "$i386" = native ] || [ "$i386" = emulated ]; then
  (
    from=$(date +%s)
    status=0
    xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset "$win32_preset" || status=$?
    echo "$(($(date +%s) - from))" >"$logs/win32-seconds"
    exit $status
  ) >"$logs/win32" 2>&1 &
  win32=$!
fi
status64=0
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset win64 >"$logs/win64" 2>&1 || status64=$?
status32=0
[ -z "$win32" ] || wait $win32 || status32=$?
echo "-- win64"; cat "$logs/win64"
case $i386 in
  native)
    echo "-- win32"; cat "$logs/win32" ;;
  emulated)
    echo "-- win32 under qemu-i386 user-mode emulation: the win32-emulated set," \
      "$(cat "$logs/win32-seconds") s"
    cat "$logs/win32"
    others=$(ctest --preset win32 -N -LE win32-emulated | sed -n 's/^Total Tests: //p')
    echo "-- win32: the other $others tests skipped: this kernel runs 32-bit programs only" \
      "under emulation" ;;
  *)
    all=$(ctest --preset win32 -N | sed -n 's/^Total Tests: //p')
    echo "-- win32: all $all tests skipped: this kernel does not run 32-bit x86 programs" ;;
esac
if [ $status32 -ne 0 ] || [ $status64 -ne 0 ]; then
  echo "the win32 or win64 suite failed" >&2
  exit 1
fi
step "wine suites"

echo "== fuzz: every libFuzzer target for a bounded time, and the GBK literal check"
tools/fuzz.sh "${CQP_FUZZ_SECONDS:-15}"
step fuzz

echo "== memory: optimised, under AddressSanitizer (LeakSanitizer at exit)"
cmake -S . -B build/memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=address -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address >/dev/null
cmake --build build/memcheck -j2 --target hardening_long_run_test plugin_exit_without_unload_test
echo "-- 100,000 calls of every offline export"
CQP_LONG_RUN_CALLS=100000 build/memcheck/tests/hardening/hardening_long_run_test
echo "-- a host that exits with the plugin loaded (the optimiser drops what a debug build keeps)"
# Leaks are the long run's business: here an unloaded plugin's static C++ runtime leaves its
# exception pool behind, which LeakSanitizer cannot attribute.
(cd build/memcheck && ASAN_OPTIONS=detect_leaks=0 ctest -R plugin_exit_without_unload_test \
  --output-on-failure)
step memory

echo "== packages: tools/release.sh, the Debian package installed in a fresh Debian 12 root, the image"
[ -z "${base_pid:-}" ] || wait "$base_pid" || true
tools/test-packages.sh --base-root "$base_root"
step packages
echo "== all passed in $(($(date +%s) - begun)) s: $times"
