#!/usr/bin/env bash
# Draws the client's own artwork and sounds. Everything here is generated from
# shapes and tones, so the outputs can be remade at any time:
#   bash ui/tools/make-artwork.sh
# Needs ImageMagick (convert), cwebp and sox.
set -euo pipefail
cd "$(dirname "$0")/../public"
mkdir -p assets audio
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Brand mark: a shield with a stylised peak on a dark disc.
brand_png() { # size out.png
  local s=$1 out=$2
  convert -size 616x616 radial-gradient:'#21344f'-'#0b1320' \
    -fill none -stroke '#d6a645' -strokewidth 14 -draw "circle 308,308 308,22" \
    -stroke none -fill '#1a2a40' \
    -draw "polygon 308,96 496,168 476,372 308,520 140,372 120,168" \
    -fill '#d6a645' \
    -draw "polygon 308,132 462,190 446,362 308,484 170,362 154,190" \
    -fill '#13203a' \
    -draw "polygon 308,170 428,214 416,350 308,446 200,350 188,214" \
    -fill '#f2cf7a' -draw "polygon 200,382 268,270 300,318 336,244 418,382" \
    -fill '#13203a' -draw "polygon 248,382 300,318 322,350 336,330 372,382" \
    -resize "${s}x${s}" "$out"
}

# Scene: a sky gradient, layered ridges and a lit disc; colours per scene.
scene() { # width height sky_top sky_bottom ridge_far ridge_near glow out
  local w=$1 h=$2 top=$3 bottom=$4 far=$5 near=$6 glow=$7 out=$8
  local gx=$((w * 68 / 100)) gy=$((h * 34 / 100)) gr=$((h / 9))
  local y1=$((h * 58 / 100)) y2=$((h * 72 / 100)) y3=$((h * 84 / 100))
  convert -size "${w}x${h}" gradient:"$top"-"$bottom" \
    -fill "$glow" -draw "circle $gx,$gy $((gx + gr)),$gy" \
    -fill "$far" -draw "polygon 0,$y1 $((w*14/100)),$((y1 - h/7)) $((w*31/100)),$((y1 - h/20)) $((w*52/100)),$((y1 - h/5)) $((w*73/100)),$((y1 - h/16)) $((w*88/100)),$((y1 - h/8)) $w,$((y1 - h/30)) $w,$h 0,$h" \
    -fill "$near" -draw "polygon 0,$y2 $((w*20/100)),$((y2 - h/12)) $((w*42/100)),$((y2 + h/40)) $((w*63/100)),$((y2 - h/9)) $((w*81/100)),$((y2 - h/40)) $w,$((y2 - h/14)) $w,$h 0,$h" \
    -fill '#0a0f18' -draw "polygon 0,$y3 $((w*35/100)),$((y3 - h/30)) $((w*60/100)),$((y3 + h/50)) $w,$((y3 - h/25)) $w,$h 0,$h" \
    "$out"
}

webp() { cwebp -quiet -q "${3:-78}" "$1" -o "$2"; }

brand_png 616 "$tmp/brand.png"
webp "$tmp/brand.png" assets/club-brand.webp 90

# name         top       bottom    far       near      glow
scenes=(
  "northstar   #0e1a33   #3a5a8c   #22365a   #15243d   #f4e6b0"
  "hawk        #2a1208   #b8612a   #5a2c14   #331709   #ffd27a"
  "nightsail   #050b1a   #1f3a66   #162a4a   #0c1830   #cfe3ff"
  "aurora      #071a1c   #2e8c7a   #1b4a48   #0e2b2c   #c6ffe6"
  "graywolf    #15171c   #6b7280   #3a3f4a   #23262d   #e5e7eb"
)
for row in "${scenes[@]}"; do
  read -r name top bottom far near glow <<<"$row"
  scene 1254 1254 "$top" "$bottom" "$far" "$near" "$glow" "$tmp/$name.png"
  webp "$tmp/$name.png" "assets/club-$name-v23.webp"
  # The earlier variants keep the same scene with a softer sky.
  convert "$tmp/$name.png" -modulate 92,80 "$tmp/$name-old.png"
  webp "$tmp/$name-old.png" "assets/club-$name.webp"
done

scene 1986 792 '#0b1628' '#3c6aa8' '#213a60' '#132540' '#ffe3a1' "$tmp/hero.png"
webp "$tmp/hero.png" assets/club-hero.webp

scene 2003 785 '#3b0d16' '#d9485f' '#7a1f30' '#4a1020' '#ffe08a' "$tmp/newcomer.png"
webp "$tmp/newcomer.png" assets/club-newcomer.webp
# A flat palette keeps the PNG variant small.
convert "$tmp/newcomer.png" -dither None -colors 48 -strip PNG8:assets/club-newcomer-live.png

scene 1681 936 '#10212b' '#2f7d8f' '#1e4d58' '#122f37' '#ffd37a' "$tmp/recruit.png"
webp "$tmp/recruit.png" assets/club-recruit.webp

# Application icon at every size the window and the icon group use.
convert "$tmp/brand.png" -background none -define icon:auto-resize=256,64,48,32,24,16 favicon.ico

# Sounds: a rising two-note chime for a new dispatch, a short soft blip for a customer message.
sox -n -r 22050 -b 16 -c 1 "$tmp/d1.wav" synth 0.18 sine 880 fade q 0.005 0.18 0.08
sox -n -r 22050 -b 16 -c 1 "$tmp/d2.wav" synth 0.32 sine 1318.5 fade q 0.005 0.32 0.22
sox "$tmp/d1.wav" "$tmp/d1.wav" "$tmp/d2.wav" audio/dispatch.wav gain -3
sox -n -r 22050 -b 16 -c 1 audio/customer-message.wav synth 0.16 sine 1046.5 sine 1568 fade q 0.004 0.16 0.1 gain -6
echo "artwork written under $(pwd)"
