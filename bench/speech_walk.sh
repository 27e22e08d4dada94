#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sample walked headless with speech on, in the four languages: renders
# the walk's sound with speech and without, and for every utterance prints
# its language, how loud the speech alone is (the difference of the two
# recordings) beside the tune under it, and its text; a spectrogram of the
# whole walk goes beside the WAV files. Needs sox.
# Usage: bench/speech_walk.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=${1:?build directory}
out=${2:-$build/speech-walk}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
viewer=$build/app/rpkview
run() { "$viewer" --headless --dir="$build/demo" --keys="$here/speech_walk.keys" "$@"; }
run --speech --speech-log="$out/speech.txt" --wav="$out/speech.wav"
run --wav="$out/plain.wav"
sox -m -v 1 "$out/speech.wav" -v -1 "$out/plain.wav" "$out/speech-alone.wav"
sox "$out/speech.wav" -n spectrogram -x 3000 -y 513 -z 90 -t "the walk with speech" \
  -o "$out/speech.png"

rms_db() {  # file, start s, length s: the RMS level in dBFS
  sox "$1" -n trim "$2" "$3" stat 2>&1 |
    awk '/RMS +amplitude/ { if ($3 > 0) printf "%6.1f", 20 * log($3) / log(10); else printf "  -inf" }'
}
seconds() { awk -v t="$1" 'BEGIN { printf "%.3f", t * 1280 / 1193182 }'; }

mapfile -t lines <"$out/speech.txt"
total=$(soxi -D "$out/speech.wav")
printf '%-4s %8s %8s %10s %9s  %s\n' lang at_s length_s speech_dB tune_dB text
for ((i = 0; i < ${#lines[@]}; ++i)); do
  IFS=$'\t' read -r tick lang text <<<"${lines[i]}"
  [[ -n "$lang" ]] || continue
  start=$(seconds "$tick")
  if ((i + 1 < ${#lines[@]})); then
    end=$(seconds "${lines[i + 1]%%$'\t'*}")
  else
    end=$total
  fi
  length=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  printf '%-4s %8s %8s %10s %9s  %s\n' "$lang" "$start" "$length" \
    "$(rms_db "$out/speech-alone.wav" "$start" "$length")" \
    "$(rms_db "$out/plain.wav" "$start" "$length")" "${text:0:60}"
done
echo "the recordings and the spectrogram: $out"
