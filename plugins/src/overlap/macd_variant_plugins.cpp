// The struct-output plug-ins of the overlap module: macdext and macdfix
// (rows of the struct-output table).
#include "plugins/src/lib/struct_output_plugins.hpp"

#define TRELVAN_STRUCT_ROW_momentum(...)
#define TRELVAN_STRUCT_ROW_overlap(...) TRELVAN_DEFINE_STRUCT_OUTPUT_PLUGIN(overlap, __VA_ARGS__)
#define TRELVAN_OVERLAP_STRUCT_ROW(MODULE, ...) TRELVAN_STRUCT_ROW_##MODULE(__VA_ARGS__)

TRELVAN_STRUCT_OUTPUT_PLUGINS(TRELVAN_OVERLAP_STRUCT_ROW)
