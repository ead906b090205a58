#!/usr/bin/env bash
# The benchmark scripts give no figure for a benchmark whose program failed:
# a run that exits non-zero, ends without its verdict (a crash), reports a
# failure or prints no frame rate fails the benchmark, whichever round it is
# in. The Wine runner is played by a stand-in that answers each call from a
# plan of outcomes, so no Wine is needed. Then scripts/bench.sh on a test tree
# of its own: a failed benchmark's figures are not printed, and the run fails.
set -u
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

cat >"$work/runner" <<'RUNNER'
#!/usr/bin/env bash
platform=0
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --wine-ddraw) platform=1; shift ;;
    --expect|--screen|--cwd|--timeout|--env) shift 2 ;;
    *) shift ;;
  esac
done
n=$(($(cat "$FAKE_COUNT") + 1)); echo $n >"$FAKE_COUNT"
outcome=$(sed -n "${n}p" "$FAKE_PLAN"); outcome=${outcome:-ok}
case $(basename "$1") in
  host*) who=host fps=300.0 done_line='host: done (0)' ;;
  *) who=bare fps=600.0 done_line='verdict: pass' ;;
esac
if [ $who = host ]; then
  if [ $platform = 1 ]; then where=platform; else where=module; fi
  echo "host: ddraw module: ddraw.dll ($where)"
fi
frames="$who: 300 frames in 1000.0 ms ($fps fps)"
case $outcome in
  ok) echo "$frames"; echo "$done_line" ;;
  exit-code) echo "$frames"; echo "$done_line"; exit 3 ;;
  no-verdict) echo "$frames" ;;
  failure-line) echo "$who: Present failed at frame 7"; echo "$frames"; echo "$done_line" ;;
  no-fps) echo "$done_line" ;;
esac
exit 0
RUNNER
chmod +x "$work/runner"

figure_re='^[A-Za-z0-9_.{},-]+: [-+0-9.eE]+$'
# run_bench NAME PLAN...: runs one benchmark script with the outcomes given
# call by call; leaves its output in $work/out and returns its exit code.
run_bench() {
  local name=$1; shift
  printf '%s\n' "$@" >"$work/plan"
  echo 0 >"$work/count"
  local script
  case $name in
    2d) script="$src/tests/ddraw/bench_2d.sh" ;;
    3d) script="$src/tests/d3d/bench/d3d6_bench.sh" ;;
  esac
  FAKE_PLAN="$work/plan" FAKE_COUNT="$work/count" NEXIL_BENCH_ROUNDS=2 NEXIL_BENCH_FRAMES=300 \
    "$script" "$work/runner" "$work/host.exe" "$work/bare.exe" >"$work/out" 2>"$work/err"
}

# name, calls per run of two rounds (four programs a round, the plain program twice), the figure of a good run.
benches=("2d 8 ddraw2d.frame_time_ratio_vs_bare_d3d9: 2.000" "3d 8 d3d6.frame_time_ratio_vs_bare_d3d9: 2.000")
for b in "${benches[@]}"; do
  read -r name calls figure <<<"$b"
  run_bench "$name"; rc=$?
  [ $rc = 0 ] || fail "$name, every run good: exit code $rc"
  grep -qxF "$figure" "$work/out" || fail "$name, every run good: no '$figure'"
  for outcome in exit-code no-verdict failure-line no-fps; do
    # Round 1's last run (a plain program's), the platform run of round 1, the last run.
    for at in 4 2 "$calls"; do
      plan=()
      for ((i = 1; i <= calls; i++)); do
        if [ $i = "$at" ]; then plan+=("$outcome"); else plan+=(ok); fi
      done
      run_bench "$name" "${plan[@]}"; rc=$?
      [ $rc != 0 ] || fail "$name, $outcome at call $at: the benchmark passed"
      if grep -qE "$figure_re" "$work/out"; then
        fail "$name, $outcome at call $at: printed a figure: $(grep -E "$figure_re" "$work/out" | head -n 1)"
      fi
    done
  done
done

# scripts/bench.sh on a tree of two benchmarks, one failing after its figure.
tree="$work/build/win"
mkdir -p "$tree"
cat >"$tree/CTestTestfile.cmake" <<'TREE'
add_test(bench.good "/bin/sh" "-c" "echo 'good.figure: 1.5'")
set_tests_properties(bench.good PROPERTIES LABELS "bench")
add_test(bench.failed "/bin/sh" "-c" "echo 'failed.figure: 2.5'; exit 1")
set_tests_properties(bench.failed PROPERTIES LABELS "bench")
TREE
# The bed's figures come first; the way the bed ran is given, not measured.
bed_native=$'bench.bed_emulated: 0\nbench.bed_factor: 1'
NEXIL_BED_FACTOR=1 NEXIL_BED_MODE=native "$src/scripts/bench.sh" "$work/build" >"$work/out" 2>"$work/err"; rc=$?
[ $rc != 0 ] || fail "bench.sh passed with a failed benchmark"
[ "$(cat "$work/out")" = "$bed_native"$'\ngood.figure: 1.5' ] || fail "bench.sh printed: $(tr '\n' '|' <"$work/out")"
sed -i '/bench.failed/d' "$tree/CTestTestfile.cmake"
NEXIL_BED_FACTOR=1 NEXIL_BED_MODE=native "$src/scripts/bench.sh" "$work/build" >"$work/out" 2>"$work/err"; rc=$?
[ $rc = 0 ] || fail "bench.sh failed with every benchmark good"
[ "$(cat "$work/out")" = "$bed_native"$'\ngood.figure: 1.5' ] ||
  fail "bench.sh, all good, printed: $(tr '\n' '|' <"$work/out")"
# Under emulation a frame rate or time of the bed is marked as such; ratios
# and counts keep their names.
cat >"$tree/CTestTestfile.cmake" <<'TREE'
add_test(bench.speed "/bin/sh" "-c" "echo 'x.fps_module: 30'; echo 'x.fps_ratio: 0.9'; echo 'x.draws_per_frame: 4'; echo 'x.allocations_per_call: 1'; echo 'x.intervals: 9'; echo 'x.mean_interval_ms: 17'; echo 'x.ns_per_call: 5'")
set_tests_properties(bench.speed PROPERTIES LABELS "bench")
TREE
NEXIL_BED_FACTOR=6.4 NEXIL_BED_MODE=emulated "$src/scripts/bench.sh" "$work/build" >"$work/out" 2>"$work/err"; rc=$?
want=$'bench.bed_emulated: 1\nbench.bed_factor: 6.4\nx.fps_module_emulated: 30\nx.fps_ratio: 0.9\nx.draws_per_frame: 4'
want+=$'\nx.allocations_per_call: 1\nx.intervals: 9\nx.mean_interval_ms_emulated: 17\nx.ns_per_call_emulated: 5'
[ $rc = 0 ] && [ "$(cat "$work/out")" = "$want" ] ||
  fail "bench.sh under emulation (rc $rc) printed: $(tr '\n' '|' <"$work/out")"

if [ $fails = 0 ]; then echo "bench scripts: every failed run withheld its figures"; exit 0; fi
echo "bench scripts: $fails failure(s)"
exit 1
