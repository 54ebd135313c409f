#!/bin/sh
# Checks the Debian package's systemd unit (packaging/debian/robothost.service) with systemd's
# own checker, its program pointed at this build. Exit 77 (skipped) without systemd-analyze.
# Usage: systemd_unit_test.sh <source dir> <build dir>
set -e
source_dir=$1
build_dir=$2
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/robothost|$build_dir/robothost|g" "$source_dir/packaging/debian/robothost.service" \
  >"$work/robothost.service"
# systemd-analyze prints every problem it finds; a clean unit prints nothing. The manual page
# the unit names comes with the package, not with this machine.
output=$(systemd-analyze verify --man=no "$work/robothost.service" 2>&1)
if [ -n "$output" ]; then
  echo "$output"
  exit 1
fi
echo "ok: the unit is valid"
