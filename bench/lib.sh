# Sourced by the bench scripts: the build, the machine's load, the figures of several runs, and
# the summary line that bench/cli gathers into its table. Expects root and bin to be set.

# Builds what the benches run, configuring the build folder first when it is new.
bench_build() {
  if [ ! -f "$bin/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$bin" -j2 --target wren-cli wren-sim wren-ephgen >/dev/null
}

# "load 0.52 0.61 0.70 on 2 cores": other work on the machine lengthens every wait.
bench_load() {
  echo "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
}

# "MIN MEDIAN" of whole numbers (milliseconds); the median of an even count is the mean of the
# middle two.
bench_stats() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 }
    END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print a[1], m }'
}

# Prints the runs' figures against the ideal and, when WREN_BENCH_SUMMARY names a file, appends
# the line bench/cli reads: name, runs, min, median and ideal in ms, the target ratio ("-": none).
bench_report() {
  local name=$1 ideal_ms=$2 target=$3
  shift 3
  local stats
  stats=$(bench_stats "$@")
  awk -v n="$#" -v s="$stats" -v ideal="$ideal_ms" -v name="$name" 'BEGIN {
    split(s, f, " ")
    printf "%s: %d run%s, min %.3f s, median %.3f s; ideal %.3f s; min/ideal %.4f, median/ideal %.4f\n",
      name, n, n == 1 ? "" : "s", f[1] / 1000, f[2] / 1000, ideal / 1000, f[1] / ideal, f[2] / ideal
  }'
  if [ -n "${WREN_BENCH_SUMMARY:-}" ]; then
    echo "$name|$#|${stats% *}|${stats#* }|$ideal_ms|$target" >>"$WREN_BENCH_SUMMARY"
  fi
}

# Waits up to 5 s for wren-sim's COMn entry; prints its log and fails when it does not come.
bench_wait_for_sim() {
  local entry=$WREN_CONFIG_DIR/ports/COM$1 log=$2
  for _ in $(seq 50); do
    [ -e "$entry" ] && return 0
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}
