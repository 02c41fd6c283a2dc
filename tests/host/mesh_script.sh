#!/usr/bin/env bash
# examples/solver/mesh refuses a geometry it cannot make a solver's mesh of
# with exit status 1, its last line naming why, and writes no mesh; and the
# pad's mesh kept beside its geometry is the one the script makes of it.
#   mesh_script.sh EXAMPLES_SOLVER_MESH SCRATCH
set -uo pipefail
mesh=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
printf 'garbage(\n' >"$scratch/syntax.geo"
# 27-node bricks: second order without SecondOrderIncomplete.
printf 'Point(1)={0,0,0};Point(2)={1,0,0};Point(3)={1,1,0};Point(4)={0,1,0};\nLine(1)={1,2};Line(2)={2,3};Line(3)={3,4};Line(4)={4,1};\nCurve Loop(1)={1,2,3,4};Plane Surface(1)={1};\nTransfinite Surface{1};Recombine Surface{1};\nv[]=Extrude{0,0,1}{Surface{1};Layers{1};Recombine;};\nPhysical Volume("RUBBER")={v[1]};\nMesh.ElementOrder=2;\n' >"$scratch/bricks27.geo"
# A surface only: no solid elements.
printf 'Point(1)={0,0,0};Point(2)={1,0,0};Point(3)={1,1,0};\nLine(1)={1,2};Line(2)={2,3};Line(3)={3,1};\nCurve Loop(1)={1,2,3};Plane Surface(1)={1};\nPhysical Surface("FACE")={1};\n' >"$scratch/flat.geo"
failures=0 passed=0
while IFS='|' read -r name geo message; do
  bash "$mesh" "$geo" "$scratch/out.inp" >/dev/null 2>"$scratch/err"; status=$?
  last=$(tail -n 1 "$scratch/err")
  if [ "$status" -ne 1 ] || [ "$last" != "examples/solver/mesh: $message" ] || [ -e "$scratch/out.inp" ]; then
    echo "FAIL $name: exit $status, last line '$last'; expected exit 1, 'examples/solver/mesh: $message' and no mesh"
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passed=$((passed + 1))
  fi
done <<CASES
missing|$scratch/none.geo|$scratch/none.geo: no such file
syntax_error|$scratch/syntax.geo|gmsh could not mesh $scratch/syntax.geo
bricks_of_27_nodes|$scratch/bricks27.geo|$scratch/bricks27.geo: gmsh made 27-node bricks (C3D27), which the solver does not have: set Mesh.SecondOrderIncomplete = 1 for 20-node ones
no_solid|$scratch/flat.geo|$scratch/flat.geo: gmsh wrote no solid elements (is there a Physical Volume?)
CASES
# gmsh's transfinite meshes are the same on every run of one gmsh version.
folder=$(dirname "$mesh")
if bash "$mesh" "$folder/pad.geo" "$scratch/pad-mesh.inp" C3D20R 2>"$scratch/err" &&
  cmp -s "$scratch/pad-mesh.inp" "$folder/pad-mesh.inp"; then
  echo "ok   pad_mesh_is_made_from_its_geometry"
  passed=$((passed + 1))
else
  echo "FAIL pad_mesh_is_made_from_its_geometry: $folder/pad-mesh.inp is not what mesh pad.geo pad-mesh.inp C3D20R makes ($(gmsh --version 2>&1)); remake it"
  failures=$((failures + 1))
fi
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
