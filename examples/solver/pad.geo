// A rubber pad 40 x 40 x 10 mm bonded between two steel plates, meshed with
// 20-node bricks: 8 x 8 elements across, 4 through the thickness.
// Physical groups become the deck's sets: RUBBER (elements), BOTTOM and TOP
// (the nodes of the bonded faces).
SetFactory("OpenCASCADE");
width = 40;   // [mm]
height = 10;  // [mm]
across = 8;   // elements along each side
through = 4;  // elements through the thickness

Point(1) = {0, 0, 0};
Point(2) = {width, 0, 0};
Point(3) = {width, width, 0};
Point(4) = {0, width, 0};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1, 2, 3, 4} = across + 1;
Transfinite Surface{1};
Recombine Surface{1};
sweep[] = Extrude {0, 0, height} { Surface{1}; Layers{through}; Recombine; };

Physical Volume("RUBBER") = {sweep[1]};
Physical Surface("BOTTOM") = {1};
Physical Surface("TOP") = {sweep[0]};

Mesh.ElementOrder = 2;
Mesh.SecondOrderIncomplete = 1;  // 20-node serendipity bricks, not 27-node
