#!/usr/bin/env bash
# Writes debian/changelog from CHANGELOG.md: one entry per
# "## VERSION - YYYY-MM-DD" section, newest first as there, every paragraph
# and list item of the section as one "*" item (.ci/check_package compares
# the two). With "newest", the newest release alone, as paragraphs.
# Usage: debian_changelog.sh CHANGELOG.md PACKAGE "MAINTAINER <ADDRESS>" [newest] >OUT
set -euo pipefail
changelog=$1 package=$2 maintainer=$3 only_newest=${4-}

# Releases of one day are told apart by the time of day, from midnight
# (never later than the day itself, which SOURCE_DATE_EPOCH takes): the newest stands
# latest, one minute after the next older one, so that every entry is newer
# than the one below it.
releases=$(grep -cE '^## [^ ]+ - [0-9]{4}-[0-9]{2}-[0-9]{2}$' "$changelog" || true)
entry_end() { # date
  releases=$((releases - 1))
  printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$1 00:00 UTC + $releases minutes")"
}

version='' date='' item=''
# A changelog's items are "*" items; NEWS.Debian's are paragraphs, with an
# empty line between them.
bullet='* ' indent='    ' items=0
[[ -z $only_newest ]] || bullet='' indent='  '
start_item() { # text
  if [[ -n $only_newest ]] && ((items++)); then echo; fi
  printf '  %s%s\n' "$bullet" "$1"
  item=open
}
while IFS= read -r line || [[ -n $line ]]; do
  if [[ $line =~ ^##\ ([^ ]+)\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
    if [[ -n $version && -n $only_newest ]]; then break; fi
    if [[ -n $version ]]; then entry_end "$date"; echo; fi
    version=${BASH_REMATCH[1]} date=${BASH_REMATCH[2]} item=''
    printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$version"
    continue
  fi
  [[ -n $version ]] || continue  # the text before the first release
  if [[ -z $line ]]; then
    item=''
  elif [[ $line == '- '* ]]; then
    start_item "${line#- }"
  elif [[ -n $item ]]; then
    printf '%s%s\n' "$indent" "${line#  }"
  else
    start_item "$line"
  fi
done <"$changelog"
[[ -n $version ]] || { echo "debian_changelog: no release in $changelog" >&2; exit 1; }
entry_end "$date"
