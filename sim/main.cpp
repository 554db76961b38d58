// wren-sim: a simulated receiver on a pseudo-terminal, linked as COMn in the ports folder.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "resources/version.h"
#include "serial/com_ports.h"
#include "sim/constants.h"
#include "sim/fault_spec.h"
#include "sim/simulator.h"
#include "sim/state_file.h"

namespace {

// Returned when the command line is refused: a parse error, a missing --com or a fault text that
// BuildFaults rejects, in each case before a Simulator exists.
constexpr int kExitUsage = 2;
// Returned once the arguments were good but the run was not: the simulator did not start, or the
// state files could not be written after it stopped.
constexpr int kExitFailed = 1;

// What the parser fills in. Options that need no conversion are bound straight to fields of
// options; fault texts are parked in the other members until BuildFaults turns them into entries
// of options.faults. CLI11 keeps references to the bound variables, so the object has to outlive
// app.parse.
struct Args {
    wren::sim::Options options;
    std::vector<std::string> points, nack, silent, loaderErrors, ephemerisErrors;
    // Block numbers from --no-ok-after-block, counted from 1 since the option accepts positive
    // numbers only.
    std::vector<int> noOkAfterBlock;
    bool noEnd = false;
    bool ephemerisNoEnd = false;
    bool silentLoader = false;
    std::string transfer = "both";
    // 0 means no limit on how often a loader fault strikes; BuildFaults copies it into each loader
    // and ephemeris entry.
    int faultTimes = 0;
};

// Turns the fault arguments into Faults; false with a message naming the bad one.
bool BuildFaults(Args& a, std::string* error) {
    using namespace wren::sim;
    // Entries are appended to what the parser already stored here: --garbage, --vanish-after,
    // --vanish-in-image and --no-agps-reply write their fields directly. On a false return the
    // lists may be partly filled, so the caller must not start a run with them.
    Faults& f = a.options.faults;
    for (const std::string& t : a.points) {
        StageFault point;
        if (!ParseStageFault(t, &point)) {
            *error = "--fault " + t +
                     ": expected KIND@STAGE:K, KIND@STAGE or KIND@K, e.g. silence@block:2, "
                     "nack@0x05 or vanish@12; wren-sim --help lists the kinds and stages";
            return false;
        }
        f.points.push_back(point);
    }
    // --nack ID and --silent ID are nack@0xID and silence@0xID.
    for (const auto& [texts, kind, flag] :
         {std::tuple{&a.nack, FaultKind::Nack, "--nack"},
          std::tuple{&a.silent, FaultKind::Silence, "--silent"}}) {
        // Both shorthands share this loop and differ only in the kind and in the flag named by the
        // message. For example --nack 5 and --nack 0x05 both give NackFrames(5), while --silent 5
        // gives SilentFrames(5).
        for (const std::string& t : *texts) {
            uint8_t id = 0;
            if (!ParseMessageId(t, &id)) {
                *error = std::string(flag) + " " + t + ": expected a message ID such as 5 or 0x05";
                return false;
            }
            f.points.push_back(kind == FaultKind::Nack ? NackFrames(id) : SilentFrames(id));
        }
    }
    // The common part of the entries below: how often to strike and which transfer to hit. It is
    // built after the whole command line has been parsed, so --fault-times and --loader-transfer
    // apply to each loader fault wherever they stand among the arguments. A bad --loader-transfer
    // is refused even if no loader fault was asked for.
    LoaderFault base;
    base.times = a.faultTimes;
    if (!ParseTransfer(a.transfer, &base.transfer)) {
        *error = "--loader-transfer " + a.transfer + ": expected pre, fw or both";
        return false;
    }
    for (const std::string& t : a.loaderErrors) {
        // A fresh copy for each text, so that a stage or block parsed from one does not carry over
        // to the next. With --fault-times 2 and --loader-error block2:3, the entry strikes twice
        // on block 2 with error 3.
        LoaderFault lf = base;
        if (!ParseLoaderError(t, &lf)) {
            *error = "--loader-error " + t +
                     ": expected STAGE:N with STAGE download, binsize, blockK or end and N 1..6, "
                     "e.g. block2:3";
            return false;
        }
        f.loader.push_back(lf);
    }
    // The stage and block are set by hand and the error number is left at LoaderFault's default,
    // because the option asks for a missing OK and not for an ErrorN text.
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
    // The ephemeris upload takes the same STAGE:N texts as the loader but has no download stage,
    // so that one is refused even though it parses. The stage is looked at only after a successful
    // parse. These entries go to their own list, apart from the loader's.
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
    // Download is the stage of the reply to $LOADER DOWNLOAD, which comes before either block
    // transfer.
    if (a.silentLoader) {
        LoaderFault lf = base;
        lf.stage = LoaderStage::Download;
        f.loader.push_back(lf);
    }
    return true;
}

// Builds the footer of --help. Kinds and the 0xNN row are written out here, while the named stages
// come from kStageNames, so a stage added to that table shows up without a change to this text.
std::string FaultHelp() {
    using wren::sim::kStageNames;
    std::string text =
        "FAULTS\n"
        "  --fault KIND@STAGE:K acts on the K-th item of STAGE (from 1) the host sends in this\n"
        "  run, KIND@STAGE on every one, KIND@K on the K-th item of any stage (frames, texts,\n"
        "  S-record lines and blocks counted together).\n"
        "  KIND:\n"
        "    vanish    the device goes away instead of answering\n"
        "    nack      refused: NACK for a frame, \"Error5\" for a loader or ephemeris reply,\n"
        "              a bad line for an S-record line; the item is not taken\n"
        "    silence   no reply at all; the item is not taken\n"
        "    garbage   taken, but the reply is random bytes of its length\n"
        "    slow      taken, the reply leaves near the end of the host's wait: 0.5 s for the\n"
        "              probe (0x02), 1.5 s for other frames, 15 s for loader and ephemeris texts\n"
        "    rate      acknowledged, but the receiver stays at its rate (0x05; the last srec "
        "line)\n"
        "  STAGE:\n"
        "    0xNN        a frame with message ID NN\n";
    for (const auto& s : kStageNames) {
        std::string name(s.name);
        // Pads the name to the 12 columns that the 0xNN row above uses (4 characters and 8
        // spaces); a nine-character name such as eph-block gets three spaces. resize also cuts, so
        // a name longer than 12 would lose its end, and one of exactly 12 would touch its meaning.
        name.resize(12, ' ');
        text += "    " + name + std::string(s.meaning) + "\n";
    }
    return text +
           "  e.g. --fault silence@block:2, --fault nack@0x05:2, --fault vanish@eph-block:1,\n"
           "  --fault slow@end:2, --fault garbage@7.";
}

}  // namespace

