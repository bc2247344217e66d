#!/usr/bin/env bash
# Installs everything the runner needs to build and test on Debian 12:
#   scripts/setup-deps.sh        what `make run`, `make test`, `make bench`
#                                and `make asan-test` need
#   scripts/setup-deps.sh --ci   that and what the other stages of .ci/run
#                                need: the X server the SDL window tests run
#                                in, its screen shots, and libFuzzer for
#                                the fuzz targets (`make fuzz` asks for it)
# Idempotent: when every package is present it returns without touching apt.
set -euo pipefail

usage() {
  echo "usage: scripts/setup-deps.sh [--ci]" >&2
  exit 2
}

ci=0
for arg in "$@"; do
  case $arg in
    --ci) ci=1 ;;
    *) usage ;;
  esac
done

# fonts-dejavu-extra: the font tests match DejaVu Sans's oblique faces.
packages=(
  g++ cmake ninja-build ccache mold pkg-config make python3
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  zlib1g-dev libbrotli-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev
  libcairo2-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev libicu-dev
  libwoff-dev librsvg2-dev libsndfile1-dev libxml2-dev libasio-dev libidn2-dev libsdl2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-dejavu-extra tzdata
  pngcheck libx11-dev libxtst-dev
  qjs-src
)
# xvfb-run needs xauth; the SDL tests take their screen shots with
# ImageMagick's `import`.
ci_packages=(
  xvfb xauth imagemagick
  libclang-rt-14-dev
)
[ $ci -eq 1 ] && packages+=("${ci_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup-deps: missing packages: ${missing[*]}" >&2
  echo "setup-deps: run as root: sudo scripts/setup-deps.sh $*" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# The engine's source package comes from the unstable suite; the pin keeps
# every other package of that suite out (priority -10), and lets only
# qjs-src in.
unstable_list=/etc/apt/sources.list.d/qel-unstable.list
unstable_pref=/etc/apt/preferences.d/qel-unstable
if [ ! -f "$unstable_list" ]; then
  echo "deb http://deb.debian.org/debian unstable main" > "$unstable_list"
fi
if [ ! -f "$unstable_pref" ]; then
  cat > "$unstable_pref" <<'PIN'
Package: *
Pin: release a=unstable
Pin-Priority: -10

Package: qjs-src
Pin: release a=unstable
Pin-Priority: 500
PIN
fi

apt-get update -qq
# dpkg without an fsync per file it unpacks (--force-unsafe-io): the install
# is CPU- and sync-bound, not download-bound. The files still reach the disk;
# only a power loss during the install could leave some of them empty, and
# `apt-get install --reinstall` of those packages mends that.
apt-get install -y -qq --no-install-recommends -o DPkg::Options::=--force-unsafe-io "${missing[@]}"
