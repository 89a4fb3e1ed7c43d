// The random half of a session: the mesh and how the host numbers its points,
// the one injected fault, and the random values of each host event. It makes
// no call into the module; the session hands what it draws to the checker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "simhost/host.h"

namespace simhost::validate {

// The fault a session injects, as the host and the heap will play it.
struct FaultPlan {
    std::string name = "none";
    bool        heap = false;        // the probe heap refuses a request
    int32_t     heapActivation = 0;  // 1-based activation in which it does
    int32_t     heapRefuseAt = 0;    // 1-based request of that activation
};

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    int32_t uniform(int32_t low, int32_t high)  // inclusive
    {
        return std::uniform_int_distribution<int32_t>(low, high)(rng_);
    }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }
    bool chance(double p) { return real(0.0, 1.0) < p; }
    template <typename It>
    void shuffle(It first, It last)
    {
        std::shuffle(first, last, rng_);
    }

    Vec3d randomPosition();  // on a coarse grid half the time, so that points coincide
    Vec3d randomDelta();     // a pointer travel, now and then far beyond the mesh
    double randomTypedValue();  // mostly ordinary, at times 0, huge or not a number

    // One to four layers of points in a shuffled scan order, a second
    // foreground layer at times, background polygons sharing vertices, a
    // random selection or none, small and large scales, and a numbering.
    void buildMesh(Host& host);
    // No fault about half the time; otherwise one kind from the table, with
    // the mesh and the host arranged for it.
    FaultPlan chooseFault(Host& host);

private:
    std::mt19937_64 rng_;
    double          scale_ = 1.0;
};

}  // namespace simhost::validate
