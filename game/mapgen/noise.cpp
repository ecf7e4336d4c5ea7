#include "mapgen/noise.h"

#include "platform/random.h"

uint8_t noise_perm[512];
uint8_t noise_grad[512];

void init_noise_tables()
{
    for (int i = 0; i < 256; i++) noise_perm[i] = static_cast<uint8_t>(i);
    // The index formula relies on rand15's 15-bit width: 0 <= j <= i.
    for (int32_t i = 255; i >= 1; i--) {
        int32_t j = (rand15() * (i + 1)) >> 15;
        uint8_t swap = noise_perm[i];
        noise_perm[i] = noise_perm[j];
        noise_perm[j] = swap;
    }
    for (int i = 0; i < 256; i++) noise_perm[256 + i] = noise_perm[i];
    for (int i = 0; i < 512; i++) noise_grad[i] = noise_perm[i] & 15;
}

// Each case sums two of the offsets: bit 0 negates the first, bit 1 the
// second. Cases 12..15 repeat 0, 1, 10 and 11.
static const uint8_t gradient_first[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1};
static const uint8_t gradient_second[16] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2};

static inline float gradient(int h, float x, float y, float z)
{
    const float offsets[3] = {x, y, z};
    float a = offsets[gradient_first[h]];
    float b = offsets[gradient_second[h]];
    if (h & 1) a = -a;
    if (h & 2) b = -b;
    // A sum of two floats rounds the same in float as in double.
    return a + b;
}

float eval_gradient(int h, float x, float y, float z)
{
    if (h < 0 || h > 15) return 0.0f;
    return gradient(h, x, y, z);
}

static float lerp(float a, float b, float t)
{
    return static_cast<float>((static_cast<double>(b) - a) * t + a);
}

static float fade(float t)
{
    double d = t;
    return static_cast<float>(((3.0 - d * 2.0) * d) * d);
}

struct LatticeAxis {
    float frac;
    int32_t lo;
    int32_t hi;
};

static LatticeAxis lattice_axis(float c, int32_t mask)
{
    // floor without a library call: truncate, then step down for negatives.
    int32_t whole = static_cast<int32_t>(c);
    if (static_cast<float>(whole) > c) whole--;
    LatticeAxis a;
    a.frac = static_cast<float>(static_cast<double>(c) - whole);
    a.lo = whole & mask;
    a.hi = (a.lo + 1) & mask;
    return a;
}

float sample_noise(float x, float y, float z, int32_t mask)
{
    LatticeAxis ax = lattice_axis(x, mask);
    LatticeAxis ay = lattice_axis(y, mask);
    LatticeAxis az = lattice_axis(z, mask);

    int a = noise_perm[ax.lo];
    int aa = noise_perm[a + ay.lo];
    int ab = noise_perm[a + ay.hi];
    int b = noise_perm[ax.hi];
    int ba = noise_perm[b + ay.lo];
    int bb = noise_perm[b + ay.hi];

    float u = ax.frac;
    float v = ay.frac;
    float w = az.frac;
    float u1 = static_cast<float>(static_cast<double>(u) - 1.0);
    float v1 = static_cast<float>(static_cast<double>(v) - 1.0);

    float g000 = gradient(noise_grad[aa + az.lo], u, v, w);
    float g100 = gradient(noise_grad[ba + az.lo], u1, v, w);
    float g010 = gradient(noise_grad[ab + az.lo], u, v1, w);
    float g110 = gradient(noise_grad[bb + az.lo], u1, v1, w);
    w = static_cast<float>(static_cast<double>(w) - 1.0);
    float g001 = gradient(noise_grad[aa + az.hi], u, v, w);
    float g101 = gradient(noise_grad[ba + az.hi], u1, v, w);
    float g011 = gradient(noise_grad[ab + az.hi], u, v1, w);
    float g111 = gradient(noise_grad[bb + az.hi], u1, v1, w);

    // The fade takes w back from w - 1, which can differ from the first
    // fraction in its last bits; generated maps depend on exactly this value.
    w = static_cast<float>(static_cast<double>(w) + 1.0);
    float sw = fade(w);
    float sv = fade(v);
    float su = fade(u);

    float c00 = lerp(g000, g001, sw);
    float c10 = lerp(g100, g101, sw);
    float c01 = lerp(g010, g011, sw);
    float c11 = lerp(g110, g111, sw);
    float c0 = lerp(c00, c01, sv);
    float c1 = lerp(c10, c11, sv);
    return lerp(c0, c1, su);
}
