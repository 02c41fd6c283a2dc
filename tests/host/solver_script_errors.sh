#!/usr/bin/env bash
# tools/solver refuses what is not a solver source archive with one line on
# standard error, nothing on standard output and exit status 1, before it
# installs or builds anything.   solver_script_errors.sh TOOLS_SOLVER SCRATCH
set -uo pipefail
solver=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/folder" "$scratch/other"
echo "not an archive" >"$scratch/notes.txt"
echo "x" >"$scratch/other/readme" && tar -czf "$scratch/other.tar.gz" -C "$scratch" other
failures=0 passed=0
# name | arguments | the message after "tools/solver: "
while IFS='|' read -r name args message; do
  # shellcheck disable=SC2086
  out=$(bash "$solver" $args 2>"$scratch/err" </dev/null); status=$?
  err=$(cat "$scratch/err")
  if [ "$status" -ne 1 ] || [ -n "$out" ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] || [ "$err" != "tools/solver: $message" ]; then
    echo "FAIL $name: exit $status, stdout '$out', stderr '$err'; expected exit 1 and 'tools/solver: $message'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passed=$((passed + 1))
  fi
done <<CASES
no_archive||usage: tools/solver ARCHIVE [DEST]
missing|$scratch/ccx.tar.gz $scratch/cache|$scratch/ccx.tar.gz: no such file (the solver's source archive)
a_folder|$scratch/folder $scratch/cache|$scratch/folder: not a file (the solver's source archive)
not_an_archive|$scratch/notes.txt $scratch/cache|$scratch/notes.txt: not a readable tar archive
no_solver_source|$scratch/other.tar.gz $scratch/cache|$scratch/other.tar.gz: holds no solver source (no folder with Makefile.inc and CalculiX.c)
CASES
[ -e "$scratch/cache" ] && { echo "FAIL: a refused archive left $scratch/cache"; failures=$((failures + 1)); }
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
