#include "mapgen/terrain.h"

#include "mapgen/noise.h"
#include "platform/random.h"
#include "world/map_file.h"

#include <cmath>

uint32_t gen_ambient[HEIGHTMAP_CELLS];

// Every value below is stored as a float; each formula is evaluated in double
// from its float inputs and rounded once where it is stored. Single-precision
// constants are widened to double, so they enter as the float nearest the
// decimal (0.4f is 0.4000000059604645).
namespace {

constexpr int SIDE = 512;
constexpr float PI_OVER_256 = static_cast<float>(3.14159265358979323846 / 256);

struct Octaves {
    float amplitude[NOISE_OCTAVES];
    int32_t mask[NOISE_OCTAVES];
};

// Height and carved height of one sample point near a column.
struct Sample {
    float elevation;
    float carved;
};

struct Colour {
    float red;
    float green;
    float blue;
};

struct Normal {
    float x;
    float y;
    float z;
};

double clamp(double v, double lo, double hi)
{
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return v;
}

Octaves build_octaves()
{
    Octaves oct;
    oct.amplitude[0] = 1.0f;
    for (int o = 0; o + 1 < NOISE_OCTAVES; o++)
        oct.amplitude[o + 1] = static_cast<float>(static_cast<double>(oct.amplitude[o]) * NOISE_GAIN);
    for (int o = 0; o < NOISE_OCTAVES; o++) {
        int32_t mask = (1 << (o + 2)) - 1;
        oct.mask[o] = mask > 255 ? 255 : mask;
    }
    return oct;
}

// Sample k lies at the column (k 0), 0.2 columns along x (k 1) or 0.2 columns
// along y (k 2).
Sample sample_terrain(const Octaves& oct, int x, int y, int k)
{
    float sx = static_cast<float>((x * 0.5 + (k & 1) * static_cast<double>(0.1f)) * (1.0 / 64));
    float sy = static_cast<float>((y * 0.5 + (k >> 1) * static_cast<double>(0.1f)) * (1.0 / 64));

    // d: the height field, each octave weighted by the sum so far; r: the
    // field that warps the river band.
    float d = 0.0f;
    float r = 0.0f;
    for (int o = 0; o < NOISE_OCTAVES; o++) {
        double amp = oct.amplitude[o];
        double n = sample_noise(sx, sy, 9.5f, oct.mask[o]);
        d = static_cast<float>((n * amp) * (d * static_cast<double>(1.6f) + 1.0) + d);
        n = sample_noise(sx, sy, 13.2f, oct.mask[o]);
        r = static_cast<float>(n * amp + r);
        sx = sx * 2.0f;
        sy = sy * 2.0f;
    }

    Sample s;
    s.elevation = static_cast<float>(d * -20.0 + 28.0);

    double argument = x * static_cast<double>(PI_OVER_256) + r * 4.0;
    float sine = static_cast<float>(std::sin(argument));
    float t = static_cast<float>(sine * static_cast<double>(0.52f) + static_cast<double>(0.48f));
    if (t > 1.0f) t = 1.0f;
    s.carved = static_cast<float>(static_cast<double>(s.elevation) * t);
    if (t < 0.0f) t = 0.0f;
    s.elevation = static_cast<float>(static_cast<double>(s.elevation) * t);
    // Only in the river band with land above it: the depth below the bed
    // grows logarithmically with the height carved away.
    if (s.elevation > s.carved) s.carved = -static_cast<float>(std::log(1.0 - s.carved));
    return s;
}

Normal surface_normal(const Sample samples[3])
{
    Normal n;
    n.x = static_cast<float>(static_cast<double>(samples[1].carved) - samples[0].carved);
    n.y = static_cast<float>(static_cast<double>(samples[2].carved) - samples[0].carved);
    n.z = -0.1f;
    double sum =
        (static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y) + static_cast<double>(n.z) * n.z;
    float length = static_cast<float>(std::sqrt(sum));
    float inv = static_cast<float>(1.0 / length);
    n.x = static_cast<float>(static_cast<double>(n.x) * inv);
    n.y = static_cast<float>(static_cast<double>(n.y) * inv);
    n.z = static_cast<float>(static_cast<double>(n.z) * inv);
    return n;
}

float blend(float from, double to, float weight)
{
    return static_cast<float>((to - from) * weight + from);
}

Colour blend_colour(const Sample& here, const Normal& n, int x, int y)
{
    Colour c = {140.0f, 125.0f, 115.0f};

    // By slope and elevation, with some colour noise.
    float nx = static_cast<float>(x * (1.0 / 64));
    float ny = static_cast<float>(y * (1.0 / 64));
    double v = (-static_cast<double>(n.z)) * static_cast<double>(1.4f) - here.carved / 32.0 +
               sample_noise(nx, ny, 0.3f, 15) * static_cast<double>(0.3f);
    float g = static_cast<float>(clamp(v, 0.0, 1.0));
    c.red = blend(c.red, 72.0, g);
    c.green = blend(c.green, 80.0, g);
    c.blue = blend(c.blue, 32.0, g);

    // Strongest at middle values of g, gone at 0 and 1.
    float h = static_cast<float>(std::fabs(static_cast<double>(g) - 0.5));
    float m2 = static_cast<float>((1.0 - 2.0 * h) * static_cast<double>(0.7f));
    c.red = blend(c.red, 68.0, m2);
    c.green = blend(c.green, 78.0, m2);
    c.blue = blend(c.blue, 40.0, m2);

    // By the depth of the river carving (0 outside the river band).
    float w = static_cast<float>(clamp((static_cast<double>(here.elevation) - here.carved) * 1.5, 0.0, 1.0));
    float f = static_cast<float>(1.0 - w * static_cast<double>(0.2f));
    c.red = blend(c.red, f * 60.0, w);
    c.green = blend(c.green, f * 100.0, w);
    c.blue = blend(c.blue, f * 120.0, w);
    return c;
}

uint8_t ambient_part(float channel)
{
    return static_cast<uint8_t>(clamp(channel * static_cast<double>(0.3f), 0.0, 255.0));
}

uint8_t lit_part(float channel, float light, int room)
{
    return static_cast<uint8_t>(clamp(static_cast<double>(channel) * light, 0.0, room));
}

// The first pass for one column: the finished lit part and height into the
// cell, the ambient part into gen_ambient.
void generate_column(const Octaves& oct, int x, int y)
{
    Sample samples[3];
    for (int k = 0; k < 3; k++) samples[k] = sample_terrain(oct, x, y, k);
    Normal n = surface_normal(samples);
    Colour c = blend_colour(samples[0], n, x, y);

    uint8_t amb_blue = ambient_part(c.blue);
    uint8_t amb_green = ambient_part(c.green);
    uint8_t amb_red = ambient_part(c.red);
    int most = amb_blue;
    if (amb_green > most) most = amb_green;
    if (amb_red > most) most = amb_red;
    int i = y * SIDE + x;
    gen_ambient[i] = amb_blue | (amb_green << 8) | (amb_red << 16);

    // 1.2 times the cosine between the normal and the light (0.5, 0.25, -1).
    const float q = static_cast<float>(std::sqrt(1.3125));
    double towards = (n.x * 0.5 + n.y * 0.25) - n.z;
    float light = static_cast<float>(towards * static_cast<double>(1.2f) / q);

    HeightmapCell& cell = gen_heightmap[i];
    // Heights outside 0..63 (octave sums far from the usual range) are
    // clamped, so the voxel world always gets a valid column.
    cell.height = static_cast<uint8_t>(clamp(63.0 - samples[0].elevation, 0.0, 63.0));
    // The lit part leaves room for the ambient part: their sum stays <= 255.
    cell.red = lit_part(c.red, light, 255 - most);
    cell.green = lit_part(c.green, light, 255 - most);
    cell.blue = lit_part(c.blue, light, 255 - most);
}

} // namespace

void generate_heightmap(uint32_t seed)
{
    srand15(seed);
    init_noise_tables();
    Octaves oct = build_octaves();

    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) generate_column(oct, x, y);

    for (int i = 0; i < HEIGHTMAP_CELLS; i++) {
        HeightmapCell& cell = gen_heightmap[i];
        uint32_t amb = gen_ambient[i];
        cell.blue = static_cast<uint8_t>(cell.blue + (amb & 0xff));
        cell.green = static_cast<uint8_t>(cell.green + ((amb >> 8) & 0xff));
        cell.red = static_cast<uint8_t>(cell.red + ((amb >> 16) & 0xff));
    }
}

void generate_map(uint32_t seed)
{
    generate_heightmap(seed);
    build_map_from_heightmap(gen_heightmap);
}
