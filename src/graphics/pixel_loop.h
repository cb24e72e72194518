// Marks a function that only walks pixels: coverage-guided fuzz builds leave
// it uninstrumented. Its comparisons (loop bounds, "is this pixel inked") say
// nothing about the input's paths, yet instrumented they cost more than the
// rest of a fuzz run. Address and undefined-behaviour checks stay on.
#pragma once

#if defined(__clang__)
#define TVL_PIXEL_LOOP __attribute__((no_sanitize("coverage")))
#else
#define TVL_PIXEL_LOOP
#endif

// The same for a loop that does one thing to every entry of one of the
// engine's large tables (clearing the 4096 variables): its iterations tell
// nothing about the input either.
#define TVL_TABLE_LOOP TVL_PIXEL_LOOP
