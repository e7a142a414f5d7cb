// No table files are read yet: the registration of the table files and their
// index and decoding code come with the tablebase work. Until then no table
// is present and every probe finds nothing.
#include "tablebase/tablebase.h"

int tablebase_pieces = 0;
uint64_t tablebase_cache_size = 1048576;

int ProbeTablebase(SearchTree*, int, int, int*) { return 0; }
