#pragma once
// The sky over the receiver: satellites of each system on simple circular passes, so that their
// elevation and azimuth move with the clock, and a signal strength that grows with elevation.
// Everything follows from a seed and a time: the same seed at the same second gives the same sky.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wren::sim {

enum class System : uint8_t { Gps, Glonass, Galileo, Beidou };
inline constexpr System kSystems[] = {System::Gps, System::Glonass, System::Galileo,
                                      System::Beidou};

// In view of one system at once; further ones, the lowest, are left out as receivers do.
inline constexpr int kMaxInView = 12;
// Below this elevation a satellite is in view but never tracked.
inline constexpr double kElevationMask = 5.0;

struct SkySatellite {
    System system = System::Gps;
    int number = 0;        // as the sentences number it: GPS 1-32, GLONASS 65-88, ...
    double elevation = 0;  // degrees above the horizon, > 0
    double azimuth = 0;    // degrees true, 0..<360
    int snr = 0;           // dB-Hz the receiver would measure once it tracks it
    bool tracked = false;  // the receiver has it: GSV shows its SNR
    bool used = false;     // in the fix: GSA lists it
};

// The satellites above the horizon at unixSeconds, of GPS alone or of all four systems: per
// system at most kMaxInView, highest first.
std::vector<SkySatellite> SatellitesAt(uint32_t seed, double unixSeconds, bool allSystems);

struct Dops {
    double pdop = 0;
    double hdop = 0;
    double vdop = 0;
};

// The dilutions of precision of a fix from the satellites marked used; none with fewer than four
// or a geometry that fixes nothing.
std::optional<Dops> DopsOf(std::span<const SkySatellite> satellites);

}  // namespace wren::sim
