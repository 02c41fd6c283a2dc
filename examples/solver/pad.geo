// A rubber pad 40 x 40 x 10 mm bonded between two steel plates, meshed with
// 20-node bricks. Pressed between the plates it is symmetric about x = 0 and
// y = 0, so this is the quarter x >= 0, y >= 0 (20 x 20 x 10): 6 x 6
// elements across, 3 through the thickness. A force of the whole pad is 4
// times the quarter's.
// Physical groups become the deck's sets: RUBBER (elements), BOTTOM and TOP
// (the nodes of the bonded faces), XSYM and YSYM (the symmetry planes).
SetFactory("OpenCASCADE");
width = 20;   // of the quarter [mm]
height = 10;  // [mm]
across = 6;   // elements along each side
through = 3;  // elements through the thickness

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
Physical Surface("XSYM") = {sweep[5]};  // the side swept from line 4, on x = 0
Physical Surface("YSYM") = {sweep[2]};  // the side swept from line 1, on y = 0

Mesh.ElementOrder = 2;
Mesh.SecondOrderIncomplete = 1;  // 20-node serendipity bricks, not 27-node
