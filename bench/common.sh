# The opening of the scripts in bench/ and of doc/screenshot.sh, sourced after their
# set -euo pipefail with their own arguments: build is the build directory (the first
# argument, build by default), rounds the second (15 by default), here the script's own
# folder, and work a scratch folder removed on exit.

build=$(cd "${1:-build}" && pwd)
rounds=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stops where the build directory holds no such program.
need_program() { [ -x "$build/$1" ] || { echo "no $1 in $build: build it first" >&2; exit 2; }; }
