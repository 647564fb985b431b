#!/bin/sh
# Fetches Debian source packages and unpacks each into DEST/PACKAGE, for the
# Windows build of the libraries Debian ships for Linux.
#
#   sh scripts/lib/debian_sources.sh DEST PACKAGE...
#
# apt-get source takes the version of the machine's own archive and checks
# every file against the archive's signed Sources index; dpkg-source checks
# them against the package's .dsc and applies Debian's patches. A package
# already unpacked is kept. Needs deb-src lines for the archive (the
# `windows` group of scripts/lib/prepare.sh adds them) and dpkg-dev.
set -eu

mkdir -p "$1"
dest=$(cd "$1" && pwd)
shift
for package in "$@"; do
  [ -f "$dest/$package/.folivex-version" ] && continue
  work=$(mktemp -d "$dest/.fetch-$package-XXXXXX")
  # apt downloads as its own user where that user may write.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
  if ! (cd "$work" && apt-get source -q "$package" </dev/null >"$work.log" 2>&1); then
    cat "$work.log" >&2
    echo "debian_sources: cannot fetch the source package $package; the archive needs" \
         "deb-src lines (run scripts/test windows as root, or add them and apt-get update)" >&2
    rm -rf "$work" "$work.log"
    exit 1
  fi
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  version=$(sed -n 's/^Version: //p' "$work"/*.dsc | head -n 1)
  rm -rf "${dest:?}/$package"
  mv "$unpacked" "$dest/$package"
  echo "$version" >"$dest/$package/.folivex-version"
  rm -rf "$work" "$work.log"
  echo "debian_sources: $package $version in $dest/$package"
done
