#!/usr/bin/env bash
# Makes doc/clip-page.png, the README's picture of the clip page: builds the demo medium,
# writes its page and has headless Chromium take the screenshot. A Japanese font must be
# installed (fonts-ipafont-gothic on Debian) for the texts to show.
# Usage: doc/screenshot.sh [build directory]
set -euo pipefail
source "$(dirname "$0")/../bench/common.sh"
need_program plomclips
mkdir "$work/demo-medium"
(cd "$work/demo-medium" && "$build/make_demo_medium" > /dev/null)
(cd "$work" && "$build/plomclips" --medium demo-medium/ --page demo-medium/clips.html > /dev/null)
node "$here/screenshot.mjs" "$work/demo-medium/clips.html" "$here/clip-page.png"
echo "written: doc/clip-page.png"
