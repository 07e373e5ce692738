# Sourced by the whole-run scripts of bench/, from the top of the source
# tree: what they share before they measure.

# install_missing COMMAND:PACKAGE...: installs from Debian's packages, as
# root, those whose command is missing; what cannot be installed stays
# missing, and the caller decides whether it can go on without.
install_missing() {
  local missing=() wanted
  for wanted in "$@"; do
    command -v "${wanted%%:*}" >/dev/null || missing+=("${wanted#*:}")
  done
  [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || return 0
  echo "== installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null ||
    echo "   could not install ${missing[*]}"
}

# build_bench NAME: builds the bench preset and sets server (the program
# measured: $ZELOK_SERVER, or the bench build's), tools (the helpers of
# bench/) and work, a scratch directory removed at exit.
build_bench() {
  echo "== building (cmake --preset bench)"
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
  server=${ZELOK_SERVER:-$PWD/build/bench/zelok}
  tools=$PWD/build/bench/bench
  work=$(mktemp -d "${TMPDIR:-/tmp}/zelok-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
