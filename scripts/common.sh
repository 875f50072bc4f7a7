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
  desktop-file-utils appstream file man-db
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

# lumora_configure DIR COMPILER [extra cmake args...]: a build folder for that C++
# compiler; one made with another compiler is started afresh.
lumora_configure() {
  local dir=$1 cxx=$2
  shift 2
  if [ -f "$dir/CMakeCache.txt" ]; then
    local had
    had=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    [ "$(readlink -f "$had")" = "$(readlink -f "$(command -v "$cxx")")" ] || rm -rf "$dir"
  fi
  local compiler=()
  [ -f "$dir/CMakeCache.txt" ] || compiler=(-DCMAKE_CXX_COMPILER="$cxx")
  cmake -S "$LUMORA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler[@]}" "$@" >/dev/null
}

# lumora_build DIR [extra cmake args...]: everything, with GCC
lumora_build() {
  local dir=$1
  shift
  lumora_configure "$dir" g++ "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

# The AddressSanitizer + UBSan build (clang): the tests and the libFuzzer targets in one.
LUMORA_ASAN_DIR=build-asan
LUMORA_CLANG_PACKAGES=(clang-14 libclang-rt-14-dev)
lumora_configure_asan() {
  lumora_configure "$LUMORA_ROOT/$LUMORA_ASAN_DIR" clang++-14 \
    -DLUMORA_SANITIZE=address,undefined -DLUMORA_FUZZ=ON "$@"
}

# lumora_build_targets DIR TARGET...: only what is named (the program and the simulator for the demo)
lumora_build_targets() {
  local dir=$1
  shift
  lumora_configure "$dir" g++
  cmake --build "$dir" --parallel "$(nproc)" --target "$@"
}

# ThreadSanitizer's options for the tests (the canary test checks that the suppressions
# let a race of ours through).
lumora_tsan_options() {
  echo "halt_on_error=1 second_deadlock_stack=1 suppressions=$LUMORA_ROOT/tests/tsan.supp"
}
