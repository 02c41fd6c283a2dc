/* A shared library that exports no umat_, for the driver's error path. */
int not_a_user_material(void) { return 0; }
