#!/bin/sh
# The long runs of the profile store's kill tests. A process is killed at random moments and the
# files are checked after every kill: the writer of single values (natively), and the process
# running feed and work commands through the real exports (natively with SIGKILL, under Wine
# with TerminateProcess), where no record may be torn. CI runs 1,000 and 200 kills natively and
# 40 under Wine; this runs as many as asked.
# Usage: tools/profile-kill-test.sh [kills = 1000] [native|wine64|wine32|all = native]
#   native  build/linux: the writer test and the command test
#   wine64  build/win64: the command test under wine64 (tools/wine-run)
#   wine32  build/win32-test (cmake --preset win32 -DBUILD_TESTING=ON -B build/win32-test):
#           the command test of the i686 build under 32-bit Wine
# CQP_PROFILE_SEPARATE_COMMITS=1 runs the commands without a unit of work, one commit per
# write, to see the check find torn records.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
kills=${1:-1000}
where=${2:-native}
test=tests/store/store_profile_command_kill_test

run_native() {
  build=${CQP_BUILD_DIR:-build/linux}
  [ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
  cmake --build "$build" -j2 --target store_profile_kill_test store_profile_command_kill_test
  CQP_PROFILE_KILL_TRIALS=$kills "$build/tests/store/store_profile_kill_test"
  CQP_PROFILE_COMMAND_KILLS=$kills "$build/$test"
}

run_wine64() {
  build=${CQP_WIN64_DIR:-build/win64}
  [ -f "$build/CMakeCache.txt" ] || cmake --preset win64 -B "$build" >/dev/null
  cmake --build "$build" -j2 --target store_profile_command_kill_test
  CQP_PROFILE_COMMAND_KILLS=$kills WINEPREFIX=${WINEPREFIX:-$root/$build/wineprefix} \
    tools/wine-run "$build/$test.exe"
}

run_wine32() {
  build=${CQP_WIN32_DIR:-build/win32-test}
  [ -f "$build/CMakeCache.txt" ] || cmake --preset win32 -DBUILD_TESTING=ON -B "$build" >/dev/null
  cmake --build "$build" -j2 --target store_profile_command_kill_test
  prefix=${WINEPREFIX:-$root/$build/wineprefix}
  mkdir -p "$prefix"
  [ -f "$prefix/system.reg" ] ||
    WINEPREFIX=$prefix WINEDEBUG=-all /usr/lib/wine/wine wineboot --init >/dev/null 2>&1 || true
  CQP_PROFILE_COMMAND_KILLS=$kills WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=zh_CN.GBK \
    WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine "$build/$test.exe"
}

case $where in
  native) run_native ;;
  wine64) run_wine64 ;;
  wine32) run_wine32 ;;
  all) run_native; run_wine64; run_wine32 ;;
  *) echo "usage: $0 [kills] [native|wine64|wine32|all]" >&2; exit 2 ;;
esac
