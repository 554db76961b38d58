#include "sim/sky.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace wren::sim {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

struct Constellation {
    System system;
    int firstNumber;
    int count;
    double periodSeconds;  // one orbit: a pass over the receiver takes half of it
};

constexpr Constellation kConstellations[] = {
    {System::Gps, 1, 31, 43082.0},
    {System::Glonass, 65, 24, 40544.0},
    {System::Galileo, 1, 24, 50680.0},
    {System::Beidou, 19, 24, 46080.0},
};

constexpr double kLowestPeak = 25.0;  // the highest point of a pass, degrees
constexpr double kHighestPeak = 88.0;
constexpr double kSnrAtHorizon = 18.0;
constexpr double kSnrRise = 30.0;   // added at the zenith
constexpr double kSnrSpread = 3.0;  // each satellite's own offset, within +-this

// One well-mixed 64-bit value per (seed, system, number, field): the sky must not depend on a
// library's distributions, which differ between implementations.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A number in [0, 1) for one field of one satellite.
double Unit(uint32_t seed, System system, int number, int field) {
    const uint64_t key = (static_cast<uint64_t>(seed) << 32) ^
                         (static_cast<uint64_t>(system) << 24) ^
                         (static_cast<uint64_t>(number) << 8) ^ static_cast<uint64_t>(field);
    return static_cast<double>(Mix(key) >> 11) / 9007199254740992.0;  // 2^53
}

std::optional<SkySatellite> Place(uint32_t seed, const Constellation& c, int number,
                                  double unixSeconds) {
    const double phase = 2 * std::numbers::pi * Unit(seed, c.system, number, 0);
    const double rise = 360.0 * Unit(seed, c.system, number, 1);
    const double peak =
        kLowestPeak + (kHighestPeak - kLowestPeak) * Unit(seed, c.system, number, 2);
    const double bias = kSnrSpread * (2 * Unit(seed, c.system, number, 3) - 1);
    // How far along its orbit: above the horizon for the first half.
    const double u = std::fmod(2 * std::numbers::pi * unixSeconds / c.periodSeconds + phase,
                               2 * std::numbers::pi);
    const double elevation = peak * std::sin(u);
    if (elevation <= 0) return std::nullopt;
    SkySatellite s;
    s.system = c.system;
    s.number = number;
    s.elevation = elevation;
    s.azimuth = std::fmod(rise + 180.0 * u / std::numbers::pi, 360.0);
    const double snr = kSnrAtHorizon + kSnrRise * std::sin(elevation * kDegree) + bias;
    s.snr = std::clamp(static_cast<int>(std::lround(snr)), 0, 99);
    return s;
}

// Inverts a symmetric 4x4 matrix in place by Gauss-Jordan; false when it is singular.
bool Invert(std::array<std::array<double, 4>, 4>& m) {
    std::array<std::array<double, 4>, 4> inv{};
    for (int i = 0; i < 4; ++i) inv[i][i] = 1;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        }
        if (std::fabs(m[pivot][col]) < 1e-12) return false;
        std::swap(m[col], m[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double d = m[col][col];
        for (int k = 0; k < 4; ++k) {
            m[col][k] /= d;
            inv[col][k] /= d;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = m[r][col];
            for (int k = 0; k < 4; ++k) {
                m[r][k] -= f * m[col][k];
                inv[r][k] -= f * inv[col][k];
            }
        }
    }
    m = inv;
    return true;
}

}  // namespace

std::vector<SkySatellite> SatellitesAt(uint32_t seed, double unixSeconds, bool allSystems) {
    std::vector<SkySatellite> all;
    for (const Constellation& c : kConstellations) {
        if (!allSystems && c.system != System::Gps) continue;
        std::vector<SkySatellite> up;
        for (int n = c.firstNumber; n < c.firstNumber + c.count; ++n) {
            if (auto s = Place(seed, c, n, unixSeconds)) up.push_back(*s);
        }
        std::sort(up.begin(), up.end(), [](const SkySatellite& a, const SkySatellite& b) {
            return a.elevation > b.elevation;
        });
        if (up.size() > kMaxInView) up.resize(kMaxInView);
        all.insert(all.end(), up.begin(), up.end());
    }
    return all;
}

std::optional<Dops> DopsOf(std::span<const SkySatellite> satellites) {
    // The normal matrix of the line-of-sight unit vectors (east, north, up) and the clock.
    std::array<std::array<double, 4>, 4> m{};
    int used = 0;
    for (const SkySatellite& s : satellites) {
        if (!s.used) continue;
        ++used;
        const double el = s.elevation * kDegree, az = s.azimuth * kDegree;
        const double row[4] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                               std::sin(el), 1.0};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k) m[i][k] += row[i] * row[k];
        }
    }
    if (used < 4 || !Invert(m)) return std::nullopt;
    if (m[0][0] < 0 || m[1][1] < 0 || m[2][2] < 0) return std::nullopt;
    return Dops{std::sqrt(m[0][0] + m[1][1] + m[2][2]), std::sqrt(m[0][0] + m[1][1]),
                std::sqrt(m[2][2])};
}

}  // namespace wren::sim
