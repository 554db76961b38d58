#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build, no lintian errors nor
# hardening tags (packaging/lint-package), and unpacked into a temporary root, its programs run
# from there: wren-cli --version, the window's screenshot on the offscreen platform, every manual
# page through man -l, the metainfo through appstreamcli. Usage: package_check.sh BUILD_DIR VERSION
set -euo pipefail
build_dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/wren_"$version"_*.deb)
echo "built $(basename "$deb")"
"$(dirname "$0")/../../packaging/lint-package" "$deb"

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"
export WREN_CONFIG_DIR="$work/config" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

for program in wren-cli wren-sim wren-ephgen; do
  said=$("$bin/$program" --version)
  [ "$said" = "$program $version" ] || { echo "$program --version: '$said'" >&2; exit 1; }
done

"$bin/wren" --screenshot "$work/wren.png"
file "$work/wren.png" | grep -q "PNG image data" || { echo "no PNG from wren --screenshot" >&2; exit 1; }

pages=("$root"/usr/share/man/man1/*.1.gz)
[ ${#pages[@]} -eq 4 ] || { echo "manual pages: ${pages[*]}" >&2; exit 1; }
for page in "${pages[@]}"; do
  name=$(basename "$page" .1.gz)
  text=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  [ ! -s "$work/man.err" ] || { echo "man -l $page:" >&2; cat "$work/man.err" >&2; exit 1; }
  grep -q "^NAME" <<<"$text" && grep -q "$name" <<<"$text" ||
    { echo "man -l $page shows no NAME of $name" >&2; exit 1; }
done

appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root/usr/share/applications/wren.desktop"
[ -f "$root/usr/share/bash-completion/completions/wren-cli" ]
# Nothing the package installs that every user may read holds a secret: no FTP.ini, no PASSWORD.
secrets=$(find "$root" -type f -perm -o=r \( -iname 'FTP.ini' -o \
  -exec grep -qisE '^[[:space:]]*PASSWORD[[:space:]]*=' {} \; \) -print)
[ -z "$secrets" ] || { echo "world-readable secrets in the package: $secrets" >&2; exit 1; }
echo "package checked: $(basename "$deb")"
