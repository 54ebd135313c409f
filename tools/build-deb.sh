#!/bin/sh
# Builds the Debian package robothost_VERSION_ARCH.deb from an optimised Linux build (the host
# preset, build/host) and packaging/debian/, with dpkg-deb: robothost, the plugin and cqapi in
# /usr/lib/robothost (config/ there links to the records in /var/lib/robothost), the systemd
# unit, the settings in /etc/robothost as a conffile, the guide and the manual page. Every time
# stamp is SOURCE_DATE_EPOCH (default: the time of the last commit), so one commit gives one
# package. Prints the package's path.
#   tools/build-deb.sh BUILD_DIR OUT_DIR
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build-deb: no project version in $build" >&2; exit 1; }
arch=$(dpkg --print-architecture)
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH
plugin="Quessa宠物系统2.0.cqp.so"
debian=$root/packaging/debian

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
package=$stage/robothost
lib=$package/usr/lib/robothost
doc=$package/usr/share/doc/robothost
install -d "$package/DEBIAN" "$package/usr/bin" "$lib/examples/config" "$package/lib/systemd/system" \
  "$package/etc/robothost" "$doc" "$package/usr/share/man/man1"

# The programs, stripped as Debian's helpers strip them.
install -m 755 "$build/robothost" "$lib/robothost"
install -m 644 "$build/cqapi.so" "$build/$plugin" "$lib/"
strip --remove-section=.comment --remove-section=.note "$lib/robothost"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$lib/cqapi.so" "$lib/$plugin"
install -m 755 "$debian/make-secret" "$lib/"
install -m 644 "$root/examples/config/"*.ini "$lib/examples/config/"
ln -s ../lib/robothost/robothost "$package/usr/bin/robothost"
# The plugin keeps its records in config/ beside the program; they live under /var/lib.
ln -s /var/lib/robothost/config "$lib/config"

install -m 644 "$debian/robothost.service" "$package/lib/systemd/system/"
install -m 644 "$debian/onebot.json" "$package/etc/robothost/"
install -m 644 "$debian/copyright" "$doc/"
install -d "$package/usr/share/lintian/overrides"
install -m 644 "$debian/lintian-overrides" "$package/usr/share/lintian/overrides/robothost"
gzip -9n <"$root/docs/operator-guide.md" >"$doc/operator-guide.md.gz"
maintainer=$(sed -n 's/^Maintainer: //p' "$debian/control")
date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
printf 'robothost (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
sed "s/@VERSION@/$version/" "$debian/robothost.1" | gzip -9n >"$package/usr/share/man/man1/robothost.1.gz"

# The control files: the libraries the programs need as dpkg-shlibdeps finds them.
mkdir "$stage/debian"
printf 'Source: robothost\n\nPackage: robothost\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "-e$lib/robothost" "-e$lib/cqapi.so" "-e$lib/$plugin" |
  sed -n 's/^shlibs:Depends=//p')
size=$(du -k -s --apparent-size "$package" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@SHLIBS_DEPENDS@/$shlibs/" \
  -e "s/^Architecture: .*/Architecture: $arch/" "$debian/control" >"$package/DEBIAN/control"
install -m 644 "$debian/conffiles" "$package/DEBIAN/"
install -m 755 "$debian/postinst" "$debian/prerm" "$debian/postrm" "$package/DEBIAN/"
(cd "$package" && find usr lib -type f | LC_ALL=C sort | xargs -d '\n' md5sum >DEBIAN/md5sums)
chmod 644 "$package/DEBIAN/md5sums"

find "$package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/robothost_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$package" "$deb" >/dev/null
echo "$deb"
