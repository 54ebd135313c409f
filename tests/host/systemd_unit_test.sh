#!/bin/sh
# Checks examples/systemd/robothost-onebot.service with systemd's own checker, with its
# /opt/robothost paths pointed at this build. Exit 77 (skipped) without systemd-analyze.
# Usage: systemd_unit_test.sh <source dir> <build dir>
set -e
source_dir=$1
build_dir=$2
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/opt/robothost|$build_dir|g" "$source_dir/examples/systemd/robothost-onebot.service" \
  >"$work/robothost-onebot.service"
# systemd-analyze prints every problem it finds; a clean unit prints nothing.
output=$(systemd-analyze verify "$work/robothost-onebot.service" 2>&1)
if [ -n "$output" ]; then
  echo "$output"
  exit 1
fi
echo "ok: the unit is valid"
