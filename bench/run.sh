#!/usr/bin/env bash
# Times plomwave against the floor of copying the same bytes (cp) and against sox doing the
# same conversion, side by side over several rounds, and reports medians, ratios and peak
# memory. Usage: bench/run.sh [build directory] [rounds]
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_program plomwave
plomwave="$build/plomwave"
mkdir -p "$work/large" "$work/medium" "$work/run-large" "$work/run-medium"

large_length=$((64 * 1024 * 1024))
head -c "$large_length" /dev/urandom > "$work/large/SE00_01.bin"
(cd "$work/medium" && "$build/make_demo_medium")
printf '0\n%d\n' "$large_length" > "$work/large-answers"
printf '4\n0\n' > "$work/medium-answers"
have_sox=no
command -v sox > /dev/null && have_sox=yes

# Seconds that one run of the command takes, as a decimal. Every command runs in a subshell
# in its run directory (run-large or run-medium, after the first word of the command's name),
# and after a sync, so that none pays for another's start or writeback.
seconds() {
  local start end
  sync
  start=$EPOCHREALTIME
  (cd "$work/run-${1%%_*}" && "$@")
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { sort -g "$1" | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.4f to %.4f s", low, high }'; }

large_cut() { "$plomwave" "$work/large/" 0 < "$work/large-answers" > /dev/null; }
large_copy() { cp "$work/large/SE00_01.bin" copy.bin; }
large_sox() { sox -t raw -r 11025 -e signed -b 8 -c 1 "$work/large/SE00_01.bin" -t wav -e unsigned -b 8 sox.wav; }
medium_cut() { "$plomwave" "$work/medium/" < "$work/medium-answers" > /dev/null; }
medium_copy() { cp "$work/medium/SE04_01.bin" copy-medium.bin; }

for name in large_cut large_copy large_sox medium_cut medium_copy; do : > "$work/$name.times"; done
for ((round = 0; round < rounds; round++)); do
  seconds large_cut >> "$work/large_cut.times"
  seconds large_copy >> "$work/large_copy.times"
  [ "$have_sox" = yes ] && seconds large_sox >> "$work/large_sox.times"
  seconds medium_cut >> "$work/medium_cut.times"
  seconds medium_copy >> "$work/medium_copy.times"
done

for name in large_cut large_copy large_sox medium_cut medium_copy; do
  declare "$name=$(median < "$work/$name.times")"
done

verdict() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi; }

echo "plomwave benchmark: $(nproc) cores, $rounds rounds, medians"
printf '64 MiB whole cut:  plomwave %.4f s   cp %.4f s' "$large_cut" "$large_copy"
[ "$have_sox" = yes ] && printf '   sox %.4f s' "$large_sox"
echo
echo "  plomwave ranged $(range "$work/large_cut.times"), cp $(range "$work/large_copy.times")"
ratio_cp=$(echo "$large_cut / $large_copy" | bc -l)
printf '  plomwave / cp  = %.2f  (target at most 3.0: %s)\n' "$ratio_cp" "$(verdict "$ratio_cp" 3)"
if [ "$have_sox" = yes ]; then
  ratio_sox=$(echo "$large_cut / $large_sox" | bc -l)
  printf '  plomwave / sox = %.2f  (target at most 0.4: %s)\n' "$ratio_sox" "$(verdict "$ratio_sox" 0.4)"
else
  echo "  sox is not installed: no comparison with sox"
fi
if [ -x /usr/bin/time ]; then
  peak_kib=$(cd "$work/run-large" && /usr/bin/time -f '%M' "$plomwave" "$work/large/" 0 < "$work/large-answers" 2>&1 > /dev/null | tail -n 1)
  limit_kib=$(( (4 * large_length + 32 * 1024 * 1024) / 1024 ))
  printf '  peak memory    = %d KiB (target at most %d KiB, 4 x cut + 32 MiB: %s)\n' \
    "$peak_kib" "$limit_kib" "$(verdict "$peak_kib" "$limit_kib")"
else
  echo "  /usr/bin/time is not installed: no peak memory"
fi
printf 'Standard-mode cut of a real-size file (205078 bytes):  plomwave %.4f s   cp %.4f s\n' \
  "$medium_cut" "$medium_copy"
ratio_medium=$(echo "$medium_cut / $medium_copy" | bc -l)
printf '  plomwave / cp  = %.2f  (target at most 1.5: %s)\n' "$ratio_medium" "$(verdict "$ratio_medium" 1.5)"
