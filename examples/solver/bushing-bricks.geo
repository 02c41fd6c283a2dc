// The bushing of bushing.geo (a rubber sleeve between tubes of radius 10 and
// 25 mm, 40 mm long, loaded along x), meshed with 20-node bricks: the half
// annulus y >= 0 of its section, in two quarters of structured quadrangles,
// swept along z over the half length z >= 0. A force of the whole bushing is
// 4 times the quarter's.
// Physical groups become the deck's sets: RUBBER (elements), INNER and OUTER
// (the bonded faces), YSYM and ZSYM (the symmetry planes).
inner_radius = 10;  // [mm]
outer_radius = 25;  // [mm]
half_length = 20;   // [mm]
radial = 3;         // elements through the rubber's thickness
around = 6;         // elements around each quarter of the section
along = 4;          // elements along the half length

Point(1) = {0, 0, 0};
Point(2) = {inner_radius, 0, 0};
Point(3) = {0, inner_radius, 0};
Point(4) = {-inner_radius, 0, 0};
Point(5) = {outer_radius, 0, 0};
Point(6) = {0, outer_radius, 0};
Point(7) = {-outer_radius, 0, 0};
Circle(1) = {2, 1, 3};  // inner arcs
Circle(2) = {3, 1, 4};
Circle(3) = {5, 1, 6};  // outer arcs
Circle(4) = {6, 1, 7};
Line(5) = {2, 5};       // radial lines on y = 0 and x = 0
Line(6) = {3, 6};
Line(7) = {4, 7};
Curve Loop(1) = {5, 3, -6, -1};
Plane Surface(1) = {1};
Curve Loop(2) = {6, 4, -7, -2};
Plane Surface(2) = {2};
Transfinite Curve{1, 2, 3, 4} = around + 1;
Transfinite Curve{5, 6, 7} = radial + 1;
Transfinite Surface{1, 2};
Recombine Surface{1, 2};
first[] = Extrude {0, 0, half_length} { Surface{1}; Layers{along}; Recombine; };
second[] = Extrude {0, 0, half_length} { Surface{2}; Layers{along}; Recombine; };
// Each sweep: [0] the far end, [1] the volume, then the sides swept from the
// loop's curves in order: [2] radial line on y = 0 (or x = 0), [3] outer arc,
// [4] the other radial line, [5] inner arc.

Physical Volume("RUBBER") = {first[1], second[1]};
Physical Surface("INNER") = {first[5], second[5]};
Physical Surface("OUTER") = {first[3], second[3]};
Physical Surface("YSYM") = {first[2], second[4]};
Physical Surface("ZSYM") = {1, 2};

Mesh.ElementOrder = 2;
Mesh.SecondOrderIncomplete = 1;  // 20-node serendipity bricks, not 27-node
