#!/bin/sh
# Builds every package of the checked-out commit into dist/, from a clean tree:
#   quessa-pet-plugin-VERSION-win32.zip   the plugin DLL for Windows robot hosts
#   robothost-VERSION-win32.zip           robothost for Windows in OneBot mode
#   robothost_VERSION_amd64.deb           the Debian package
#   robothost-image-VERSION-amd64.tar.gz  the container image (podman/docker load), and
#   compose.yaml                          the compose example that runs it beside NapCat
#   SHA256SUMS
# VERSION is the one in CMakeLists.txt. The zips come from the win32 build and the package from
# the host preset's optimised build, the same build directories the tests use; the image installs
# the package on Debian 12 (debian:bookworm-slim; made with debootstrap where no registry can be
# reached). Every time stamp is the commit's, so the zips, the package and the DLL are the same
# bytes each time one commit is released.
#   tools/release.sh [--no-image]   --no-image: everything but the container image
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
image=yes
case ${1:-} in
  --no-image) image=no ;;
  "") ;;
  *) echo "usage: tools/release.sh [--no-image]" >&2; exit 2 ;;
esac
if [ -n "$(git status --porcelain)" ]; then
  echo "release: the tree has changes that are not committed; a release is made of one commit" >&2
  git status --short >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# Only what the packages hold is built; the directories are the ones the tests use.
step() { echo "== release: $*"; }

step "the Windows build (build/win32)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target cqp_module robothost cqapi
/usr/bin/python3 tools/check-dll.py "build/win32/Quessa宠物系统2.0.cqp.dll"
step "the optimised Linux build (build/host)"
cmake --preset host >/dev/null
cmake --build --preset host --target robothost cqp_module cqapi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/host/CMakeCache.txt)

rm -rf dist
mkdir dist
step "the Windows zips"
/usr/bin/python3 tools/make-windows-zips.py --build build/win32 --out dist
step "the Debian package"
deb=$(tools/build-deb.sh build/host dist)
echo "$deb"

if [ "$image" = yes ]; then
  step "the container image"
  tag=localhost/robothost:$version
  if ! podman image exists debian:bookworm-slim &&
     ! timeout 120 podman pull -q docker.io/library/debian:bookworm-slim >/dev/null 2>&1; then
    echo "no image registry answers: making debian:bookworm-slim with debootstrap"
    base=$(mktemp -d)
    tools/make-base-image.sh "$base/root"
    rm -rf "$base"
  fi
  context=$(mktemp -d)
  trap 'rm -rf "$context"' EXIT
  cp "$deb" "$context/robothost.deb"
  cp packaging/container/Containerfile packaging/container/onebot.json \
    packaging/container/entrypoint.sh "$context/"
  podman build -q --isolation chroot --timestamp "$SOURCE_DATE_EPOCH" -t "$tag" \
    -f "$context/Containerfile" "$context" >/dev/null
  podman save --format docker-archive "$tag" | gzip -n >"dist/robothost-image-$version-amd64.tar.gz"
  sed "s/@VERSION@/$version/" packaging/container/compose.yaml >dist/compose.yaml
  echo "dist/robothost-image-$version-amd64.tar.gz ($tag), dist/compose.yaml"
fi

(cd dist && sha256sum -- * >SHA256SUMS)
step "done: dist/"
cat dist/SHA256SUMS