// Runs in a fixed order: parse, answer --print-constants, check and convert the arguments, block
// the stop signals, start the simulator, wait for a signal, stop, write the state. Each early
// return before Start leaves no link or thread behind.
int main(int argc, char** argv) {
    Args a;
    wren::sim::Options& o = a.options;
    std::string configDir, outDir;
    CLI::App app{
        "wren-sim: a simulated receiver on a pseudo-terminal, linked as COMn in the "
        "ports folder. Runs until interrupted."};
    app.set_version_flag("--version", std::string("wren-sim ") + wren::kWrenVersion);
    // Required unless --print-constants, which starts no receiver.
    app.add_option("--com", o.com, "COM number to link, 1..100 (required)")
        ->check(CLI::Range(1, wren::kMaxComNumber));
    // Still goes through the full parse, so a bad value elsewhere on the command line is reported
    // before any JSON is printed.
    bool printConstants = false;
    app.add_flag("--print-constants", printConstants,
                 "print the protocol's figures (block size, pauses, waits, the embedded loader "
                 "images' sizes) as JSON, as the benchmarks read them, and exit");
    // The accepted rates are taken from kRates, so the option follows that table when it changes.
    app.add_option("--baud", o.baud, "rate to start at and return to after a firmware update")
        ->check(CLI::IsMember(
            std::vector<int>(std::begin(wren::sim::kRates), std::end(wren::sim::kRates))));
    app.add_option("--config-dir", configDir,
                   "configuration folder (default: $WREN_CONFIG_DIR, "
                   "else the XDG folder)");
    // Flags that switch off something which is on by default; they are inverted into o.pace and
    // o.nmea after the parse.
    bool noPace = false, noNmea = false;
    app.add_flag("--no-pace", noPace, "send and receive at memory speed, not at line speed");
    app.add_option("--reply-delay-ms", o.replyDelayMs, "processing time before each answer")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--flash-delay-ms", o.flashDelayMs, "time to write each loader block")
        ->check(CLI::NonNegativeNumber);
    app.add_option(
        "--out", outDir,
        "folder for preloader.bin, firmware.bin and ephemeris.bin as received, and "
        "on exit state.json (rate, frames, confirmations, faults struck, the first fix) and "
        "rom-records.bin");
    app.add_flag("--no-nmea", noNmea, "do not stream NMEA sentences");
    wren::sim::SkyOptions& sky = o.sky;
    app.add_option("--seed", sky.seed, "which sky: the satellites' passes follow from it")
        ->capture_default_str();
    // Kept in seconds for the command line and turned into milliseconds after the parse. The
    // defaults must be set before add_option, since capture_default_str records the value held at
    // that moment for the help text.
    double ttffCold = 35, ttffAided = 6, bootTime = 1.5;
    app.add_option("--ttff-cold", ttffCold,
                   "seconds to the first fix from a start or restart without aiding")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--ttff-aided", ttffAided,
                   "seconds to the first fix from the moment aiding took effect (an ephemeris "
                   "upload for the current time, or ROM-aiding records with the PC time), unless "
                   "the cold time is sooner")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    app.add_flag("--no-fix", sky.timing.never, "never fix: a few satellites tracked at most");
    app.add_option("--boot-time", bootTime,
                   "seconds silent after a firmware update before the receiver starts again, "
                   "cold")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 60.0));
    app.add_flag("--keep-aiding", sky.keepAiding,
                 "aiding given before a firmware update still aids after its restart");
    // Held as text for the parser, which lets only GP and GN through; the enum is chosen after the
    // parse.
    std::string talker = "GP";
    app.add_option("--talker", talker,
                   "GP: GPS alone, NMEA 3.x; GN: GPS, GLONASS, Galileo and BeiDou, NMEA 4.1 "
                   "(GNGGA, GNRMC, a GNGSA per system, GPGSV, GLGSV, GAGSV, GBGSV; 19200 baud "
                   "or more carries a whole epoch)")
        ->capture_default_str()
        ->check(CLI::IsMember({"GP", "GN"}));
    app.add_flag("--fixed-sky", sky.fixed,
                 "the same second always: a fix at once, eight GPS satellites that never move");
    app.add_option("--replay", sky.replay,
                   "play this recording of a receiver's sentences instead of the sky: plain NMEA "
                   "lines as `wren-cli monitor` writes them, one epoch a second (with --no-pace "
                   "one after another, as fast as the host reads), each sent once; an epoch is "
                   "the lines up to the next change of the time in a GGA or RMC, at most 100; "
                   "a regular file of at most 16 MiB, lines of at most 512 characters")
        ->type_name("FILE");
    app.add_option("--fault", a.points,
                   "act on the K-th item the host sends, or on every one: see FAULTS below "
                   "(repeatable)")
        ->type_name("KIND@STAGE:K");
    app.add_option("--nack", a.nack,
                   "answer this message ID with NACK: --fault nack@0xID (repeatable)");
    app.add_option("--silent", a.silent,
                   "answer this message ID with nothing: --fault silence@0xID (repeatable)");
    // Bound directly to the faults, so BuildFaults does not touch it; the same goes for the byte
    // counts and --no-agps-reply below.
    app.add_flag("--garbage", o.faults.garbage, "random bytes before every NMEA sentence");
    app.add_option("--vanish-after", o.faults.vanishAfterBytes,
                   "disappear (close the pty) after sending N bytes")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--loader-error", a.loaderErrors,
                   "reply ErrorN at STAGE instead: download, binsize, blockK, end (repeatable)")
        ->type_name("STAGE:N");
    // Positive because blocks are counted from 1: a 0 is refused here and does not reach
    // BuildFaults, which does no range check of its own.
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

    app.footer(FaultHelp());

    try {
        // CLI11 reports --help and --version by throwing as well. Success derives from ParseError,
        // so its handler has to come first or asking for help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        // Prints the help or version text and gives the exit code 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Reports the error itself instead of through app.exit, so that each usage error has the
        // same prefix and the exit code 2.
        std::cerr << "wren-sim: " << e.what() << "\nRun wren-sim --help for the options.\n";
        return kExitUsage;
    }
    // Comes before the --com check, as printing the figures needs no port.
    if (printConstants) {
        std::cout << wren::sim::ProtocolConstantsJson();
        return 0;
    }
    // The range check on --com refuses a typed 0, so 0 here means the option was not given.
    if (o.com == 0) {
        std::cerr << "wren-sim: --com is required\nRun wren-sim --help for the options.\n";
        return kExitUsage;
    }
    std::string error;
    if (!BuildFaults(a, &error)) {
        std::cerr << "wren-sim: " << error << "\n";
        return kExitUsage;
    }
    // Rounds to the nearest millisecond: 1.5 becomes 1500, and 0.0004 becomes 0.
    const auto millis = [](double seconds) {
        return std::chrono::milliseconds(std::llround(seconds * 1000));
    };
    sky.timing.cold = millis(ttffCold);
    sky.timing.aided = millis(ttffAided);
    sky.bootTime = millis(bootTime);
    sky.talker = talker == "GN" ? wren::sim::Talker::Gn : wren::sim::Talker::Gp;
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
    // Blocking is also what sigwait requires of its signals. One that arrives while the simulator
    // is still starting stays pending and is picked up by the wait, so the run still ends through
    // Stop and the state files.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The options are complete by now. Loader holds its Options by reference, and a, declared
    // earlier in this function, is destroyed after sim.
    wren::sim::Simulator sim(o);
    if (!sim.Start(&error)) {
        std::cerr << "wren-sim: COM" << o.com << ": " << error << "\n";
        return kExitFailed;
    }
    std::printf("wren-sim: COM%d -> %s at %d baud\n", o.com, sim.SlavePath().c_str(), o.baud);
    // Into a pipe or file stdout is buffered in blocks; without the flush, a script waiting for
    // this line would not see it while the process sits in sigwait.
    std::fflush(stdout);

    int signal = 0;
    // sigwait returns an error number, 0 for success, so the loop repeats until a signal was
    // really taken. SIGINT and SIGTERM lead to the same orderly end, and the number is not looked
    // at.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // Stopped before the snapshot, so that the state written is that of the finished run.
    sim.Stop();
    // Without --out nothing is written and the exit code is 0.
    if (!outDir.empty() && !wren::sim::WriteStateFiles(outDir, sim.Snapshot())) {
        std::cerr << "wren-sim: cannot write the state to " << outDir << "\n";
        return kExitFailed;
    }
    return 0;
}
