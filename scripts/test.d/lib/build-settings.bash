# The CMake settings of the builds the test command makes from scratch (native and sanitizer).
#
# Unity batches: nearly every source includes the JSON library's header, and parsing it and
# instantiating its templates is most of each file's compile time. Compiled in batches of 16
# files, the build takes less than half the processor time, and the builds are the test
# command's longest part on a 2-core machine. A developer's own build (scripts/run.sh) stays one
# file per compile, so a change recompiles one file, not a batch. Files in one batch share a
# scope: two helpers of the same name in the anonymous namespaces of two test files of one folder
# clash here and have to be named apart. Files that include X11's headers, whose macros clash
# with our names, and files with compile options of their own are compiled on their own.
#
# Line tables only (-g1) for the debug information: a crash's backtrace and a sanitizer's report
# still name file and line, and the compiler spends a fifth less time.
#
# The embedded front end is compressed at level 9, not the program's default 11: the same bundle
# and the same reading of it, and one to two minutes less of one core on the build's longest
# path.
UNITY_BUILD=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
NATIVE_BUILD=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "${UNITY_BUILD[@]}" -DQUILLARY_EMBED_QUALITY=9)
#
# The sanitizer build's programs are linked at a fixed address (-no-pie): instrumented, each holds
# about a million pointers to its own data, which the loader would otherwise relocate at every
# start, and the sanitizer tests start test and host processes by the thousand.
SANITIZER_BUILD=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 "${UNITY_BUILD[@]}"
  -DCMAKE_EXE_LINKER_FLAGS=-no-pie)

# Configures build/ with the native settings unless an earlier step has: a step run on its own
# then builds what the native step would have.
configure_native_build_once() {
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja "${NATIVE_BUILD[@]}" >/dev/null
}

# Runs the tests of the build in `$1`, each allowed `$2` seconds. The two tests that kill a
# recording host at random moments, fifty times each, spend their minutes asleep between the
# kills: they run beside the others rather than each holding one of the JOBS slots, which on a
# machine of two processors is half of it, waiting. The tests are listed once first, so that
# the two runs find every program's list of tests made and neither writes one.
run_build_tests() {
  local dir=$1 timeout=$2 status=0 asleep
  local sleepers='^SpoolKill\.(AKillAroundTheStopLosesNothing|EveryKilledRecordingIsOfferedUpToItsLastFlush)$'
  ctest --test-dir "$dir" -N >/dev/null
  ctest --test-dir "$dir" --output-on-failure -j 2 --timeout "$timeout" -R "$sleepers" >"$dir/sleepers.log" 2>&1 &
  asleep=$!
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout "$timeout" -E "$sleepers" || status=1
  wait "$asleep" || status=1
  echo "--- the tests that kill a recording host:"
  cat "$dir/sleepers.log"
  return "$status"
}
