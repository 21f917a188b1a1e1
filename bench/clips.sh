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

# One medium of lines with pauses, repeated to 64 MiB: recorded telephone prompts in five
# languages (asterisk-core-sounds-*-wav) where installed, else espeak-ng phrases, else the
# demo medium's voiced bursts.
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
while [ "$(stat -c %s "$work/medium.raw")" -lt "$size" ]; do
  cat "$work/medium.raw" "$work/medium.raw" > "$work/twice.raw" && mv "$work/twice.raw" "$work/medium.raw"
done
head -c "$size" "$work/medium.raw" > "$work/speech.bin"
have_ffmpeg=no
command -v ffmpeg > /dev/null && have_ffmpeg=yes

seconds() {
  local start end
  sync
  start=$EPOCHREALTIME
  "$@"
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

analyse() { "$plomclips" "$work/speech.bin" > /dev/null; }
mkdir "$work/cd"
(cd "$work/cd" && "$build/make_demo_medium")
analyse_cd() { "$plomclips" --medium "$work/cd/" > /dev/null; }
copy() { cp "$work/speech.bin" "$work/copy.bin"; }
silencedetect() {
  ffmpeg -hide_banner -nostats -f s8 -ar 11025 -ac 1 -i "$work/speech.bin" -af silencedetect=n=-40dB:d=0.3 -f null - \
    2> /dev/null
}

: > "$work/analyse.times"
: > "$work/copy.times"
: > "$work/ffmpeg.times"
: > "$work/cd.times"
for ((round = 0; round < rounds; round++)); do
  seconds analyse >> "$work/analyse.times"
  seconds copy >> "$work/copy.times"
  seconds analyse_cd >> "$work/cd.times"
done
[ "$have_ffmpeg" = yes ] && for ((round = 0; round < 3; round++)); do seconds silencedetect >> "$work/ffmpeg.times"; done
analyse_median=$(median < "$work/analyse.times")
copy_median=$(median < "$work/copy.times")

lines=$(LC_ALL=C.UTF-8 "$plomclips" "$work/speech.bin" | grep -c '^ *[0-9]')
echo "plomclips benchmark: $(nproc) cores, $rounds rounds, medians; a 64 MiB source of $speech, $lines lines found"
printf '  plomclips %.4f s   cp %.4f s\n' "$analyse_median" "$copy_median"
ratio=$(echo "$analyse_median / $copy_median" | bc -l)
verdict=$(if [ "$(echo "$ratio <= 2" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi)
printf '  plomclips / cp = %.2f  (target at most 2.0: %s)\n' "$ratio" "$verdict"
cd_median=$(median < "$work/cd.times")
printf '  the real CD'"'"'s size, 8 files of about 208 KB: %.4f s  (target at most 0.100 s: %s)\n' "$cd_median" \
  "$(if [ "$(echo "$cd_median <= 0.1" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi)"
if [ "$have_ffmpeg" = yes ]; then
  ffmpeg_median=$(median < "$work/ffmpeg.times")
  printf '  ffmpeg silencedetect %.4f s: plomclips is %.0f times faster\n' "$ffmpeg_median" \
    "$(echo "$ffmpeg_median / $analyse_median" | bc -l)"
fi
if [ -x /usr/bin/time ]; then
  : > "$work/empty.bin"
  base_kib=$(/usr/bin/time -f '%M' "$plomclips" "$work/empty.bin" 2>&1 > /dev/null | tail -n 1)
  peak_kib=$(/usr/bin/time -f '%M' "$plomclips" "$work/speech.bin" 2>&1 > /dev/null | tail -n 1)
  limit_kib=$((size / 100 / 1024 + 4 * 1024))
  printf '  peak memory    = %d KiB, %d KiB above an empty source (target at most %d KiB, 1/100 of the source + 4 MiB: %s)\n' \
    "$peak_kib" "$((peak_kib - base_kib))" "$limit_kib" \
    "$(if [ "$peak_kib" -le "$limit_kib" ]; then echo met; else echo MISSED; fi)"
else
  echo "  /usr/bin/time is not installed: no peak memory"
fi
