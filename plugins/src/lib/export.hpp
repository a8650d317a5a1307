// Marks a function as exported from the shared library (everything else is hidden).
#pragma once

#define TRELVAN_EXPORT __attribute__((visibility("default")))
