#include "ta_kernels/src/cycle/mod.hpp"
