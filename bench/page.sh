#!/usr/bin/env bash
# The clip page for a whole CD: the demo medium's eight sources of about 208 KB each. Prints
# the page's size against its bound of 3 MB and the time headless Chromium takes from
# navigation to the page's "drawn" mark against its bound of 200 ms, and the median time a source
# takes to be drawn again at a new zoom against its bound of 50 ms.
# Needs tests/browser/node_modules (npm ci there) and Chromium.
# Usage: bench/page.sh [build directory] [rounds]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$build/plomclips" ] || { echo "no plomclips in $build: build it first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/medium"
(cd "$work/medium" && "$build/make_demo_medium" > /dev/null)
"$build/plomclips" --medium "$work/medium/" --page "$work/clips.html" > /dev/null

size=$(stat -c %s "$work/clips.html")
echo "page: $size bytes for $(cat "$work"/medium/SE0*_01.bin | wc -c) bytes of sources (bound 3000000)"
node "$here/page.mjs" "$work/clips.html" "$rounds"
