#!/usr/bin/env bash
# Renders the program's icon, src/app/icons/zelma.svg, into the pictures kept beside it: one PNG
# per size the window takes (16, 32, 48 and 256 pixels) and zelma.ico with every size Windows
# asks of a program's icon (16 to 256). Run it after changing the SVG and keep its results.
# With --check it renders into a temporary folder and fails when the kept pictures differ from
# what the SVG gives. Needs rsvg-convert (librsvg2-bin) and ImageMagick (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
icons=src/app/icons
for tool in rsvg-convert convert compare; do
    command -v "$tool" >/dev/null || { echo "render-icon: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
out=$icons
if [ "${1:-}" = --check ]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
ico_sizes=(16 20 24 32 40 48 64 256)
window_sizes=(16 32 48 256)
pngs=()
for size in "${ico_sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" "$icons/zelma.svg" -o "$out/render-$size.png"
    pngs+=("$out/render-$size.png")
done
for size in "${window_sizes[@]}"; do
    # No time stamps in the file: the same SVG gives the same bytes.
    convert "$out/render-$size.png" -strip "PNG32:$out/zelma-$size.png"
done
convert "${pngs[@]}" "$out/zelma.ico"
rm -f "${pngs[@]}"

if [ "$out" != "$icons" ]; then
    for file in zelma.ico "${window_sizes[@]/%/.png}"; do
        [ "$file" = zelma.ico ] || file=zelma-$file
        # Pixel for pixel, every picture of the file (an .ico holds one per size).
        count=$(identify "$icons/$file" | wc -l)
        [ "$count" = "$(identify "$out/$file" | wc -l)" ] ||
            { echo "render-icon: $icons/$file holds other sizes than zelma.svg gives" >&2; exit 1; }
        for ((i = 0; i < count; i++)); do
            differing=$(compare -metric AE "${icons}/${file}[$i]" "${out}/${file}[$i]" null: 2>&1) || true
            [ "$differing" = 0 ] ||
                { echo "render-icon: $icons/$file differs from zelma.svg (scripts/render-icon.sh)" >&2; exit 1; }
        done
    done
    echo "render-icon: the kept icons are zelma.svg's"
fi
