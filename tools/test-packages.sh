#!/bin/sh
# Builds the packages with tools/release.sh and tests them as their users install them: the
# Debian package in a fresh Debian 12 root (lintian, apt, the unit's start, upgrade, remove,
# purge) and the container image under podman (first start, chat, restart, secrets). One
# debootstrap serves both: the package's install root and the image's base. The Windows zips
# are tested by the Windows builds' suites (CTest label "package"). What this machine cannot do
# (no root, no debootstrap download, no container runtime) is reported skipped, never passed.
# tools/test-all.sh runs it after the suites; it reuses their build/win32.
#   tools/test-packages.sh [--base-root DIR]   DIR: a Debian 12 root made for this run by
#                                              tools/make-base-image.sh DIR --no-import
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)
elapsed() { echo "   ($(($(date +%s) - started)) s so far)"; }
work=build/packages
rm -rf "$work"
mkdir -p "$work"
results=$work/results
: >"$results"

# Runs one test script; its exit status 77 is a skip.
run_test() {
  name=$1
  shift
  status=0
  "$@" || status=$?
  case $status in
    0) echo "passed $name" >>"$results" ;;
    77) echo "skipped $name" >>"$results" ;;
    *) echo "FAILED $name" >>"$results" ;;
  esac
}

# podman runs containers here with runc, once containers get no default ulimits (crun refuses
# on these machines), and with netavark's networks (for published ports; Debian's CNI plugins
# are not installed). The settings go into the system's containers.conf, once.
configure_podman() {
  conf=/etc/containers/containers.conf
  mkdir -p /etc/containers
  touch "$conf"
  set_option "$conf" containers default_ulimits '[]'
  set_option "$conf" engine runtime '"runc"'
  set_option "$conf" network network_backend '"netavark"'
}

# set_option FILE SECTION KEY VALUE: KEY = VALUE in [SECTION] of a TOML file, unless the key is
# there already.
set_option() {
  if awk -v section="[$2]" -v key="$3" '
      /^\[/ { inside = ($0 == section) }
      inside && $1 == key { found = 1 }
      END { exit !found }' "$1"; then
    return
  fi
  if grep -qx "\[$2\]" "$1"; then
    sed -i "/^\[$2\]\$/a $3 = $4" "$1"
  else
    printf '\n[%s]\n%s = %s\n' "$2" "$3" "$4" >>"$1"
  fi
}

# The Debian 12 root: debootstrapped here while the optimised build runs, unless the caller
# made one for this run (--base-root DIR: tools/test-all.sh has it made while its suites run,
# since it mostly waits for the mirror).
base_root=$work/bookworm
debootstrap=
if [ "${1:-}" = --base-root ]; then
  base_root=$2
  echo "== packages: the optimised Linux build (the Debian 12 root: $base_root)"
elif [ "$(id -u)" = 0 ] && command -v debootstrap >/dev/null; then
  echo "== packages: debootstrap a Debian 12 root, beside the optimised Linux build"
  tools/make-base-image.sh "$base_root" --no-import >/dev/null 2>&1 &
  debootstrap=$!
else
  echo "== packages: the optimised Linux build"
fi
cmake --preset host >/dev/null
cmake --build --preset host --target robothost cqp_module cqapi
[ -z "$debootstrap" ] || wait "$debootstrap" || true
base=no
if [ "$(id -u)" = 0 ] && [ -f "$base_root/etc/apt/sources.list.d/debian.sources" ]; then
  base=yes
else
  echo "no Debian 12 root (not root, no debootstrap, or the mirror failed)"
  [ ! -f "$base_root.log" ] || tail -n 20 "$base_root.log"
fi
elapsed

# The package's install test needs only the package: it runs while the release builds the
# image, and the release's own package must then be the same bytes.
deb=$(tools/build-deb.sh build/host "$work/deb")
if [ $base = yes ]; then
  echo "== packages: the Debian package in a fresh Debian 12 root (log: $work/deb-test.log)"
  run_test "the Debian package's install, upgrade, remove and purge" \
    /usr/bin/python3 tests/packaging/deb_test.py --deb "$deb" --root "$base_root" \
    >"$work/deb-test.log" 2>&1 &
  deb_test=$!
else
  echo "skipped the Debian package's install (no root, debootstrap or mirror)" >>"$results"
fi

image=no
if [ $base = yes ] && command -v podman >/dev/null; then
  configure_podman
  if tools/make-base-image.sh "$base_root"; then
    image=yes
  fi
fi

echo "== packages: tools/release.sh"
if [ $image = yes ]; then
  tools/release.sh
else
  tools/release.sh --no-image
  echo "skipped the container image (no podman, no root or no base image)" >>"$results"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/host/CMakeCache.txt)
if cmp -s "$deb" "dist/$(basename "$deb")"; then
  echo "passed the Debian package built twice is the same bytes" >>"$results"
else
  echo "FAILED the Debian package built twice is the same bytes" >>"$results"
fi
elapsed

if [ $base = yes ]; then
  wait "$deb_test"
  echo "-- the Debian package in a fresh Debian 12 root"
  cat "$work/deb-test.log"
  elapsed
fi

if [ $image = yes ]; then
  echo "== packages: the container image under podman"
  run_test "the container image" /usr/bin/python3 tests/packaging/container_test.py \
    --image "localhost/robothost:$version" --compose dist/compose.yaml
  elapsed
fi

echo "== packages: results"
cat "$results"
echo "   packages step: $(($(date +%s) - started)) s"
! grep -q '^FAILED' "$results"
