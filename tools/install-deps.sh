#!/bin/sh
# Installs the Debian packages a task needs, when run as root and something is missing.
#   tools/install-deps.sh chat   what tools/run-host.sh needs: the compiler, CMake and the
#                                libraries of the Linux plugin and host
#   tools/install-deps.sh test   (the default) everything tools/test-all.sh needs besides:
#                                GoogleTest, Google Benchmark, mingw-w64, Wine, Xvfb, clang (and
#                                clang-format-14, the pinned layout check),
#                                OpenCC, fonts, the Chinese locales Wine uses for code page 936,
#                                32-bit Wine (where the kernel refuses 32-bit programs, with
#                                qemu-i386 user-mode emulation registered to run them), and what
#                                the packages are built and installed with (Markdown for the
#                                HTML guide, lintian, debootstrap, podman with runc)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
task=${1:-test}

chat="cmake g++ make pkg-config python3 libcurl4-openssl-dev libedit-dev
  libboost-dev nlohmann-json3-dev libssl-dev"
test="$chat python3-pefile libgtest-dev libgmock-dev googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xauth
  faketime opencc libopencc-data clang libclang-rt-14-dev clang-format-14
  fonts-wqy-microhei fonts-wine imagemagick x11-apps locales util-linux g++-multilib qemu-user
  chromium chromium-driver python3-selenium
  python3-markdown python3-yaml dpkg-dev lintian debootstrap podman runc netavark aardvark-dns
  iptables"
case $task in
  chat) packages=$chat ;;
  test) packages=$test ;;
  *) echo "usage: tools/install-deps.sh [chat|test]" >&2; exit 2 ;;
esac

missing() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      printf ' %s' "$package"
  done
}

need_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "$1 (run as root to install them)" >&2
    exit 1
  fi
}

# apt_install PACKAGE...: installs those of the packages that are missing (waiting for another
# apt or dpkg run to finish rather than failing).
apt_install() {
  absent=$(missing "$@")
  [ -n "$absent" ] || return 0
  need_root "missing Debian packages:$absent"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q -o DPkg::Lock::Timeout=600
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 $absent
}

apt_install $packages
[ "$task" = test ] || exit 0

# The shipped DLL is 32-bit and its tests run under 32-bit Wine: run by the kernel itself where
# it runs 32-bit programs (a probe built here says so, whatever the machine's name suggests);
# where it refuses them, under qemu-i386 user-mode emulation, which a binfmt_misc entry makes
# the kernel use for every 32-bit x86 program. The entry is registered only there: the kernel
# consults binfmt_misc entries before its own ELF loader, so on a machine that runs 32-bit
# programs itself the entry would send them all through the emulator. Its F flag has the kernel
# open the emulator now, so programs in chroots and containers find it too.
i386_entry=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
binfmt=/proc/sys/fs/binfmt_misc
if [ "$("$here/tools/can-run-i386" --how)" = no ] && [ "$(id -u)" = 0 ]; then
  apt_install qemu-user-static binfmt-support
  [ -f $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt || true
  if [ -f $binfmt/qemu-i386 ]; then
    echo 1 >$binfmt/qemu-i386 || true  # registered before, and switched off since
  else
    printf '%s' "$i386_entry" >$binfmt/register || true
  fi
fi
if [ "$("$here/tools/can-run-i386" --how)" != no ]; then
  if [ -n "$(missing wine32:i386 libc6:i386)" ]; then
    need_root "32-bit Wine (wine32:i386) is missing"
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt_install wine32:i386 libc6:i386
else
  echo "32-bit x86 programs run neither natively nor under emulation here (as root this" \
    "script registers the emulation): the 32-bit Wine tests report themselves skipped" >&2
fi

if ! locale -a 2>/dev/null | grep -qi '^zh_CN.gbk$'; then
  need_root "the zh_CN.GBK locale is missing"
  sed -i 's/^# *zh_CN.GBK GBK/zh_CN.GBK GBK/; s/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.GBK GBK' /etc/locale.gen || echo 'zh_CN.GBK GBK' >> /etc/locale.gen
  locale-gen >/dev/null
fi
