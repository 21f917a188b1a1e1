#!/usr/bin/env bash
# Surveys plomclips over 88 recorded media beyond the suite's, each at three levels (see
# bench/recorded_survey.cpp): builds the survey program next to the tests and runs it. Takes
# about a minute and a half.
# Usage: bench/recorded_survey.sh [build directory [survey options: --unseen, --tones LEVEL, --pauses SHORTEST LONGEST, --level DB, SET NAME FILE]]
set -euo pipefail

build=${1:-build}
cmake --build "$build" --target plomclips recorded_survey
"$build/tests/recorded_survey" "${@:2}"
