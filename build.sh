#!/usr/bin/env bash
# Set-up, build and checks of KxKernel on Debian 12.
#
#   ./build.sh tour            install what is missing, build, run the guided tour
#   ./build.sh test            install what is missing, build, run the whole suite
#   ./build.sh sanitize        the suite built with AddressSanitizer and UBSan
#   ./build.sh tsan            the suite built with ThreadSanitizer (build-tsan/)
#   ./build.sh bench           build and run the benchmark programs
#   ./build.sh fuzz TARGET [S] build the libFuzzer targets with clang, fuzz TARGET for S seconds
#   ./build.sh install PREFIX  build and install headers, libraries and packages under PREFIX
#   ./build.sh windows         cross-build the Windows DLLs and kxtool.exe, run the tour under Wine
#   ./build.sh wine-conformance  the conformance suite built with mingw-w64, run under Wine
#   ./build.sh windows-test    the suite as far as it builds for Windows, run under Wine
#   ./build.sh codepage-tables regenerate platform/win32/codepage_table_data.cc under Wine
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc)

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libcurl4-openssl-dev libssl-dev openssl
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libjsoncpp-dev rapidjson-dev
  python3 python3-cryptography
  zip unzip gzip p7zip-full libarchive-tools curl nginx-light xvfb xclip xauth
  clang libclang-rt-14-dev
  wine64 libgnutls30 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev locales
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_suite() {  # dir
  (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 900)
}

# The Windows build: mingw-w64 with Debian's mingw zlib; GoogleTest is built
# from /usr/src/googletest by the build itself.
win_dir=$root/build-windows
win_toolchain=$root/cmake/mingw-w64-x86_64.cmake

start_wine() {  # a fresh prefix in the build folder, stopped when the script ends
  export KX_WINEPREFIX="$win_dir/wine-prefix"
  "$root/cmake/wine_runner.sh" start
  trap '"$root/cmake/wine_runner.sh" stop' EXIT
}

# Installs the Windows build into a prefix and builds consumer/ against it
# with find_package, as a mingw application would; the program runs under Wine
# with the prefix's DLLs and must report the prefix's bin folder.
check_windows_consumer() {
  local work=$win_dir/consumer-check
  rm -rf "$work"
  cmake --install "$win_dir" --prefix "$work/prefix" >/dev/null
  cmake -S "$root/consumer" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
    -DKxKernel_DIR="$work/prefix/lib/cmake/KxKernel" >/dev/null
  cmake --build "$work/build" >/dev/null
  local out dlls="Z:${work//\//\\}\\prefix\\bin"
  out=$(cd "$work/build" && WINEPATH="$dlls" "$root/cmake/wine_runner.sh" run consumer.exe | tr -d '\r')
  echo "consumer: $out"
  case "$out" in
    *"$(basename "$work")\\prefix\\bin"*) ;;
    *) echo "the consumer did not load the installed library" >&2; return 1 ;;
  esac
}

configure_windows() {
  cmake -S "$root" -B "$win_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" >/dev/null
}

cmd=${1:-test}
case "$cmd" in
  tour)
    install_packages
    configure_and_build build
    build/tools/kxtool/kxtool tour
    ;;
  test)
    install_packages
    configure_and_build build
    run_suite build
    ;;
  sanitize)
    install_packages
    configure_and_build build-asan -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan
    ;;
  tsan)
    install_packages
    tsan=(-fsanitize=thread -fno-omit-frame-pointer)
    configure_and_build build-tsan -DKX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="${tsan[*]}" -DCMAKE_CXX_FLAGS="${tsan[*]}" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build-tsan
    ;;
  bench)
    install_packages
    configure_and_build build -DCMAKE_BUILD_TYPE=Release
    for b in build/bench/*_bench; do echo "== $b"; "$b"; done
    ;;
  fuzz)
    install_packages
    configure_and_build build-fuzz -DKX_BUILD_FUZZ=ON -DKX_SANITIZE=ON -DKX_BUILD_TESTS=OFF \
      -DKX_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    if [ -n "${2:-}" ]; then
      corpus="$root/fuzz/corpus/$2"; mkdir -p "$corpus"
      "build-fuzz/fuzz/$2_fuzzer" -max_total_time="${3:-60}" "$corpus"
    fi
    ;;
  install)
    install_packages
    configure_and_build build
    cmake --install build --prefix "${2:?install prefix}"
    ;;
  windows)
    install_packages
    configure_windows
    cmake --build "$win_dir" -j "$jobs" --target kxkernel kxmemory kxtool
    start_wine
    # As in windows-test: a Wine process may end at its start with no output
    # under load (the windows step once ended so, passing when run again),
    # so a failed tour gets one second run, which a real fault fails too.
    tour() { (cd "$win_dir/bin" && "$root/cmake/wine_runner.sh" run kxtool.exe tour); }
    tour || { echo "the tour under Wine failed; running it once more" >&2; tour; }
    check_windows_consumer
    ;;
  wine-conformance)
    install_packages
    configure_windows
    cmake --build "$win_dir" -j "$jobs" --target kxtest_platform
    start_wine
    (cd "$win_dir" && ctest --output-on-failure -j "$jobs" --timeout 900 -L conformance)
    # The rows marked as Wine deviations, each with its reason and what Wine gave.
    (cd "$win_dir/bin" && "$root/cmake/wine_runner.sh" run kxtest_platform.exe --gtest_brief=1 \
      2>/dev/null | sed -n '/^Known Wine deviations/,/^\[=/p' | sed '$d') || true
    ;;
  windows-test)
    install_packages
    configure_windows
    cmake --build "$win_dir" -j "$jobs"
    start_wine
    # Under load a Wine process now and then ends at its start with no output
    # (seen in two of about 2,500 test processes, each passing when run
    # again): a failed test gets one second run, which a real fault fails too.
    (cd "$win_dir" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2)
    ;;
  codepage-tables)
    # The generator is a Windows program: it reads the tables from the system's
    # own conversions, here Wine's.
    install_packages
    out=build-windows/codepage-gen
    mkdir -p "$out"
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -static -I"$root" \
      tools/codepage_gen/codepage_gen.cc -lz -o "$out/codepage_gen.exe"
    export KX_WINEPREFIX="$root/$out/wine-prefix"
    cmake/wine_runner.sh start
    trap 'cmake/wine_runner.sh stop' EXIT
    (cd "$out" && "$root/cmake/wine_runner.sh" run codepage_gen.exe codepage_table_data.cc)
    mv "$out/codepage_table_data.cc" platform/win32/codepage_table_data.cc
    ;;
  *)
    awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; exit 2 ;;
esac
