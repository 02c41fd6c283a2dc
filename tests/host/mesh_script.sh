#!/usr/bin/env bash
# examples/solver/mesh refuses a geometry it cannot make a solver's mesh of
# with exit status 1, its last line naming why, and writes no mesh; the
# pad's mesh kept beside its geometry is the one the script makes of it; and
# the 20-node bricks it makes of the parts have their nodes in the solver's
# order, each element turned the right way.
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
# The solver's 20-node brick: corners 1-4 at one end counter-clockwise seen
# from the other end, 5-8 there, then the mid-edge nodes of 1-2, 2-3, 3-4,
# 4-1, of 5-6, 6-7, 7-8, 8-5, and of 1-5, 2-6, 3-7, 4-8. A node of another
# order (gmsh's own numbers the edges otherwise) lies nearer the middle of
# another edge than of its own; a brick turned inside out has a negative
# volume at its first corner.
brick_order_faults() {
  awk '
    function dist2(a, x, y, z) { return (X[a] - x) ^ 2 + (Y[a] - y) ^ 2 + (Z[a] - z) ^ 2 }
    BEGIN { split("1 2 2 3 3 4 4 1 5 6 6 7 7 8 8 5 1 5 2 6 3 7 4 8", ends, " ") }
    /^\*/ { mode = toupper($0) ~ /^\*NODE/ ? "node" : (toupper($0) ~ /^\*ELEMENT, TYPE=C3D20/ ? "element" : ""); next }
    mode == "node" { n = split($0, f, ","); X[f[1] + 0] = f[2]; Y[f[1] + 0] = f[3]; Z[f[1] + 0] = f[4]; next }
    mode == "element" {
      n = split($0, f, ",")
      for (i = 1; i <= n; ++i) if (f[i] ~ /[0-9]/) list[++count] = f[i] + 0
      if ($0 ~ /, *$/) next
      for (k = 1; k <= 20; ++k) node[k] = list[k + 1]
      for (e = 0; e < 12; ++e) {
        best = -1
        for (g = 0; g < 12; ++g) {
          a = node[ends[2 * g + 1]]; b = node[ends[2 * g + 2]]
          d = dist2(node[9 + e], (X[a] + X[b]) / 2, (Y[a] + Y[b]) / 2, (Z[a] + Z[b]) / 2)
          if (best < 0 || d < nearest) { best = g; nearest = d }
        }
        if (best != e) { print "element " list[1] ": node " 9 + e " is not on the edge " ends[2 * e + 1] "-" ends[2 * e + 2]; ++faults }
      }
      o = node[1]
      ux = X[node[2]] - X[o]; uy = Y[node[2]] - Y[o]; uz = Z[node[2]] - Z[o]
      vx = X[node[4]] - X[o]; vy = Y[node[4]] - Y[o]; vz = Z[node[4]] - Z[o]
      wx = X[node[5]] - X[o]; wy = Y[node[5]] - Y[o]; wz = Z[node[5]] - Z[o]
      if (ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx) <= 0) {
        print "element " list[1] ": turned inside out"; ++faults
      }
      ++bricks; count = 0
    }
    END { if (!bricks) print "no 20-node bricks"; exit (faults || !bricks) }
  ' "$1"
}
for part in pad bushing-bricks; do
  if bash "$mesh" "$folder/$part.geo" "$scratch/$part-order.inp" C3D20R 2>"$scratch/err" &&
    brick_order_faults "$scratch/$part-order.inp" >"$scratch/order"; then
    echo "ok   ${part}_bricks_in_the_solver_node_order"
    passed=$((passed + 1))
  else
    echo "FAIL ${part}_bricks_in_the_solver_node_order: $(head -n 3 "$scratch/order" "$scratch/err" 2>/dev/null)"
    failures=$((failures + 1))
  fi
done
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
