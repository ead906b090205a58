/* The bed's speed check: a fixed piece of integer and memory work, timed by
 * the program itself, so that process start-up is left out. The runner runs
 * it once as a plain program of this machine and once as a Windows program on
 * the test bed; the ratio of the two times is how much slower the bed runs
 * Windows code (about 1 where 32-bit code runs natively, several times that
 * where it is emulated), and the runner scales its waits by it.
 *
 * The work is integer arithmetic with block copies, and SSE arithmetic as a
 * software rasteriser does it. Under qemu-i386 the first runs about 2 times as
 * long as natively, the second about 50 times; the mix is weighted so that the
 * ratio (about 10) falls between what emulation measured on the stand-in
 * host's 2D screens (8-10 times the frame time) and on its lit 3D scene (about
 * 25 times).
 *
 * Prints "calibrate: <milliseconds> ms <checksum>"; the checksum keeps the
 * work from being optimised away and must agree between both builds. */
#include <emmintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
static double now_ms(void)
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}
#else
#include <time.h>
static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}
#endif

enum { kWords = 1 << 16, kRounds = 640, kShadeRounds = 4400 };
static uint32_t g_buffer[kWords];

static float g_pixels[4 * 4096];

/* Vector arithmetic over a small block, as a software rasteriser shades and
 * blends pixels with SSE. */
static uint32_t shade(int rounds)
{
    const __m128 scale = _mm_set1_ps(0.99f), bias = _mm_set1_ps(0.25f);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 4 * 4096; i += 4) {
            __m128 p = _mm_loadu_ps(g_pixels + i);
            p = _mm_add_ps(_mm_mul_ps(p, scale), bias);
            p = _mm_min_ps(_mm_max_ps(p, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            _mm_storeu_ps(g_pixels + i, p);
        }
    }
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(g_pixels + 64), _mm_set1_ps(65535.0f)));
    return (uint32_t)_mm_cvtsi128_si32(q);
}

static uint32_t work(void)
{
    uint32_t x = 2463534242u, sum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kWords; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            g_buffer[i] = g_buffer[(i * 7 + round) & (kWords - 1)] + x;
        }
        /* A block copy: what the software rasteriser spends much of its time on. */
        memmove(g_buffer + 1, g_buffer, sizeof(g_buffer) - sizeof(g_buffer[0]));
        sum += g_buffer[round & (kWords - 1)];
    }
    return sum;
}

int main(void)
{
    /* Best of three: the machine is shared, and a slow round says nothing
     * about the bed. */
    double best = 0.0;
    uint32_t checksum = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        memset(g_buffer, 0, sizeof(g_buffer));
        const double start = now_ms();
        memset(g_pixels, 0, sizeof(g_pixels));
        checksum = work() ^ shade(kShadeRounds);
        const double took = now_ms() - start;
        if (attempt == 0 || took < best)
            best = took;
    }
    printf("calibrate: %.1f ms %08x\n", best, (unsigned)checksum);
    return 0;
}
