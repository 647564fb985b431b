#!/usr/bin/env bash
# folivex-dl --pdf from start to end, on either system: a WebP book and a
# book of JPEG pages with a PNG page, from the sample site, written at the
# default quality, at --pdf-quality 60 and --pdf-lossless. Each PDF must
# pass qpdf --check, pdfinfo must count every page, each page pdftoppm
# draws must be close to the page file's picture (a PSNR floor per way),
# and JPEG pages must be the page files' bytes.
#   dl_pdf_e2e.sh BUILD_DIR FOLIVEX_DL SAMPLE_SITE [wine]
# With "wine", FOLIVEX_DL is folivex-dl.exe, run under the build tree's
# Wine; the site and the PDF tools run natively.
set -u

build=$1
dl=$2
site=$3
under_wine=${4:-}
work="$build/dl-pdf-e2e"
if [ "$under_wine" = wine ]; then
  # shellcheck source=/dev/null
  . "$build/wine-env.sh"
fi
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

# start_site NAME OPTIONS...: sets book_url.
start_site() {
  local name=$1
  shift
  run_site "$name" http "$site" --until-stdin-closes --title "$name" "$@"
}

# download OUT OPTIONS...: folivex-dl --pdf into OUT; sets dl_status.
download() {
  local out=$1
  shift
  mkdir -p "$out"
  if [ "$under_wine" = wine ]; then
    "$FOLIVEX_WINE" "$dl" -q --pdf "$@" -o "$(winepath -w "$out" 2>/dev/null)" "$book_url" \
      >"$out.log" 2>&1
  else
    "$dl" -q --pdf "$@" -o "$out" "$book_url" >"$out.log" 2>&1
  fi
  dl_status=$?
}

# psnr DRAWN REFERENCE: ImageMagick's PSNR in dB; 99 for equal pictures.
psnr() {
  local value
  value=$(compare -metric PSNR "$1" "$2" null: 2>&1)
  case $value in
    inf*) echo 99 ;;
    *) echo "${value%% *}" ;;
  esac
}

# check_book NAME WAY FLOOR: the PDF of book NAME written the WAY way.
check_book() {
  local name=$1 way=$2 floor=$3 out="$work/$1-$2"
  local pdf="$out/$name.pdf" folder="$out/$name"
  [ -f "$pdf" ] || { fail "$name $way: no PDF ($(cat "$out.log"))"; return; }
  qpdf --check "$pdf" >"$out.qpdf" 2>&1 || fail "$name $way: qpdf --check: $(cat "$out.qpdf")"
  local files=() n
  mapfile -t files < <(cd "$folder" && ls | sort -n)
  pdfinfo "$pdf" | grep -Eq "^Pages: +${#files[@]}\$" ||
    fail "$name $way: pdfinfo does not count ${#files[@]} pages: $(pdfinfo "$pdf" | grep Pages)"
  local images=()
  mapfile -t images < <(qpdf --show-pages --with-images "$pdf" | sed -n 's|.*/Im0: \([0-9]*\) 0 R.*|\1|p')
  [ "${#images[@]}" -eq "${#files[@]}" ] || { fail "$name $way: ${#images[@]} images"; return; }
  for n in $(seq 1 "${#files[@]}"); do
    local file="$folder/${files[n - 1]}"
    case $file in
      *.jpg)
        qpdf --show-object="${images[n - 1]}" --raw-stream-data "$pdf" >"$out.raw" &&
          cmp -s "$out.raw" "$file" || fail "$name $way: page $n is not the JPEG file's bytes"
        continue ;;
      *.webp) dwebp -quiet -ppm "$file" -o "$out.ref.ppm" ;;
      *) convert "$file" -background white -flatten "ppm:$out.ref.ppm" ;;
    esac
    # Drawn at four times one pixel to the point, every pixel of the
    # picture covers 4 x 4 pixels, whose mean gives it back (at one pixel
    # to the point pdftoppm blurs as it resamples).
    local size
    size=$(identify -format '%wx%h' "$out.ref.ppm")
    pdftoppm -r 288 -singlefile -f "$n" -l "$n" "$pdf" "$out.drawn" &&
      convert "$out.drawn.ppm" -filter box -resize "$size!" "$out.small.ppm" ||
      { fail "$name $way: pdftoppm cannot draw page $n"; continue; }
    local got
    got=$(psnr "$out.small.ppm" "$out.ref.ppm")
    awk -v got="$got" -v floor="$floor" 'BEGIN { exit !(got >= floor) }' ||
      fail "$name $way: page $n drawn at $got dB PSNR, below $floor"
    say "    $name $way: page $n ${files[n - 1]} at $got dB"
  done
}

# The ways of storing decoded pages and their PSNR floors, a few dB under
# what the sample pages give.
ways=("default::30" "q60:--pdf-quality 60:24" "lossless:--pdf-lossless:60")
run_book() {
  local name=$1
  shift
  say "--- $name"
  start_site "$name" "$@" || { fail "$name: the site did not start"; return; }
  local entry way options floor
  for entry in "${ways[@]}"; do
    IFS=: read -r way options floor <<<"$entry"
    # shellcheck disable=SC2086
    download "$work/$name-$way" $options
    [ "$dl_status" -eq 0 ] || fail "$name $way: folivex-dl exited with $dl_status: $(cat "$work/$name-$way.log")"
    check_book "$name" "$way" "$floor"
  done
  stop_site
}

run_book webp --format webp --pages 3 --width 120 --height 160
run_book mixed --pages 3 --png-page 2 --width 120 --height 160

if [ "$failures" -gt 0 ]; then
  say "$failures failure(s)"
  exit 1
fi
say "all PDFs sound, every page there and close to its picture"
