#!/bin/sh
# Makes debian:bookworm-slim, the base of the container image, where no image registry can be
# reached: a minimal Debian 12 root made by debootstrap (kept in DIR, where the Debian package's
# install test also starts from it), with the same package sources as Debian's own image
# (bookworm, bookworm-updates, bookworm-security), imported into podman. Needs root.
#   tools/make-base-image.sh DIR [--no-import]
set -e
dir=$1
case $dir in
  "" | /) echo "usage: tools/make-base-image.sh DIR [--no-import]" >&2; exit 2 ;;
esac
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# The package sources are written last: a root without them is unfinished and made again.
sources=$dir/etc/apt/sources.list.d/debian.sources
if [ ! -f "$sources" ]; then
  rm -rf "$dir"
  debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  rm -f "$dir.log" "$dir/etc/apt/sources.list"
  cat >"$sources.new" <<SOURCES
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  rm -rf "$dir"/var/cache/apt/archives/*.deb "$dir"/var/lib/apt/lists/*
  mv "$sources.new" "$sources"
fi
[ "${2:-}" = --no-import ] || tar -C "$dir" -c . | podman import -q - docker.io/library/debian:bookworm-slim >/dev/null
