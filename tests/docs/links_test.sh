#!/usr/bin/env bash
# Checks the links between the user documents: every relative link of the
# README and of docs/*.md names a file of the tree, and a link with a
# fragment (file.md#part) names a heading of that file, by the anchors that
# a Markdown viewer makes of headings (lower case, punctuation dropped,
# blanks as hyphens). Links to other sites are not followed.
# Usage: links_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: links_test.sh SOURCE_DIR}
cd "$root"

anchors() {  # the anchors of the headings of file $1
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

status=0
checked=0
for doc in README.md docs/*.md; do
  dir=$(dirname "$doc")
  # [text](target): the targets, one a line, outside code spans.
  while IFS= read -r target; do
    case $target in http://*|https://*|mailto:*) continue ;; esac
    path=${target%%#*}
    fragment=
    [ "$path" != "$target" ] && fragment=${target#*#}
    file=$doc
    [ -n "$path" ] && file=$dir/$path
    checked=$((checked + 1))
    if [ ! -e "$file" ]; then
      echo "$doc: the link ($target) names no file ($file)"
      status=1
    elif [ -n "$fragment" ] && ! anchors "$file" | grep -qxF -- "$fragment"; then
      echo "$doc: the link ($target) names no heading of $file"
      status=1
    fi
  done < <(sed -E 's/`[^`]*`//g' "$doc" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//')
done
[ "$checked" -gt 0 ] || { echo "no link found: the check read nothing"; exit 1; }
echo "$checked links checked"
exit $status
