// wren-sim: a simulated receiver on a pseudo-terminal, linked as COMn in the ports folder.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "resources/version.h"
#include "serial/com_ports.h"
#include "sim/fault_spec.h"
#include "sim/simulator.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

struct Args {
    wren::sim::Options options;
    std::vector<std::string> nack, silent, loaderErrors, ephemerisErrors;
    std::vector<int> noOkAfterBlock;
    bool noEnd = false;
    bool ephemerisNoEnd = false;
    bool silentLoader = false;
    std::string transfer = "both";
    int faultTimes = 0;
};

// Turns the fault arguments into Faults; false with a message naming the bad one.
bool BuildFaults(Args& a, std::string* error) {
    using namespace wren::sim;
    Faults& f = a.options.faults;
    for (const auto& [texts, ids, flag] : {std::tuple{&a.nack, &f.nackIds, "--nack"},
                                           std::tuple{&a.silent, &f.silentIds, "--silent"}}) {
        for (const std::string& t : *texts) {
            uint8_t id = 0;
            if (!ParseMessageId(t, &id)) {
                *error = std::string(flag) + " " + t + ": expected a message ID such as 5 or 0x05";
                return false;
            }
            ids->insert(id);
        }
    }
    LoaderFault base;
    base.times = a.faultTimes;
    if (!ParseTransfer(a.transfer, &base.transfer)) {
        *error = "--loader-transfer " + a.transfer + ": expected pre, fw or both";
        return false;
    }
    for (const std::string& t : a.loaderErrors) {
        LoaderFault lf = base;
        if (!ParseLoaderError(t, &lf)) {
            *error = "--loader-error " + t +
                     ": expected STAGE:N with STAGE download, binsize, blockK or end and N 1..6, "
                     "e.g. block2:3";
            return false;
        }
        f.loader.push_back(lf);
    }
    for (int k : a.noOkAfterBlock) {
        LoaderFault lf = base;
        lf.stage = LoaderStage::Block;
        lf.block = k;
        f.loader.push_back(lf);
    }
    if (a.noEnd) {
        LoaderFault lf = base;
        lf.stage = LoaderStage::End;
        f.loader.push_back(lf);
    }
    for (const std::string& t : a.ephemerisErrors) {
        LoaderFault lf = base;
        if (!ParseLoaderError(t, &lf) || lf.stage == LoaderStage::Download) {
            *error = "--eph-error " + t + ": expected STAGE:N with STAGE binsize, blockK or end";
            return false;
        }
        f.ephemeris.push_back(lf);
    }
    if (a.ephemerisNoEnd) {
        LoaderFault lf = base;
        lf.stage = LoaderStage::End;
        f.ephemeris.push_back(lf);
    }
    if (a.silentLoader) {
        LoaderFault lf = base;
        lf.stage = LoaderStage::Download;
        f.loader.push_back(lf);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    wren::sim::Options& o = a.options;
    std::string configDir, outDir;
    CLI::App app{
        "wren-sim: a simulated receiver on a pseudo-terminal, linked as COMn in the "
        "ports folder. Runs until interrupted."};
    app.set_version_flag("--version", std::string("wren-sim ") + wren::kWrenVersion);
    app.add_option("--com", o.com, "COM number to link, 1..100")
        ->required()
        ->check(CLI::Range(1, wren::kMaxComNumber));
    app.add_option("--baud", o.baud, "rate to start at and return to after a firmware update")
        ->check(CLI::IsMember(
            std::vector<int>(std::begin(wren::sim::kRates), std::end(wren::sim::kRates))));
    app.add_option("--config-dir", configDir,
                   "configuration folder (default: $WREN_CONFIG_DIR, "
                   "else the XDG folder)");
    bool noPace = false, noNmea = false;
    app.add_flag("--no-pace", noPace, "send and receive at memory speed, not at line speed");
    app.add_option("--reply-delay-ms", o.replyDelayMs, "processing time before each answer")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--flash-delay-ms", o.flashDelayMs, "time to write each loader block")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--out", outDir,
                   "folder for preloader.bin, firmware.bin and ephemeris.bin as received");
    app.add_flag("--no-nmea", noNmea, "do not stream NMEA sentences");
    app.add_option("--nack", a.nack, "answer this message ID with NACK (repeatable)");
    app.add_option("--silent", a.silent, "answer this message ID with nothing (repeatable)");
    app.add_flag("--garbage", o.faults.garbage, "random bytes before every NMEA sentence");
    app.add_option("--vanish-after", o.faults.vanishAfterBytes,
                   "disappear (close the pty) after sending N bytes")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--loader-error", a.loaderErrors,
                   "reply ErrorN at STAGE instead: download, binsize, blockK, end (repeatable)")
        ->type_name("STAGE:N");
    app.add_option("--no-ok-after-block", a.noOkAfterBlock, "no OK after block K (repeatable)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--no-end", a.noEnd, "no END after the last block");
    app.add_flag("--silent-loader", a.silentLoader, "no reply to $LOADER DOWNLOAD");
    app.add_option("--vanish-in-image", o.faults.vanishInImageBytes,
                   "disappear after N bytes of the firmware image arrived")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--loader-transfer", a.transfer,
                   "which transfer the binsize, block and end faults hit: pre, fw or both")
        ->capture_default_str();
    app.add_option("--fault-times", a.faultTimes,
                   "how many times each loader fault strikes; 0 is every time")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--agps-hours", o.agpsHours, "aiding hours the AGPS status reply reports")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--agps-flag", o.agpsFlag, "AGPS flag of the status reply: 1 enabled")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    app.add_flag("--no-agps-reply", o.faults.noAgpsStatus,
                 "acknowledge the AGPS status query but send no status");
    app.add_option("--eph-error", a.ephemerisErrors,
                   "reply ErrorN at STAGE of the ephemeris upload: binsize (the header), blockK, "
                   "end (repeatable)")
        ->type_name("STAGE:N");
    app.add_flag("--eph-no-end", a.ephemerisNoEnd, "no END after the ephemeris upload");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "wren-sim: " << e.what() << "\nRun wren-sim --help for the options.\n";
        return kExitUsage;
    }
    std::string error;
    if (!BuildFaults(a, &error)) {
        std::cerr << "wren-sim: " << error << "\n";
        return kExitUsage;
    }
    o.pace = !noPace;
    o.nmea = !noNmea;
    o.configDir = configDir;
    o.outDir = outDir;

    // Blocked before the sim's thread starts, so that thread inherits the mask and the signals
    // reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    wren::sim::Simulator sim(o);
    if (!sim.Start(&error)) {
        std::cerr << "wren-sim: COM" << o.com << ": " << error << "\n";
        return kExitFailed;
    }
    std::printf("wren-sim: COM%d -> %s at %d baud\n", o.com, sim.SlavePath().c_str(), o.baud);
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    sim.Stop();
    return 0;
}
