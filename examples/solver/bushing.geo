// A cylindrical bushing: a rubber sleeve bonded to an inner steel tube
// (radius 10 mm) and an outer one (radius 25 mm), 40 mm long, meshed with
// 10-node tetrahedra. Loaded radially along x, it is symmetric about y = 0
// and about its mid-length z = 0, so this is the quarter y >= 0, z >= 0: a
// force of the whole bushing is 4 times the quarter's.
// Physical groups become the deck's sets: RUBBER (elements), INNER and OUTER
// (the bonded faces), YSYM and ZSYM (the symmetry planes).
SetFactory("OpenCASCADE");
inner_radius = 10;  // [mm]
outer_radius = 25;  // [mm]
half_length = 20;   // [mm]
size = 5;           // element edge [mm]

Cylinder(1) = {0, 0, 0, 0, 0, half_length, outer_radius, Pi};
Cylinder(2) = {0, 0, 0, 0, 0, half_length, inner_radius, Pi};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };

eps = 1e-3;
Physical Volume("RUBBER") = {3};
inner[] = Surface In BoundingBox{-inner_radius - eps, -eps, -eps, inner_radius + eps, inner_radius + eps,
                                 half_length + eps};
planes[] = Surface In BoundingBox{-outer_radius - eps, -eps, -eps, outer_radius + eps, eps, half_length + eps};
ends[] = Surface In BoundingBox{-outer_radius - eps, -eps, -eps, outer_radius + eps, outer_radius + eps, eps};
far[] = Surface In BoundingBox{-outer_radius - eps, -eps, half_length - eps, outer_radius + eps,
                               outer_radius + eps, half_length + eps};
outer[] = Abs(Boundary{ Volume{3}; });
outer[] -= {inner[], planes[], ends[], far[]};
Physical Surface("INNER") = {inner[]};
Physical Surface("OUTER") = {outer[]};
Physical Surface("YSYM") = {planes[]};
Physical Surface("ZSYM") = {ends[]};

Mesh.MeshSizeMin = size;
Mesh.MeshSizeMax = size;
Mesh.ElementOrder = 2;
General.NumThreads = 1;  // the same mesh on every machine of one gmsh version
