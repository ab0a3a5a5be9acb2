#!/usr/bin/env bash
# Builds the patch set that Allegro's software MIDI player (DIGMID) needs to play the music:
# a patches.dat made by pat2dat from Debian's freepats, holding only the instruments and
# drums that the given MIDI files use.
#
# Usage: tools/make_patches.sh OUTPUT_PATH MIDI_FILE...
#   e.g. tools/make_patches.sh build/patches.dat DATA/SOUNDS/music.mid
#
# Needs the packages freepats and liballegro4-dev (for pat2dat). Writes nothing but
# OUTPUT_PATH and a temporary folder that it removes again; safe to run again.
#
# pat2dat reads the Gravis index format, not the TiMidity one that freepats ships: there
# melodic patches are numbered 1-128 (GM program + 1) and drums sit in a
# "129-256 begin_multipatch" block numbered by MIDI note. It resolves the patch paths from
# the index's own folder. So we write a translated index beside links to freepats' folders.
set -euo pipefail

die() {
  echo "make_patches.sh: $*" >&2
  exit 1
}

[ $# -ge 2 ] || die "usage: make_patches.sh OUTPUT_PATH MIDI_FILE..."

cfg=${FREEPATS_CFG:-/etc/timidity/freepats.cfg}
command -v pat2dat >/dev/null 2>&1 || die "pat2dat not found (install liballegro4-dev)"
[ -r "$cfg" ] || die "$cfg not found (install freepats)"

out=$1
shift
# absolute form of a path whose folder exists and can be entered
absolute() {
  local dir
  dir=$(cd -- "$(dirname -- "$1")" 2>/dev/null && pwd) || return 1
  printf '%s/%s\n' "$dir" "$(basename -- "$1")"
}

out_abs=$(absolute "$out") || die "output folder of $out does not exist or cannot be entered"
out_dir=$(dirname -- "$out_abs")
[ -w "$out_dir" ] || die "cannot write to $out_dir"
[ ! -d "$out_abs" ] || die "$out_abs is a folder"

mids=()
for m in "$@"; do
  if [ ! -f "$m" ] || [ ! -r "$m" ]; then die "cannot read MIDI file $m"; fi
  abs=$(absolute "$m") || die "cannot read MIDI file $m"
  mids+=("$abs")
done

# where the .pat files live: the index's "dir" line, else next to the index
pat_dir=$(awk '$1 == "dir" { print $2; exit }' "$cfg")
[ -n "$pat_dir" ] || pat_dir=$(dirname -- "$cfg")
[ -d "$pat_dir" ] || die "patch folder $pat_dir not found"

work=$(mktemp -d "${TMPDIR:-/tmp}/make_patches.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

for sub in "$pat_dir"/*/; do
  ln -s -- "${sub%/}" "$work/$(basename -- "$sub")"
done

# TiMidity index -> Gravis index; only bank 0 and drum set 0, options such as amp= dropped
awk '
  { sub(/#.*/, "") }
  $1 == "bank"    { section = ($2 == 0) ? "bank" : "skip"; next }
  $1 == "drumset" { section = ($2 == 0) ? "drum" : "skip"; next }
  $1 ~ /^[0-9]+$/ && NF >= 2 {
    if (section == "bank") prog[$1 + 0] = $2
    else if (section == "drum") drum[$1 + 0] = $2
  }
  END {
    for (i = 0; i < 128; i++) if (i in prog) print i + 1, prog[i]
    print "129-256 begin_multipatch default blank"
    for (i = 0; i < 128; i++) if (i in drum) print i, drum[i]
    print "end_multipatch"
  }
' "$cfg" >"$work/default.cfg"
grep -q '^[0-9]' "$work/default.cfg" || die "no patches found in $cfg"

log=$work/pat2dat.log
if ! (cd "$work" && pat2dat -o -c "$work/patches.dat" "$work/default.cfg" "${mids[@]}") >"$log" 2>&1; then
  cat "$log" >&2
  die "pat2dat failed"
fi
if grep -q "can't find" "$log"; then
  grep "can't find" "$log" >&2
  die "freepats lacks an instrument that the music uses"
fi
[ -s "$work/patches.dat" ] || die "pat2dat wrote no patches.dat"

mv -f -- "$work/patches.dat" "$out_abs"
echo "make_patches.sh: wrote $out_abs ($(wc -c <"$out_abs") bytes)"
