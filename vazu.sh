#!/usr/bin/env bash
# Zendarlowe Vazu: install what is missing, build, run, test.
#
#   ./vazu.sh run        build the launcher (only) and start it
#   ./vazu.sh test       build and run every test (with a private D-Bus,
#                        keyring, X server and, as root, an Avahi daemon)
#   ./vazu.sh sanitize   the tests again, built with ASan and UBSan
#   ./vazu.sh tsan       the suites of the threaded code, built with TSan
#   ./vazu.sh fuzz [S]   build the libFuzzer targets and run each for S seconds
#   ./vazu.sh bench      build and run the benchmarks
#   ./vazu.sh build      only build
#   ./vazu.sh install [PREFIX]  build and install (default PREFIX: ~/.local)
#   ./vazu.sh format [--check]  format the sources (or only check them)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev libgl-dev
  libssl-dev libsodium-dev libyaml-dev libavahi-client-dev libsecret-1-dev libx11-dev libdbus-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
  zsh tcsh fish sudo pkexec dbus dbus-x11 gnome-keyring avahi-daemon avahi-utils iproute2
  xvfb xdotool x11-utils imagemagick trayer openbox dunst fonts-noto-color-emoji libglib2.0-bin
  fonts-dejavu-core fonts-wqy-microhei
  desktop-file-utils openssl clang-format
)

jobs() { nproc 2>/dev/null || echo 4; }

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

werror() { [ "${CI:-}" = true ] && echo ON || echo OFF; }

# What the launcher needs to run: `vazu` and the `vazu-app` it starts. `run`
# builds only these; `build` and `test` build everything (tests, benchmarks).
LAUNCHER_TARGETS=(vazu vazu-app)

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$(jobs)"
}

# configure DIR [cmake options...]
configure() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DVAZU_WERROR="$(werror)" "$@" >/dev/null
}

run_tests() {
  local dir=$1
  "$ROOT/scripts/test-services.sh" ctest --test-dir "$dir" -j "$(jobs)" --output-on-failure --timeout 300
}

cmd=${1:-run}
shift || true
case "$cmd" in
  run)
    install_deps
    configure "$ROOT/build"
    cmake --build "$ROOT/build" -j "$(jobs)" --target "${LAUNCHER_TARGETS[@]}"
    exec "$ROOT/build/vazu" "$@"
    ;;
  build)
    install_deps
    build "$ROOT/build"
    ;;
  test)
    install_deps
    build "$ROOT/build"
    run_tests "$ROOT/build"
    ;;
  sanitize)
    install_deps
    build "$ROOT/build-sanitize" -DVAZU_SANITIZE=ON -DVAZU_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
      run_tests "$ROOT/build-sanitize"
    ;;
  tsan)
    install_deps
    dir=$ROOT/build-tsan
    cmake -S "$ROOT" -B "$dir" -G Ninja -DVAZU_WERROR="$(werror)" -DVAZU_TSAN=ON -DVAZU_BENCH=OFF >/dev/null
    cmake --build "$dir" -j "$(jobs)" --target tsan_suites
    # Reports of every process (the tests and the programs they start) go
    # to files of this run: a report in a child fails the run too.
    reports=$(mktemp -d)
    trap 'rm -rf "$reports"' EXIT
    export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$ROOT/scripts/tsan.supp:second_deadlock_stack=1:history_size=4:die_after_fork=0}:log_path=$reports/tsan
    # TSan wants the usual address layout: a kernel that randomises mmap with
    # more bits stops it with "unexpected memory mapping"; such a run goes
    # without address randomisation.
    runner=()
    probe=$("$dir/tests/base_tests" --gtest_list_tests 2>&1; cat "$reports"/tsan.* 2>/dev/null || true)
    if [[ $probe == *"unexpected memory mapping"* ]]; then
      runner=(setarch "$(uname -m)" -R)
    fi
    rm -f "$reports"/tsan.*
    # RemoteAdvertising starts avahi-browse through QProcess, which forks by a
    # raw clone() the checker does not see; in that process alone it reports
    # jobs it saw queued under a lock (the policy watcher's reload, checked
    # clean on its own) as unordered. It still runs in the plain and ASan runs.
    status=0
    "${runner[@]}" "$ROOT/scripts/test-services.sh" ctest --test-dir "$dir" -j "$(jobs)" --output-on-failure \
      --timeout 600 -E '^RemoteAdvertising\.' || status=$?
    if compgen -G "$reports/tsan.*" >/dev/null; then
      cat "$reports"/tsan.*
      echo "tsan: $(cat "$reports"/tsan.* | grep -c '^WARNING: ThreadSanitizer') reports" >&2
      status=1
    fi
    exit $status
    ;;
  fuzz)
    install_deps
    seconds=${1:-30}
    build "$ROOT/build-fuzz" -DVAZU_FUZZ=ON -DVAZU_TESTS=OFF -DVAZU_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "$ROOT/scripts/run-fuzzers.sh" "$ROOT/build-fuzz" "$seconds"
    ;;
  install)
    install_deps
    build "$ROOT/build"
    cmake --install "$ROOT/build" --prefix "${1:-$HOME/.local}"
    ;;
  format)
    install_deps
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
    if [ "${1:-}" = --check ]; then
      clang-format --dry-run --Werror "${sources[@]}"
    else
      clang-format -i "${sources[@]}"
    fi
    ;;
  bench)
    install_deps
    build "$ROOT/build-release" -DCMAKE_BUILD_TYPE=Release
    table=$(mktemp)
    trap 'rm -f "$table"' EXIT
    for b in "$ROOT"/build-release/bench/*_bench; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      VAZU_BENCH_TABLE=$table "$ROOT/scripts/test-services.sh" "$b" "$@"
    done
    echo "== figures (ratio: the median of its runs, against the peer in the same run)"
    { printf 'figure\tpeer\tratio\ttarget\tmet\n'; cat "$table"; } |
      awk -F '\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
        END { for (r = 1; r <= n; r++) { line = ""; for (i = 1; i <= 5; i++) line = line sprintf("%-*s  ", w[i], cell[r, i]); print line } }'
    ;;
  *)
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
