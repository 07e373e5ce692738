#!/bin/sh
# Runs the server on the bundled example batch in a scratch directory and
# shows the reply and the log. Usage: examples/run.sh ZELOK [OPTION...],
# ZELOK a path to the program or a bare name found on PATH
# (examples/run.sh zelok), the options given to it before the call sign:
# examples/run.sh zelok --bearings gives zelok-bearings.out.
set -eu
case $1 in
*/*) zelok=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
*) zelok=$(command -v "$1") || { echo "run.sh: $1 is not on PATH" >&2; exit 1; } ;;
esac
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zelok-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/zelok.in" "$work/zelok.in"
status=0
(cd "$work" && "$zelok" "$@" QX1ABC) || status=$?
echo "== zelok.out"
tr -d '\r' < "$work/zelok.out"
echo "== zelok.log"
tr -d '\r' < "$work/zelok.log"
if [ -e "$work/zelok.in" ]; then kept="kept"; else kept="deleted"; fi
echo "== exit status $status, zelok.in $kept"
exit "$status"
