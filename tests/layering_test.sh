#!/usr/bin/env bash
# The layers as the linker sees them: no library below the windows, and not
# corvane-cli, uses a symbol of Qt's GUI, Widgets or Print Support modules or
# of libcups, and corvane-cli links none of them (nor X or GL). Beside it, the
# include lines of each folder: a folder includes only the folders below it.
# Usage: layering_test.sh SOURCE_DIR CORVANE_CLI LIBRARY...
set -euo pipefail
source_dir=$1 cli=$2
shift 2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

qt_lib_dir=$(dirname "$(ldd "$cli" | awk '/libQt6Core/ { print $3 }')")
gui_libs=("$qt_lib_dir"/libQt6Gui.so.6 "$qt_lib_dir"/libQt6Widgets.so.6 "$qt_lib_dir"/libQt6PrintSupport.so.6)
gui_libs+=("$(ldconfig -p | awk '/libcups\.so\.2 / { print $NF; exit }')")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lib in "${gui_libs[@]}"; do
  [ -f "$lib" ] || fail "no $lib to compare with"
  nm -D --defined-only "$lib" | awk '{ print $3 }'
done | LC_ALL=C sort -u >"$work/gui-symbols"

for library in "$@" "$cli"; do
  nm --undefined-only "$library" 2>/dev/null | awk '{ print $2 }' | LC_ALL=C sort -u >"$work/used"
  LC_ALL=C comm -12 "$work/used" "$work/gui-symbols" >"$work/crossing"
  if [ -s "$work/crossing" ]; then
    fail "$(basename "$library") uses $(wc -l <"$work/crossing") GUI or printing symbols, e.g. $(head -3 "$work/crossing" | c++filt | tr '\n' ' ')"
  fi
done

needed=$(readelf -d "$cli" | awk '/NEEDED/ { gsub(/[][]/, "", $5); print $5 }')
for pattern in libQt6Gui libQt6Widgets libQt6PrintSupport libQt6DBus libcups libX libxcb libGL libEGL libOpenGL; do
  if grep -q "^$pattern" <<<"$needed"; then
    fail "corvane-cli needs $(grep "^$pattern" <<<"$needed" | tr '\n' ' ')"
  fi
done

# Each folder and what it may include of ours; Qt headers below the windows
# must be QtCore's.
qt_core=$(dirname "$(find /usr/include -path '*/qt6/QtCore/QObject' -print -quit)")
declare -A allowed=(
  [src/platform/process]="platform/process"
  [src/platform/files]="platform/process platform/files"
  [src/engine]="platform/process platform/files engine"
  [src/shell/cli]="platform/process platform/files engine output/ResultsFile output/ResultsChart.h output/SvgPicture.h output/Picture.h shell/cli"
)
for folder in "${!allowed[@]}"; do
  for source in "$source_dir/$folder"/*.h "$source_dir/$folder"/*.cpp; do
    [ -f "$source" ] || continue
    while read -r included; do
      ok=0
      for prefix in ${allowed[$folder]}; do
        [[ $included == "$prefix"* ]] && ok=1
      done
      [[ $included != */* ]] && ok=1 # beside it, in the same folder
      [[ $included == corvane/* ]] && ok=1 # the build's generated version header, no code
      [ $ok = 1 ] || fail "${source#"$source_dir"/} includes \"$included\""
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$source")
    while read -r header; do
      [ -e "$qt_core/$header" ] || fail "${source#"$source_dir"/} includes <$header>, which is not QtCore's"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(Q[^>]*\)>.*/\1/p' "$source")
    grep -n '#[[:space:]]*include[[:space:]]*<cups/' "$source" && fail "${source#"$source_dir"/} includes libcups"
  done
done
[ $failed = 0 ] && echo "the layers hold: $# libraries and corvane-cli use no GUI or printing symbol"
exit $failed
