// The struct-output plug-ins of the momentum module: aroon, stoch, stochf
// and stochrsi (rows of the struct-output table).
#include "plugins/src/lib/struct_output_plugins.hpp"

#define TRELVAN_STRUCT_ROW_momentum(...) TRELVAN_DEFINE_STRUCT_OUTPUT_PLUGIN(momentum, __VA_ARGS__)
#define TRELVAN_STRUCT_ROW_overlap(...)
#define TRELVAN_MOMENTUM_STRUCT_ROW(MODULE, ...) TRELVAN_STRUCT_ROW_##MODULE(__VA_ARGS__)

TRELVAN_STRUCT_OUTPUT_PLUGINS(TRELVAN_MOMENTUM_STRUCT_ROW)
