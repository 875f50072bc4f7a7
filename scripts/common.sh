# Shared set-up for scripts/run, scripts/test and scripts/bench: install what is
# missing (Debian 12), then configure and build. Sourced, not run.
set -euo pipefail

LUMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMORA_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsimpleini-dev libcpp-httplib-dev libavformat-dev libavcodec-dev
  libswresample-dev libavutil-dev libaubio-dev libqm-dsp-dev libgtest-dev libgmock-dev
  libbenchmark-dev xvfb xauth fonts-dejavu-core pulseaudio pulseaudio-utils
  ca-certificates openssl iproute2 hyperfine libssl-dev ccache tzdata
)

lumora_ensure_packages() {
  local missing=() p
  for p in "${LUMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# lumora_build DIR [extra cmake args...]: everything
lumora_build() {
  local dir=$1
  shift
  cmake -S "$LUMORA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# lumora_build_targets DIR TARGET...: only what is named (the program and the simulator for the demo)
lumora_build_targets() {
  local dir=$1
  shift
  cmake -S "$LUMORA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" --parallel "$(nproc)" --target "$@"
}
