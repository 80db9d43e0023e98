# Debian source packages for the libraries a cross build links statically
# (sourced, not run): which versions the apt sources offer, deb-src entries
# derived from the machine's own Debian entries, and the download of the
# newest version the archive serves. Used by scripts/cross.d/windows-deps and
# scripts/cross.d/router-deps. The callers run as root (apt-get update).
#
#   debian_source_versions NAME            versions of source package NAME, newest first
#   debian_source_ensure_deb_src NAME...   makes apt-get source work for each NAME
#   debian_source_fetch NAME VERSION...    downloads the first VERSION the archive
#                                          serves into the current folder; prints it
#   debian_source_build_openssl SRC TARGET TRIPLET PREFIX [OPTION...]
#                                          OpenSSL's static libraries and headers
#   debian_source_build_mosquitto SRC TOOLCHAIN PREFIX [CMAKE_OPTION...]
#                                          the static libmosquitto (TLS, threads)
#   debian_source_static_libraries PREFIX_BASE GCC_PACKAGE TARGET TRIPLET TOOLCHAIN [OPENSSL_OPTION...]
#       both, from the newest sources served, into the prefix
#       PREFIX_BASEopenssl-<version>_mosquitto-<version>_gcc-<GCC_PACKAGE's version>
#       unless such a prefix is complete already (it holds .complete; the
#       newest such wins); prints the prefix. A function
#       debian_source_patch_mosquitto, when defined, runs in the unpacked
#       mosquitto source first; DEBIAN_SOURCE_MOSQUITTO_CFLAGS, when set,
#       are libmosquitto's C compiler flags.

debian_source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk -v p="$1" '/^Package:/ { ours = $2 == p } ours && /^Version:/ { print $2 }' \
    | sort -u | {
      mapfile -t vs
      # insertion sort with dpkg's ordering: the lists are short
      sorted=()
      for v in "${vs[@]}"; do
        i=${#sorted[@]}
        sorted+=("$v")
        while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i-1]}" lt "$v"; do
          sorted[i]=${sorted[i-1]}; i=$((i - 1))
        done
        sorted[i]=$v
      done
      [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
    }
}

# apt-get source needs deb-src entries. They are derived from the machine's
# own Debian entries (same addresses, suites and keys), never written by hand.
debian_source_ensure_deb_src() {
  local name missing=false
  for name in "$@"; do [ -n "$(debian_source_versions "$name")" ] || missing=true; done
  $missing || return 0
  local codename f out=/etc/apt/sources.list.d/relaymon-deb-src.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  : >"$out.tmp"
  # deb822 files: copy each stanza of type deb whose suites are this release's.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$out" ] || continue
    awk -v codename="$codename" '
      function flush() {
        if (stanza != "" && is_deb && own_release) { sub(/Types:[^\n]*/, "Types: deb-src", stanza); printf "%s\n", stanza }
        stanza = ""; is_deb = 0; own_release = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) is_deb = 1 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ ("^" codename "(-[a-z]+)?$")) own_release = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$f" >>"$out.tmp"
  done
  # One-line files: each "deb" line of this release becomes a "deb-src" line.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" '$1 == "deb" {
        for (i = 2; i <= NF; i++) if ($i ~ ("^" codename "(-[a-z]+)?$")) { $1 = "deb-src"; print; next } }' "$f" \
      >>"${out%.sources}.list.tmp"
  done
  if [ -s "$out.tmp" ]; then mv "$out.tmp" "$out"; else rm -f "$out.tmp"; fi
  if [ -s "${out%.sources}.list.tmp" ]; then mv "${out%.sources}.list.tmp" "${out%.sources}.list"; else rm -f "${out%.sources}.list.tmp"; fi
  if [ ! -f "$out" ] && [ ! -f "${out%.sources}.list" ]; then
    echo "no Debian entry for $codename in /etc/apt to derive a deb-src entry from" >&2
    return 1
  fi
  apt-get update -qq
}

# The newest version whose files the archive serves (an index can name a
# version a mirror does not hold yet).
debian_source_fetch() {
  local name=$1 v
  shift
  for v in "$@"; do
    rm -f "$name"_*
    if apt-get source -qq --download-only "$name=$v" >/dev/null 2>&1; then echo "$v"; return 0; fi
  done
  echo "no version of the source package $name could be fetched" >&2
  return 1
}

