#!/bin/sh
# make_pages.sh CONVERT CWEBP OUT COUNT: COUNT WebP pages of 1200 x 1600,
# 1.webp ... COUNT.webp, each a different window of one seeded plasma
# picture (the fine, irregular detail of a photographed page) with a line
# of large text, encoded by cwebp at its default quality (75), as books are
# served.
set -eu
convert=$1 cwebp=$2 out=$3 count=$4
mkdir -p "$out"
"$convert" -size 2000x2400 -seed 22 plasma:fractal -depth 8 "PNG24:$out/plasma.png"
n=1
while [ "$n" -le "$count" ]; do
  x=$(( (n * 131) % 800 )) y=$(( (n * 197) % 800 ))
  "$convert" "$out/plasma.png" -crop "1200x1600+$x+$y" +repage -fill white -stroke black \
    -pointsize 96 -annotate +80+200 "Page $n" "PNG24:$out/page.png"
  "$cwebp" -quiet -q 75 "$out/page.png" -o "$out/$n.webp"
  n=$((n + 1))
done
rm -f "$out/plasma.png" "$out/page.png"
