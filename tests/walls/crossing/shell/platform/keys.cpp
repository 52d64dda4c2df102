// The platform layer reaches up into the menu.
#include "shell/menu/shell_state.h"
