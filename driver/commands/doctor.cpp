// viscohyper doctor DECK [--material NAME]
#include "commands/commands.hpp"
