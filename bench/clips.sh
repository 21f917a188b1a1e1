#!/usr/bin/env bash
# Times plomclips on a 64 MiB source of speech against the floor of copying the same bytes
# (cp), and against ffmpeg's silencedetect where ffmpeg is installed, and on a medium of the
# real CD's size (the demo medium's eight files of about 208 KB); reports medians, the ratios
# against the targets and plomclips' peak memory. The speech is recorded (see below).
# Usage: bench/clips.sh [build directory] [rounds]
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_program plomclips
plomclips="$build/plomclips"
size=$((64 * 1024 * 1024))

# Two sources of 64 MiB: recorded telephone prompts in five languages, few and long lines
# (asterisk-core-sounds-*-wav; espeak-ng phrases, else the demo medium's voiced bursts, where
# they are missing), and the demo medium repeated, many short lines, as the CD has. Each is
# timed against cp copying the same bytes, on every processor and pinned to one (taskset -c 0,
# for plomclips and cp alike); the CD's size against the finder without the half-speed mark.
prompts=(/usr/share/asterisk/sounds/{en,es,fr,it,ru}/*.wav)
if command -v sox > /dev/null && [ -f "${prompts[0]}" ]; then
  speech="recorded telephone prompts"
  n=0
  for ((i = 0; i < ${#prompts[@]}; i += 37)); do
    n=$((n + 1))
    sox -D "${prompts[$i]}" -r 11025 -e signed -b 8 -c 1 -t raw "$work/line$(printf %03d $n).raw" \
      gain -n -$((n % 10 * 2 + 1)) pad 0.1 0.7
  done
  cat "$work"/line*.raw > "$work/medium.raw"
elif command -v espeak-ng > /dev/null && command -v sox > /dev/null; then
  speech="espeak-ng phrases"
  n=0
  for phrase in "ja:こんにちは、きょうはいいてんきですね" "ja:ありがとうございます" "ja:おはよう" \
                "ja:ちょっとまって" "en-us:good morning" "ja:わかりました" "ko:안녕하세요" "ja:またね"; do
    n=$((n + 1))
    espeak-ng -v "${phrase%%:*}" -w "$work/phrase.wav" "${phrase#*:}"
    sox -D "$work/phrase.wav" -r 11025 -e signed -b 8 -c 1 -t raw "$work/line$n.raw" gain -n -$((n * 2)) pad 0.1 0.7
  done
  cat "$work"/line*.raw > "$work/medium.raw"
else
  speech="the demo medium's voiced bursts (sox is not installed)"
  (cd "$work" && "$build/make_demo_medium" && cat SE0*_01.bin > medium.raw)
fi
mkdir "$work/cd"
(cd "$work/cd" && "$build/make_demo_medium")
cat "$work"/cd/SE0*_01.bin > "$work/demo.raw"
# Doubles a medium until it reaches the size, and cuts it there.
repeat_to_size() {
  while [ "$(stat -c %s "$1")" -lt "$size" ]; do
    cat "$1" "$1" > "$work/twice.raw" && mv "$work/twice.raw" "$1"
  done
  head -c "$size" "$1" > "$2"
}
repeat_to_size "$work/medium.raw" "$work/speech.bin"
repeat_to_size "$work/demo.raw" "$work/demo.bin"
rm "$work/medium.raw" "$work/demo.raw"
have_ffmpeg=no
command -v ffmpeg > /dev/null && have_ffmpeg=yes
pin=()
command -v taskset > /dev/null && taskset -c 0 true 2> /dev/null && pin=(taskset -c 0)

seconds() {
  local start end
  sync
  start=$EPOCHREALTIME
  "$@"
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { if [ "$(echo "$1" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi; }

analyse() { "$plomclips" "$work/$1.bin" > /dev/null; }
analyse_pinned() { "${pin[@]}" "$plomclips" "$work/$1.bin" > /dev/null; }
copy() { cp "$work/$1.bin" "$work/copy.bin"; }
copy_pinned() { "${pin[@]}" cp "$work/$1.bin" "$work/copy.bin"; }
analyse_cd() { "$plomclips" --medium "$work/cd/" > /dev/null; }
silencedetect() {
  ffmpeg -hide_banner -nostats -f s8 -ar 11025 -ac 1 -i "$work/speech.bin" -af silencedetect=n=-40dB:d=0.3 -f null - \
    2> /dev/null
}

runs=(analyse copy)
[ ${#pin[@]} -gt 0 ] && runs+=(analyse_pinned copy_pinned)
for source in speech demo; do
  for run in "${runs[@]}"; do : > "$work/$run-$source.times"; done
done
: > "$work/ffmpeg.times"
: > "$work/cd.times"
for ((round = 0; round < rounds; round++)); do
  for source in speech demo; do
    for run in "${runs[@]}"; do seconds "$run" "$source" >> "$work/$run-$source.times"; done
  done
  seconds analyse_cd >> "$work/cd.times"
done
[ "$have_ffmpeg" = yes ] && for ((round = 0; round < 3; round++)); do seconds silencedetect >> "$work/ffmpeg.times"; done

echo "plomclips benchmark: $(nproc) cores, $rounds rounds, medians; each source 64 MiB"
for source in speech demo; do
  lines=$(LC_ALL=C.UTF-8 "$plomclips" "$work/$source.bin" | grep -c '^ *[0-9]')
  if [ "$source" = speech ]; then echo "  $speech, $lines lines found:"; else echo "  the demo medium repeated, $lines lines found:"; fi
  analyse_median=$(median < "$work/analyse-$source.times")
  copy_median=$(median < "$work/copy-$source.times")
  ratio=$(echo "$analyse_median / $copy_median" | bc -l)
  printf '    every processor: plomclips %.4f s   cp %.4f s   plomclips / cp = %.2f  (target at most 1.0: %s)\n' \
    "$analyse_median" "$copy_median" "$ratio" "$(verdict "$ratio <= 1")"
  if [ ${#pin[@]} -gt 0 ]; then
    analyse_median=$(median < "$work/analyse_pinned-$source.times")
    copy_median=$(median < "$work/copy_pinned-$source.times")
    ratio=$(echo "$analyse_median / $copy_median" | bc -l)
    printf '    one processor:   plomclips %.4f s   cp %.4f s   plomclips / cp = %.2f  (target at most 1.5: %s)\n' \
      "$analyse_median" "$copy_median" "$ratio" "$(verdict "$ratio <= 1.5")"
  else
    echo "    one processor: taskset is not installed or cannot pin to processor 0"
  fi
done
cd_median=$(median < "$work/cd.times")
printf '  the real CD'"'"'s size, 8 files of about 208 KB: %.4f s  (target at most 0.100 s: %s)\n' "$cd_median" \
  "$(verdict "$cd_median <= 0.1")"
# The finder without the mark, timed inside one process by scan_benchmark (built where Google
# Benchmark is installed), the same files read whole; plomclips' run without the mark is its
# run less the mark's share.
if [ -x "$build/scan_benchmark" ]; then
  "$build/scan_benchmark" --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv "$work"/cd/SE0*_01.bin 2> /dev/null > "$work/scan.csv"
  scan_median() { awk -F, -v name="\"$1/real_time_median\"" '$1 == name { print $3 / 1000 }' "$work/scan.csv"; }
  without=$(scan_median finder_without_mark)
  one_thread=$(scan_median finder_with_mark_one_thread)
  with=$(scan_median finder_with_mark)
  printf '    in one process: the finder %.2f ms, with the mark %.2f ms (on one thread %.2f ms): %.2f times\n' \
    "$(echo "$without * 1000" | bc -l)" "$(echo "$with * 1000" | bc -l)" "$(echo "$one_thread * 1000" | bc -l)" \
    "$(echo "$with / $without" | bc -l)"
  ratio=$(echo "$cd_median / ($cd_median - $with + $without)" | bc -l)
  printf '    plomclips with the mark / without it = %.2f  (target at most 1.25: %s)\n' "$ratio" \
    "$(verdict "$ratio <= 1.25")"
else
  echo "    no scan_benchmark in $build (Google Benchmark, libbenchmark-dev): no time of the finder without the mark"
fi
if [ "$have_ffmpeg" = yes ]; then
  ffmpeg_median=$(median < "$work/ffmpeg.times")
  printf '  ffmpeg silencedetect %.4f s: plomclips is %.0f times faster\n' "$ffmpeg_median" \
    "$(echo "$ffmpeg_median / $(median < "$work/analyse-speech.times")" | bc -l)"
fi
if [ -x /usr/bin/time ]; then
  : > "$work/empty.bin"
  base_kib=$(/usr/bin/time -f '%M' "$plomclips" "$work/empty.bin" 2>&1 > /dev/null | tail -n 1)
  limit_kib=$((size / 100 / 1024 + 4 * 1024))
  for source in speech demo; do
    peak_kib=$(/usr/bin/time -f '%M' "$plomclips" "$work/$source.bin" 2>&1 > /dev/null | tail -n 1)
    printf '  peak memory, %s: %d KiB, %d KiB above an empty source (target at most %d KiB, 1/100 of the source + 4 MiB: %s)\n' \
      "$source" "$peak_kib" "$((peak_kib - base_kib))" "$limit_kib" "$(verdict "$peak_kib <= $limit_kib")"
  done
else
  echo "  /usr/bin/time is not installed: no peak memory"
fi
