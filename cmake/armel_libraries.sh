#!/usr/bin/env bash
# Debian's armel GNU MPFR and GMP for the static ARMv6 program
# (cmake/toolchains/armv6-static.cmake): their development archives, with
# the static libraries and headers, downloaded by apt-get and unpacked into
# the private root ROOT by dpkg-deb, installing nothing. An armel library
# installed beside the machine's own must have its version, which the
# archive does not always give; unpacked apart, it need not. apt-get needs
# Debian's armel architecture added to dpkg and its package lists fetched
# (.ci/bootstrap does both).
#
# Usage: cmake/armel_libraries.sh ROOT
set -euo pipefail

root=$1
packages=(libmpfr-dev:armel libgmp-dev:armel)
work=$(mktemp -d "${TMPDIR:-/tmp}/zelok-armel-XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user writes into the directory.
chmod 0777 "$work"
(cd "$work" && apt-get download -q "${packages[@]}" >/dev/null) || {
  echo "armel_libraries: apt-get download ${packages[*]} failed: is the armel architecture added (.ci/bootstrap)?" >&2
  exit 1
}
mkdir -p "$(dirname "$root")"
rm -rf "$root.partial"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$root.partial"
  dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb" >>"$root.partial/versions"
done
rm -rf "$root"
mv "$root.partial" "$root"
echo "armel_libraries: $(paste -sd ',' "$root/versions" | sed 's/,/, /g') unpacked into $root"
