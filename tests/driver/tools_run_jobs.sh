#!/usr/bin/env bash
# tools/run builds with CMAKE_BUILD_PARALLEL_LEVEL jobs, or one per core, and
# names the program it runs. A stand-in cmake records the build command; the
# build tree is a scratch one whose program only echoes its arguments.
# Usage: tools_run_jobs.sh TOOLS_RUN
set -euo pipefail
tools_run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/fake" "$scratch/build/bin"
touch "$scratch/build/CMakeCache.txt"
cat > "$scratch/fake/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "$*" > "$CMAKE_ARGS_FILE"
FAKE
cat > "$scratch/build/bin/viscohyper" <<'FAKE'
#!/usr/bin/env bash
echo "program: $*"
FAKE
chmod +x "$scratch/fake/cmake" "$scratch/build/bin/viscohyper"
cores=$(nproc)
failures=0
# level given (empty: unset) | the jobs the build must get | exit status
while IFS='|' read -r level jobs status; do
  env_args=(CMAKE_ARGS_FILE="$scratch/args" VISCOHYPER_BUILD_DIR="$scratch/build" PATH="$scratch/fake:$PATH")
  [ -n "$level" ] && env_args+=(CMAKE_BUILD_PARALLEL_LEVEL="$level")
  rm -f "$scratch/args"
  set +e
  out=$(env "${env_args[@]}" bash "$tools_run" examples/creep.toml 2>"$scratch/err")
  got=$?
  set -e
  if [ "$got" != "$status" ]; then
    echo "level '$level': exit status $got, expected $status: $(cat "$scratch/err")"; failures=$((failures + 1)); continue
  fi
  [ "$status" != 0 ] && continue
  if ! grep -q -- "--parallel $jobs " "$scratch/args"; then
    echo "level '$level': built with '$(cat "$scratch/args")', expected --parallel $jobs"; failures=$((failures + 1))
  fi
  if [ "$out" != "program: run examples/creep.toml" ]; then
    echo "level '$level': ran '$out'"; failures=$((failures + 1))
  fi
  if ! grep -q "the program is $scratch/build/bin/viscohyper" "$scratch/err"; then
    echo "level '$level': the program's path not named: $(cat "$scratch/err")"; failures=$((failures + 1))
  fi
done <<TABLE
|$cores|0
3|3|0
1|1|0
0||2
four||2
TABLE
[ "$failures" = 0 ] && echo "tools/run: build jobs as set, program named"
exit $(( failures > 0 ))
