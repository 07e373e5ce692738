#!/usr/bin/env bash
# The measure of the tests: each fault of tests/planted_faults.txt planted,
# one at a time, in a scratch copy of the tree, which is built and given the
# quick suite (every test but the labelled slow ones); every fault must fail
# it. Counts the faults caught, never the tests. Exit status 0 when every
# fault was caught, 1 when one was not or no longer stands where it did.
#
# Usage: tests/plant_faults.sh [NAME...]   (default: every fault of the table)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
table=$top/tests/planted_faults.txt
# The labels of the tests that the quick suite leaves out (given to ctest
# itself: a test preset's own filter would take the place of this one).
slow_labels='race|soak|slow|trig_long'

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelok-faults.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/tree
mkdir "$copy"
# The tree as it stands, uncommitted changes of tracked files included.
(cd "$top" && git ls-files -z | tar --null -T - -c) | tar -x -C "$copy"

# plant NAME WAY: WAY "in" puts the fault in its files; "files" only
# prints them, one a line. Fails when a text it replaces is not in its file
# once.
plant() {
  perl -e '
    my ($table, $name, $way, $copy) = @ARGV;
    open(my $in, "<", $table) or die "$table: $!\n";
    local $/; my $text = <$in>;
    $text =~ /^== \Q$name\E:[^\n]*\n(.*?)(?=^== |\z)/ms or die "no fault $name in $table\n";
    my $body = $1;
    my @changes;
    while ($body =~ /^-- ([^\n]+)\n<<<<\n(.*?)\n?====\n(.*?)>>>>\n/msg) {
      my ($file, $old, $new) = ($1, $2, $3);
      $new =~ s/\n\z//;
      push @changes, [$file, $old, $new];
    }
    die "fault $name changes nothing\n" unless @changes;
    if ($way eq "files") { print "$_->[0]\n" for @changes; exit 0; }
    for my $change (@changes) {
      my ($file, $old, $new) = @$change;
      open(my $src, "<", "$copy/$file") or die "$file: $!\n";
      my $code = <$src>; close $src;
      my $count = () = $code =~ /\Q$old\E/g;
      die "$name: the text it replaces stands $count times in $file, not once: plant it anew\n" if $count != 1;
      $code =~ s/\Q$old\E/$new/;
      open(my $out, ">", "$copy/$file") or die "$file: $!\n";
      print $out $code; close $out;
    }
  ' "$table" "$1" "$2" "$copy"
}

names=("$@")
if ((${#names[@]} == 0)); then
  mapfile -t names < <(sed -n 's/^== \([a-z0-9_]*\):.*/\1/p' "$table")
fi

cd "$copy"
cmake --preset ci >/dev/null
cmake --build --preset ci >/dev/null
ctest --test-dir build/ci -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -LE "$slow_labels" --no-tests=error >"$scratch/baseline.log" 2>&1 || {
  cat "$scratch/baseline.log"
  echo "tests/plant_faults.sh: the quick suite fails without a fault" >&2
  exit 1
}

caught=0 missed=()
for name in "${names[@]}"; do
  mapfile -t files < <(plant "$name" files)
  rm -rf "$scratch/unplanted" && mkdir "$scratch/unplanted"
  for file in "${files[@]}"; do cp --parents "$file" "$scratch/unplanted"; done
  plant "$name" in
  SECONDS=0
  if ! cmake --build --preset ci >"$scratch/$name.build" 2>&1; then
    # A fault that does not build is caught by nothing: mend its text.
    echo "  $name: does not build (see below)"
    tail -20 "$scratch/$name.build"
    missed+=("$name")
  elif ctest --test-dir build/ci -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -LE "$slow_labels" --stop-on-failure >"$scratch/$name.tests" 2>&1; then
    echo "  $name: NOT caught by the quick suite"
    missed+=("$name")
  else
    first=$(sed -n '/The following tests FAILED/{n;s/^[[:space:]]*[0-9]* - //;p;q}' "$scratch/$name.tests")
    echo "  $name: caught by $first ($SECONDS s)"
    caught=$((caught + 1))
  fi
  # Given back with a new time, so that the build makes them again.
  for file in "${files[@]}"; do cp "$scratch/unplanted/$file" "$file"; done
done
cmake --build --preset ci >/dev/null

echo "tests/plant_faults.sh: $caught of ${#names[@]} planted faults caught by the quick suite"
((${#missed[@]} == 0)) || { echo "not caught: ${missed[*]}" >&2; exit 1; }
