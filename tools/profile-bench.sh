#!/bin/sh
# Times the profile store with the same programs natively (bench preset) and under wine64
# (win64 preset), where the Windows build runs our store and the platform's profile API side by
# side in one process: profile operations on pet-style files of 10^3..10^6 sections
# (profile_timing), and whole feed and work commands on files of 10^3..10^5 users
# (games_timing), each with one commit per command ("ours") and one per write
# ("ours-per-write", as the store committed before units of work). Prints medians in
# microseconds and the platform API's time over ours under Wine.
# Usage: tools/profile-bench.sh [largest size = 1000000] [samples = 21] [seconds = 20]
#                               [command calls = 15]
# Build directories: build/bench and build/win64 unless CQP_BENCH_DIR / CQP_WIN64_DIR say
# otherwise. The Google Benchmarks are separate: build/bench/bench/profile_benchmark and
# build/bench/bench/games_benchmark.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
bench=${CQP_BENCH_DIR:-build/bench}
win64=${CQP_WIN64_DIR:-build/win64}
largest=${1:-1000000}
samples=${2:-21}
seconds=${3:-20}
calls=${4:-15}
[ -f "$bench/CMakeCache.txt" ] || cmake --preset bench -B "$bench" >/dev/null
[ -f "$win64/CMakeCache.txt" ] || cmake --preset win64 -B "$win64" >/dev/null
cmake --build "$bench" -j2 --target profile_timing games_timing >/dev/null
cmake --build "$win64" -j2 --target profile_timing games_timing >/dev/null

work=$(mktemp -d /tmp/cqp-profile-timing-XXXXXX)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$root/$win64/wineprefix}
"$bench/bench/profile_timing" "$work" "$largest" "$samples" "$seconds" >"$work/native.txt"
tools/wine-run "$win64/bench/profile_timing.exe" "Z:$(echo "$work" | tr / '\\')" \
  "$largest" "$samples" "$seconds" | tr -d '\r' >"$work/wine.txt"
"$bench/bench/games_timing" "$calls" | tail -n +2 >"$work/native-games.txt"
tools/wine-run "$win64/bench/games_timing.exe" "$calls" | tr -d '\r' | tail -n +2 \
  >"$work/wine-games.txt"

# Lines "key... contender median" from both runs, one row per key, one column per run and
# contender, and the platform API over ours under Wine.
table() {
  awk -v keys="$1" '
    FNR == 1 { run = (run == "" ? "native" : "wine") }
    {
      key = $1; for (i = 2; i <= keys; ++i) key = key " " $i
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      value[key, run "-" $(keys + 1)] = $(keys + 2)
    }
    END {
      for (i = 1; i <= n; ++i) {
        k = order[i]
        api = value[k, "wine-platform-api"]; ours = value[k, "wine-ours"]
        printf "%-22s %12s %14s %12s %14s %14s %9s\n", k, value[k, "native-ours"],
               value[k, "native-ours-per-write"], ours, value[k, "wine-ours-per-write"], api,
               (ours > 0 && api > 0 ? sprintf("%.0fx", api / ours) : "-")
      }
    }' "$2" "$3"
}

echo "Profile operations, median us (wine: the win64 build under wine64, same directory)"
printf "%-22s %12s %14s %12s %14s %14s %9s\n" "sections operation" "native ours" \
  "native/write" "wine ours" "wine/write" "wine api" "api/ours"
table 2 "$work/native.txt" "$work/wine.txt"
echo
echo "Whole commands, median us"
printf "%-22s %12s %14s %12s %14s %14s %9s\n" "command users" "native ours" \
  "native/write" "wine ours" "wine/write" "wine api" "api/ours"
table 2 "$work/native-games.txt" "$work/wine-games.txt"
