// viscohyper fit INPUT... [--residual absolute|relative] [--toml FILE] [--deck FILE] [--plot FILE]
#include "commands/commands.hpp"
