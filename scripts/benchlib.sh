# Shared by the benchmark scripts (sourced): one run of a program through the
# Wine runner, taken only when it really succeeded. A run that failed gives
# its benchmark no figure at all: the script stops before printing any.

# What a program or the runner prints when something went wrong.
BENCH_FAILURE='[Ff]ailed|FAILED|[Ff]ailure'

# bench_run VAR VERDICT RUNNER [RUNNER OPTIONS] -- PROGRAM [ARGS]
# Runs the program through the runner, which is given --expect VERDICT, and
# keeps the output in VAR. Fails, with the output on stderr, when the run's
# code is not 0, the verdict line is missing, or a failure is reported.
# (Its own variables have names no caller uses, since VAR is set by name.)
bench_run() {
  local _bench_var=$1 _bench_verdict=$2 _bench_runner=$3 _bench_out _bench_rc _bench_why=""
  shift 3
  _bench_out=$("$_bench_runner" --expect "$_bench_verdict" "$@" 2>&1)
  _bench_rc=$?
  printf -v "$_bench_var" '%s' "$_bench_out"
  if [ $_bench_rc -ne 0 ]; then
    _bench_why="exit code $_bench_rc"
  elif ! grep -qE -- "$_bench_verdict" <<<"$_bench_out"; then
    _bench_why="no line matching '$_bench_verdict'"
  elif grep -qE -- "$BENCH_FAILURE" <<<"$_bench_out"; then
    _bench_why="it reported a failure"
  fi
  [ -z "$_bench_why" ] && return 0
  echo "bench: a run failed ($_bench_why): $*" >&2
  echo "$_bench_out" | tail -n 30 >&2
  return 1
}

# Frames left out of the compared figure at the start of every run (module,
# platform and bare programs alike): one-off costs such as the overlay's font
# atlas and first uses of shaders are start-up, not frame time.
BENCH_STEADY_AFTER=${NEXIL_BENCH_STEADY_AFTER:-30}
# The stand-in host's runs also leave out their first seconds: the module's
# welcome banner is drawn over the first seven seconds of presented frames,
# which steady play does not have. The host then measures as many frames as
# it would have without the warm-up.
BENCH_WARM_UP_MS=${NEXIL_BENCH_WARM_UP_MS:-9000}
BENCH_HOST_STEADY="--steady-after $BENCH_STEADY_AFTER --warm-up-ms $BENCH_WARM_UP_MS"

# The frame rate of the last "... steady N frames in T ms (F fps)" line, or of
# the last "... N frames in T ms (F fps)" line without one; empty when none.
bench_fps() {
  local _bench_in _bench_fps
  _bench_in=$(cat)
  _bench_fps=$(sed -nE 's/.* steady [0-9]+ frames in [0-9.]+ ms \(([0-9.]+) fps\).*/\1/p' <<<"$_bench_in" | tail -n 1)
  [ -n "$_bench_fps" ] || _bench_fps=$(bench_fps_all <<<"$_bench_in")
  echo "$_bench_fps"
}
# The frame rate over all frames, start-up included.
bench_fps_all() { grep -v ' steady ' | sed -nE 's/.* frames in [0-9.]+ ms \(([0-9.]+) fps\).*/\1/p' | tail -n 1; }

# bench_measure FPS_VAR ALL_VAR VERDICT RUNNER [RUNNER OPTIONS] -- PROGRAM [ARGS]
# bench_run, then the run's frame rate (bench_fps) into FPS_VAR and its rate
# over all frames into ALL_VAR; the output stays in BENCH_OUT. Fails, like a
# failed run, when the run printed no frame rate.
bench_measure() {
  local _bench_fps_var=$1 _bench_all_var=$2 _bench_rate
  shift 2
  bench_run BENCH_OUT "$@" || return 1
  _bench_rate=$(bench_fps <<<"$BENCH_OUT")
  if [ -z "$_bench_rate" ]; then
    echo "bench: a run printed no frame rate: ${*:2}" >&2
    return 1
  fi
  printf -v "$_bench_fps_var" '%s' "$_bench_rate"
  printf -v "$_bench_all_var" '%s' "$(bench_fps_all <<<"$BENCH_OUT")"
}
