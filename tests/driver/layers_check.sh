#!/usr/bin/env bash
# tools/layers on small driver trees: each case is one include, the folder
# it sits in and whether the check must accept it.
set -euo pipefail
layers=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# file | included path | expected (pass/fail)
while IFS='|' read -r file included expected; do
  tree="$work/$RANDOM$RANDOM"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <vector>\n#include "%s"\n' "$included" > "$tree/$file"
  if bash "$layers" "$tree" > /dev/null 2>&1; then got=pass; else got=fail; fi
  if [[ $got != "$expected" ]]; then
    echo "FAIL: $file including $included: expected $expected, got $got" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
report/plot.cpp|host/simulation.hpp|pass
report/plot.cpp|report/units.hpp|pass
host/newton.cpp|viscohyper/umat.h|pass
fit/model.cpp|input/lines.hpp|pass
commands/fit.cpp|fit/calibration.hpp|pass
main.cpp|commands/commands.hpp|pass
run/run_json.cpp|report/json_report.hpp|pass
commands/run.cpp|run/run_json.hpp|pass
run/run_command.cpp|input/material_option.hpp|pass
host/newton.cpp|report/plot.hpp|fail
material/law.cpp|host/material_point.hpp|fail
report/json_report.hpp|fit/fit_result.hpp|fail
fit/model.cpp|check/states.hpp|fail
check/states.cpp|doctor/setup_check.hpp|fail
info/material_info.cpp|fit/model.hpp|fail
report/plot.cpp|info/material_info.hpp|fail
common/error.cpp|platform/platform.hpp|fail
fit/model.cpp|commands/commands.hpp|fail
newfolder/thing.cpp|common/error.hpp|fail
report/plot.cpp|newfolder/thing.hpp|fail
report/plot.cpp|run/run_json.hpp|fail
fit/fit_report.cpp|run/run_json.hpp|fail
run/run_json.cpp|fit/fit_result.hpp|fail
run/run_command.cpp|commands/commands.hpp|fail
doctor/setup_check.cpp|run/run_report.hpp|fail
CASES
# The real driver follows the order.
bash "$layers" > /dev/null || { echo "FAIL: the driver itself breaks the layer order" >&2; failures=$((failures + 1)); }
if ((failures)); then exit 1; fi
echo "layer check cases pass"
