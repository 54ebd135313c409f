#!/bin/sh
# Checks that every C and C++ file in the repository is laid out as .clang-format says, with the
# pinned clang-format (the one tools/install-deps.sh test installs), so the layout does not
# shift with whichever version a machine happens to have. Lists the files that differ and fails;
#   tools/check-format.sh --fix   rewrites them instead.
set -e
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "$format is missing (tools/install-deps.sh test installs it)" >&2
  exit 1
fi
if [ "${1:-}" = --fix ]; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 "$format" -i
  exit 0
fi
bad=$(git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 "$format" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "not laid out as .clang-format says (tools/check-format.sh --fix rewrites them):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "format: $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files as .clang-format says"
