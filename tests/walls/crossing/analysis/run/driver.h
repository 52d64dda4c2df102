// The analysis reaches across into the shell.
#pragma once
#include "shell/menu/shell_state.h"
