#!/bin/sh
# Installs the Debian packages a task needs, when run as root and something is missing.
#   tools/install-deps.sh chat   what tools/run-host.sh needs: the compiler, CMake and the
#                                libraries of the Linux plugin and host
#   tools/install-deps.sh test   (the default) everything tools/test-all.sh needs besides:
#                                GoogleTest, Google Benchmark, mingw-w64, Wine, Xvfb, clang,
#                                OpenCC, fonts, the Chinese locales Wine uses for code page 936,
#                                where this kernel runs 32-bit programs 32-bit Wine, and what
#                                the packages are built and installed with (Markdown for the
#                                HTML guide, lintian, debootstrap, podman with runc)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
task=${1:-test}

chat="cmake g++ make pkg-config python3 libcurl4-openssl-dev libedit-dev
  libboost-dev nlohmann-json3-dev libssl-dev"
test="$chat python3-pefile libgtest-dev libgmock-dev googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xauth
  faketime opencc libopencc-data clang libclang-rt-14-dev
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

absent=$(missing $packages)
if [ -n "$absent" ]; then
  need_root "missing Debian packages:$absent"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends $absent
fi
[ "$task" = test ] || exit 0

# The shipped DLL is 32-bit: where this kernel runs 32-bit programs (a probe built here says
# so, whatever the machine's name suggests), its tests run under 32-bit Wine.
if "$here/tools/can-run-i386"; then
  absent=$(missing wine32:i386 libc6:i386)
  if [ -n "$absent" ]; then
    need_root "missing Debian packages:$absent"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -q
    apt-get install -y -q --no-install-recommends $absent
  fi
fi

if ! locale -a 2>/dev/null | grep -qi '^zh_CN.gbk$'; then
  need_root "the zh_CN.GBK locale is missing"
  sed -i 's/^# *zh_CN.GBK GBK/zh_CN.GBK GBK/; s/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.GBK GBK' /etc/locale.gen || echo 'zh_CN.GBK GBK' >> /etc/locale.gen
  locale-gen >/dev/null
fi
