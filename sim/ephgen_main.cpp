// wren-ephgen: writes an ephemeris file for wren-sim, the tests and the demo.
#include <CLI/CLI.hpp>
#include <chrono>
#include <fstream>
#include <iostream>

#include "resources/version.h"
#include "sim/ephemeris_file.h"

// Exits with 2 when half of the --week and --tow pair is missing, 1 when the file can't be written
// and 0 otherwise. CLI11_PARSE returns from main by itself on a bad option, --help or --version.
int main(int argc, char** argv) {
    using namespace wren::sim;
    EphemerisFileSpec spec;
    std::string out;
    // -1 lies outside the ranges the options accept, so it still means "not given" after parsing.
    int week = -1;
    int tow = -1;
    double ageHours = 1;
    CLI::App app{
        "wren-ephgen: write an ephemeris file of N records per 4-hour set. Without --week and "
        "--tow the first set starts --age-hours before now."};
    app.set_version_flag("--version", std::string("wren-ephgen ") + wren::kWrenVersion);
    app.add_option("--out", out, "file to write")->required();
    app.add_option("--week", week, "GPS week of the first set")->check(CLI::Range(0, 65535));
    app.add_option("--tow", tow, "its reference time, seconds of the week")
        ->check(CLI::Range(0, 604799));
    app.add_option("--age-hours", ageHours, "how long ago the first set starts")
        ->capture_default_str();
    app.add_option("--sets", spec.sets, "number of 4-hour sets")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_option("--satellites", spec.satellites, "satellite numbers of each set, ascending")
        ->delimiter(',')
        ->check(CLI::Range(1, 32));
    app.add_option("--seed", spec.seed, "seed of the data bytes")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    // True when exactly one of the two was given.
    if ((week < 0) != (tow < 0)) {
        std::cerr << "wren-ephgen: give --week and --tow together, or neither\n";
        return 2;
    }
    if (week >= 0) {
        spec.week = week;
        spec.referenceTime = tow;
    } else {
        // The product is cut to whole seconds, so fractions of an hour work: 1.5 becomes 5400. A
        // negative age puts the start in the future.
        const auto start = std::chrono::system_clock::now() -
                           std::chrono::seconds(static_cast<long long>(ageHours * 3600));
        const GpsPoint p = GpsTimeAt(start);
        spec.week = p.week;
        spec.referenceTime = p.seconds;
    }
    // Serves both branches: records hold units of 16 seconds, so 100 becomes 96.
    spec.referenceTime -= spec.referenceTime % 16;
    const std::vector<uint8_t> bytes = MakeEphemerisFile(spec);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The stream keeps its failed state through the write, so a file that could not be opened is
    // reported here too.
    if (!file) {
        std::cerr << "wren-ephgen: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
