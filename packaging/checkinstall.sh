#!/usr/bin/env bash
# checkinstall.sh BUILD APP_ID VERSION MANPAGE_SOURCE: installs BUILD into a scratch
# DESTDIR under an unusual prefix and checks what a user or a desktop would look at:
# every file in its place, the desktop entry and AppStream metainfo valid, a manual
# page that names every option of --help, and the installed program's --version.
set -euo pipefail
build=$1 id=$2 version=$3 manpage=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/lumora-check
fail=0
bad() { echo "FAIL: $*"; fail=1; }

DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
root=$scratch$prefix
for f in bin/lumora bin/lumora-beats \
         libexec/lumora/lumora-bridge-sim libexec/lumora/lumora-lamp-panel libexec/lumora/lumora-demo-track \
         "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$id.svg" \
         "share/icons/hicolor/48x48/apps/$id.png" "share/icons/hicolor/256x256/apps/$id.png" \
         share/man/man1/lumora.1.gz share/man/man1/lumora-beats.1.gz \
         share/doc/lumora/copyright share/doc/lumora/changelog.gz; do
  [ -s "$root/$f" ] || bad "$f is not installed"
done
# nothing outside the prefix
outside=$(cd "$scratch" && find . -mindepth 1 -not -path "./opt" -not -path "./opt/lumora-check" \
          -not -path "./opt/lumora-check/*")
[ -z "$outside" ] || bad "installed outside the prefix: $outside"

# PNG sizes match their folders (width and height in the IHDR chunk, big-endian).
for size in 48 256; do
  dims=$(od --endian=big -An -tu4 -j16 -N8 "$root/share/icons/hicolor/${size}x${size}/apps/$id.png" | xargs)
  [ "$dims" = "$size $size" ] || bad "the ${size}x$size icon is $dims"
done

out=$(desktop-file-validate "$root/share/applications/$id.desktop" 2>&1) || bad "desktop-file-validate: $out"
[ -z "$out" ] || bad "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" 2>&1) ||
  bad "appstreamcli validate: $out"
# anything beyond the success line is a warning or a hint
[ "$(grep -cv -e '^✔' -e '^$' <<<"$out")" = 0 ] || bad "appstreamcli validate: $out"
for page in lumora lumora-beats; do
  out=$(man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || bad "man $page: $out"
  [ -z "$out" ] || bad "man $page: $out"
done

# Every option --help lists is in the manual page (as roff writes it: "\-\-data\-dir").
help=$("$root/bin/lumora" --help)
for opt in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
  roff=${opt//-/\\-}
  grep -qF -- "$roff" "$manpage" || bad "the manual page does not name $opt"
done

v=$("$root/bin/lumora" --version)
grep -qx "Lumora $version" <<<"$v" || bad "--version: $v"
for lib in Qt FFmpeg libcurl aubio qm-dsp; do
  grep -q "^$lib " <<<"$v" || bad "--version names no $lib: $v"
done
exit $fail
