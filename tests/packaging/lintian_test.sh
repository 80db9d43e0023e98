#!/usr/bin/env bash
# Debian's package checker on every package the build made (the programs and
# their -dbgsym packages): no error and no warning. A warning that is accepted
# is overridden inside its package, with the reason beside it. Exits 77
# (skipped) where lintian is not installed.
set -euo pipefail
packages_dir=$1
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
shopt -s nullglob
packages=("$packages_dir"/*.deb "$packages_dir"/*.ddeb)
[ ${#packages[@]} -eq 4 ] || { echo "expected 4 packages in $packages_dir, found ${#packages[@]}" >&2; exit 1; }
# Informational tags are shown for the reader but do not fail the check.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "${packages[@]}" 2>&1 \
  | { grep -v "running with root privileges" || true; }
