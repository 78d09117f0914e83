/* The floor of an idle client: the least any client of this game spends standing still.
 *
 *     idle_floor HOST PORT
 *
 * A window (SDL 2, the video driver the environment names), an OpenAL Soft context made as
 * the platform's sound layer makes it (HRTF asked for, room for 4000 mono and 1000 stereo
 * sources, no distance model), and an ENet client host connected to HOST:PORT with the
 * client's channel count, in a loop of 50 passes a second: each pass drains the window's
 * events and the host's, then sleeps until the next pass is due. It runs until it is ended. */
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL2/SDL.h>
#include <enet/enet.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define PASS_NS 20000000L
#define CHANNELS 20

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: idle_floor HOST PORT\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "idle_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("idle floor", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    ALCdevice* device = alcOpenDevice(NULL);
    const ALCint attributes[] = {ALC_HRTF_SOFT, ALC_TRUE, ALC_MONO_SOURCES, 4000,
                                 ALC_STEREO_SOURCES, 1000, 0};
    ALCcontext* context = device ? alcCreateContext(device, attributes) : NULL;
    if (!window || !context || !alcMakeContextCurrent(context)) {
        fprintf(stderr, "idle_floor: no window or no sound context\n");
        return 1;
    }
    alDistanceModel(AL_NONE);
    if (enet_initialize() != 0) return 1;
    ENetHost* host = enet_host_create(NULL, 1, CHANNELS, 0, 0);
    ENetAddress address;
    if (!host || enet_address_set_host(&address, argv[1]) != 0) return 1;
    address.port = (enet_uint16)atoi(argv[2]);
    if (!enet_host_connect(host, &address, CHANNELS, 0)) return 1;
    printf("running\n");
    fflush(stdout);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return 0;
        }
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        next.tv_nsec += PASS_NS;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
        }
    }
}
