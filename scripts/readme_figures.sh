#!/usr/bin/env bash
# Draws the README's pictures of each kind of figure at one journal column
# (85 mm, texts at 8 pt) from the bundled Lansing Woods trees, with the
# programs of the build folder given (default build), into doc/figures/.
# The PNGs are at 150 dpi to keep them small; the same commands with -o
# NAME.pdf give the figures a journal takes.
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/$build/bin
out=$top/doc/figures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
"$bin"/kalvor-import "$top"/examples/lansing/points.csv --sort --window 0,1,0,1 --duplicates keep --params --title "Lansing Woods" >/dev/null
"$bin"/kalvor >/dev/null
printf '19 1 7 0.02 0.2 0.012\r\n1\r\nLansing, envelope of 19 maps\r\nmap.dat\r\nrank.dat\r\nenvelope.dat\r\nenvelope.txt\r\n' > 'SAMP.ST$'
"$bin"/kalvor >/dev/null
"$bin"/kalvor-test map.dat --radius 0.02 --max 0.2 --step 0.012 --null torus --nsim 999 --graph lansing.env -o lansing.csv >/dev/null
column=(--width 85mm --dpi 150 --units "924 ft" --caption none)
"$bin"/kalvor-plot graph.dat --envelope envelope.dat --legend species.txt --report report.txt --report envelope.txt \
    "${column[@]}" --panels mci,delta -o "$out"/lansing-envelope-85mm.png >/dev/null
"$bin"/kalvor-plot graph.dat --legend species.txt --report report.txt "${column[@]}" --panels species \
    --named-species 3 -o "$out"/lansing-species-85mm.png >/dev/null
"$bin"/kalvor-plot lansing.env "${column[@]}" -o "$out"/lansing-torus-85mm.png >/dev/null
"$bin"/kalvor-test map.dat --radius 0.02 --max 0.2 --step 0.012 --null torus --nsim 199 --statistic species:all \
    --species-table species.csv --departures departures.csv --local local.csv --local-radii 0.1 >/dev/null
"$bin"/kalvor-plot species.csv --departures departures.csv "${column[@]}" -o "$out"/lansing-species-table-85mm.png \
    >/dev/null
"$bin"/kalvor-plot local.csv --window-file map.dat "${column[@]}" -o "$out"/lansing-local-85mm.png >/dev/null
"$bin"/kalvor-test map.dat --radius 0.02 --max 0.2 --step 0.012 --null hpp:auto --nsim 39 --intensity intensity.txt \
    >/dev/null 2>&1
"$bin"/kalvor-plot intensity.txt --window-file map.dat "${column[@]}" -o "$out"/lansing-intensity-85mm.png >/dev/null
ls -l "$out"