# OpenSSL from its unpacked source SRC for Configure's TARGET with the
# TRIPLET- cross compilers: static libraries only, no tests, no command-line
# tool, engines or documentation, and without what TLS to a broker does not
# use (it halves the build and the libraries). OPTIONs go to Configure.
debian_source_build_openssl() {
  local src=$1 target=$2 triplet=$3 prefix=$4
  shift 4
  (
    cd "$src"
    ./Configure "$target" no-shared no-tests no-module no-legacy no-engine no-comp no-dtls no-ssl3 no-srp \
      no-srtp no-ct no-cms no-ts no-psk no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed no-sm2 no-sm3 no-sm4 \
      no-whirlpool no-camellia no-aria no-bf no-cast no-dsa no-scrypt no-siphash no-gost no-ocb no-ec2m \
      "$@" --cross-compile-prefix="$triplet-" --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" >/dev/null
    make -j"${JOBS:-2}" build_libs >/dev/null
    make install_dev >/dev/null
  )
}

# libmosquitto from its unpacked source SRC with the CMake TOOLCHAIN file,
# against the OpenSSL in PREFIX: the static client library with TLS and
# threads, no broker, clients or plugins; its header and library go to PREFIX.
# (The mingw64 toolchain file looks for libraries under RELAYMON_WINDOWS_DEPS.)
debian_source_build_mosquitto() {
  local src=$1 toolchain=$2 prefix=$3
  shift 3
  (
    cd "$src"
    cmake -S . -B build -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
      -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=OFF -DWITH_TLS=ON -DWITH_TLS_PSK=OFF -DWITH_THREADING=ON \
      -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF \
      -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_LIB_CPP=OFF -DRELAYMON_WINDOWS_DEPS="$prefix" "$@" >/dev/null
    cmake --build build -j"${JOBS:-2}" --target libmosquitto_static >/dev/null
    install -D -m 0644 include/mosquitto.h "$prefix/include/mosquitto.h"
    install -D -m 0644 build/lib/libmosquitto_static.a "$prefix/lib/libmosquitto_static.a"
  )
}

debian_source_static_libraries() {
  local base=$1 gcc_package=$2 target=$3 triplet=$4 toolchain=$5
  shift 5
  debian_source_ensure_deb_src openssl mosquitto
  local openssl_versions mosquitto_versions ov mv work start prefix stage gcc_version
  gcc_version=$(dpkg-query -W -f='${Version}' "$gcc_package")
  mapfile -t openssl_versions < <(debian_source_versions openssl)
  mapfile -t mosquitto_versions < <(debian_source_versions mosquitto)
  _prefix_of() { local p="${base}openssl-${1}_mosquitto-${2}_gcc-${gcc_version}"; echo "${p//[:~+]/_}"; }
  # The newest pair already built wins.
  for ov in "${openssl_versions[@]}"; do
    for mv in "${mosquitto_versions[@]}"; do
      if [ -f "$(_prefix_of "$ov" "$mv")/.complete" ]; then
        echo "Using the cross-built libraries in $(_prefix_of "$ov" "$mv")" >&2
        _prefix_of "$ov" "$mv"
        return 0
      fi
    done
  done

  work=$(mktemp -d "${TMPDIR:-/tmp}/relaymon-static-deps.XXXXXX")
  (
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    start=$SECONDS
    ov=$(debian_source_fetch openssl "${openssl_versions[@]}")
    mv=$(debian_source_fetch mosquitto "${mosquitto_versions[@]}")
    prefix=$(_prefix_of "$ov" "$mv")
    stage="$prefix.partial"
    rm -rf "$stage"
    mkdir -p "$stage"
    # (apt checked the files against the signed index; dpkg-source's own
    # signature check would need Debian's keyring and adds nothing here)
    for dsc in openssl_*.dsc mosquitto_*.dsc; do
      dpkg-source -x "$dsc" >unpack.log 2>&1 || { cat unpack.log >&2; exit 1; }
    done
    echo "Sources fetched and unpacked in $((SECONDS - start)) s" >&2

    start=$SECONDS
    debian_source_build_openssl openssl-*/ "$target" "$triplet" "$stage" "$@"
    echo "OpenSSL cross-built for $target in $((SECONDS - start)) s" >&2
    start=$SECONDS
    if declare -F debian_source_patch_mosquitto >/dev/null; then (cd mosquitto-*/ && debian_source_patch_mosquitto); fi
    if [ -n "${DEBIAN_SOURCE_MOSQUITTO_CFLAGS:-}" ]; then
      debian_source_build_mosquitto mosquitto-*/ "$toolchain" "$stage" \
        -DCMAKE_C_FLAGS_RELEASE="$DEBIAN_SOURCE_MOSQUITTO_CFLAGS"
    else
      debian_source_build_mosquitto mosquitto-*/ "$toolchain" "$stage"
    fi
    echo "libmosquitto cross-built in $((SECONDS - start)) s" >&2

    cat >"$stage/VERSIONS" <<EOT
openssl $ov (Debian source package)
mosquitto $mv (Debian source package)
$gcc_package $gcc_version
EOT
    touch "$stage/.complete"
    rm -rf "$prefix"
    mv "$stage" "$prefix"
    echo "$prefix"
  )
}
