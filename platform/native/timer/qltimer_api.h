/* What _qltimer offers native callers, as the capsule "_qltimer.c_api": the timer type and a
 * read of a timer's elapsed time without a Python call. A caller that finds the capsule missing
 * or of another version reads `elapsed` through the interpreter instead. */
#pragma once

#include <Python.h>

#define QLTIMER_API_CAPSULE "_qltimer.c_api"
#define QLTIMER_API_VERSION 1

struct QlTimerApi {
    int version; /* QLTIMER_API_VERSION */
    /* The timer type. Its `elapsed` is a data descriptor and the type is immutable, so for an
     * instance of exactly this type `elapsed` is always the value `elapsed_ms` reads; a subclass
     * may answer otherwise. */
    PyTypeObject* type;
    /* The elapsed milliseconds of an instance of exactly `type`, before `elapsed` truncates them
     * to a whole number; 0 with a Python error set when the clock failed, else 1. */
    int (*elapsed_ms)(PyObject* timer, double* ms);
    /* The clock's reading in milliseconds: 0 with a Python error set when it failed, else 1. */
    int (*now_ms)(double* ms);
    /* What `elapsed_ms` would give for an instance of exactly `type` if the clock read `now`
     * (a reading of `now_ms`), before truncation. */
    double (*elapsed_at)(PyObject* timer, double now);
};
