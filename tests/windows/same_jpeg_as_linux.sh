#!/usr/bin/env bash
# same_jpeg_as_linux.sh LINUX_CONVERTER WINE WINDOWS_CONVERTER SAMPLE_FOLDER
#
# Converts every HEIC sample with both builds of the converter, the Windows one into a folder
# whose name is outside the ANSI code page, and fails unless every pair of JPEGs is identical.
set -euo pipefail
linux=$1 wine=$2 windows=$3 samples=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Zoë фото 📷"
count=0
for sample in "$samples"/*.HEIC "$samples"/*.heic "$samples"/*.heif; do
  [ -e "$sample" ] || continue
  name=$(basename "$sample")
  "$linux" "$sample" "$work/$name.linux.jpg" >/dev/null
  "$wine" "$windows" "Z:$sample" "Z:$work/Zoë фото 📷/$name.jpg" >/dev/null
  if ! cmp "$work/$name.linux.jpg" "$work/Zoë фото 📷/$name.jpg"; then
    echo "the Windows converter wrote other bytes for $name" >&2
    exit 1
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no samples in $samples" >&2; exit 1; }
echo "$count samples give identical JPEGs"
