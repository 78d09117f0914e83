/* What _qlnet offers native callers, as the capsule "_qlnet.c_api": a message queued on a client
 * without the interpreter, so that a thread that has just made a message (a voice packet) need
 * not wait for the GIL to hand it over. A caller that finds the capsule missing or of another
 * version sends through the interpreter instead. */
#pragma once

#include <Python.h>
#include <stddef.h>

#define QLNET_API_CAPSULE "_qlnet.c_api"
#define QLNET_API_VERSION 1

struct QlNetApi {
    int version; /* QLNET_API_VERSION */
    /* The client an instance of _qlnet.Client is, or null (no error set) for any other object.
     * With the GIL held; the result is valid while the instance lives. */
    void* (*client_of)(PyObject* obj);
    /* What the instance's send(data, channel, reliable) does: 1 when the message was queued, 0
     * when it was refused (no host, a channel out of range). Callable with or without the GIL;
     * never raises. A queued message notes in `queued_ns`, when that is not null, the moment it
     * was in the queue (before the service thread is woken, which may run first): the reading
     * of std::chrono::steady_clock (CLOCK_MONOTONIC on Linux) in nanoseconds. */
    int (*send)(void* client, const char* data, size_t size, int channel, int reliable,
                long long* queued_ns);
};
