// Stands in for a header of the shell.
#pragma once
