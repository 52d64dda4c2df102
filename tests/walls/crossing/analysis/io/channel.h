// Stands in for a header of the room above the statistics.
#pragma once
