#!/usr/bin/env bash
# Each package declares the libraries linked into its program: the field
# Static-Built-Using names the source packages of the C++ runtime (gcc) and
# PCRE2 for both programs, and OpenSSL for lumaset only (relaymon uses the
# shared library), each with the version of the -dev package of the
# packages' architecture that this machine has installed.
set -euo pipefail
packages_dir=$1
fail=0
check() {  # package, then the source packages it must name
  local package=$1 deb field arch
  shift
  deb=$(ls "$packages_dir/${package}_"*.deb)
  field=$(dpkg-deb -f "$deb" Static-Built-Using)
  arch=$(dpkg-deb -f "$deb" Architecture)
  echo "$package: Static-Built-Using: $field"
  [ -n "$field" ] || { echo "$package: no Static-Built-Using" >&2; fail=1; return; }
  local pcre2_version
  pcre2_version=$(dpkg-query -W -f='${source:Version}' "libpcre2-dev:$arch")
  [[ ", $field, " == *", pcre2 (= $pcre2_version), "* ]] ||
    { echo "$package: pcre2 (= $pcre2_version) not named" >&2; fail=1; }
  [[ "$field" =~ (^|, )gcc-[0-9]+(-cross)?\ \(=\ [^\)]+\) ]] ||
    { echo "$package: the C++ runtime's source (gcc-N) not named" >&2; fail=1; }
  local openssl_version
  openssl_version=$(dpkg-query -W -f='${source:Version}' "libssl-dev:$arch")
  if [ "$1" = with-openssl ]; then
    [[ ", $field, " == *", openssl (= $openssl_version), "* ]] ||
      { echo "$package: openssl (= $openssl_version) not named" >&2; fail=1; }
  else
    [[ "$field" != *openssl* ]] || { echo "$package: names openssl, linked shared" >&2; fail=1; }
  fi
  # One entry per source package, each "name (= version)".
  local entry
  while IFS= read -r entry; do
    [[ "$entry" =~ ^[a-z0-9][a-z0-9.+-]+\ \(=\ [^\ \)]+\)$ ]] || { echo "$package: malformed entry '$entry'" >&2; fail=1; }
  done < <(echo "$field" | sed 's/, /\n/g')
  [ "$(echo "$field" | sed 's/, /\n/g' | sed 's/ .*//' | sort | uniq -d)" = "" ] ||
    { echo "$package: a source package named twice" >&2; fail=1; }
}
check relaymon without-openssl
check lumaset with-openssl
exit $fail
