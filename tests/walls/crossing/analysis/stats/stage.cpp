// The statistics reach up into the reading and writing of files.
#include "analysis/io/channel.h"
