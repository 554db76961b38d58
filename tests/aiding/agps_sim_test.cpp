// The ephemeris upload, the AGPS status query and ROM aiding through the real serial port
// against wren-sim on a pty: what the receiver got, the status codes and progress, what becomes
// of the local file, and the bounds on a receiver that does not cooperate.
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <numeric>
#include <thread>

#include "aiding/frames.h"
#include "aiding_fixture.h"
#include "receiver/status_codes.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/sim_launch.h"

namespace wren::test {
namespace {

constexpr int kCom = 7;
const UtcTime kJuly2009 = {2009, 7, 15, 10, 20, 30};

// Joins a simulator, a real serial port and a receiver whose codes, progress and status frames
// land in the log. A test calls StartSim once, after setting its options, and can change faults
// later through Sim().
class AgpsSimTest : public AidingTest {
protected:
    // The simulator must be running before the port is opened. A failed ASSERT here leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void StartSim(sim::Options o = {}) {
        o.configDir = Dir();
        o.outDir = Dir() / "received";
        m_sim = test::LaunchSim(kCom, 115200, o);
        ASSERT_TRUE(port.Open(kCom, 115200));
        receiver.AttachPort(&port);
        receiver.SetUtcClock([] { return kJuly2009; });
        log.Attach(receiver);
    }
    // The port closes before its other end stops. The simulator pointer is still null when a test
    // ends before StartSim has set it.
    void TearDown() override {
        port.Close();
        if (m_sim) m_sim->Stop();
        AidingTest::TearDown();
    }
    sim::Simulator& Sim() { return *m_sim; }
    int FramesWithId(uint8_t id) { return Sim().Snapshot().FramesWithId(id); }

    CSerialPort port;
    CReceiver receiver;
    AgpsLog log;

private:
    std::unique_ptr<sim::Simulator> m_sim;
};

// ---------------------------------------------------------------------------------------------
// The ephemeris upload

TEST_F(AgpsSimTest, UploadSendsHeaderAndBytesThenDeletesTheFile) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    struct Case {
        Bytes file;
        std::string header;
    };
    // Checksum is the byte sum modulo 256: 1 + 2 + 3 is 6, and 70000 bytes of 1 leave 112, since
    // 273 * 256 is 69888. The empty file shows that a size of 0 is still a complete upload.
    const Case cases[] = {
        {{0x01, 0x02, 0x03}, "BINSIZE = 3 Checksum = 6 Checksumb = 6 "},
        {Bytes(70000, 0x01), "BINSIZE = 70000 Checksum = 112 Checksumb = 0 "},
        {{}, "BINSIZE = 0 Checksum = 0 Checksumb = 0 "},
    };
    int completed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The log gathers codes across uploads, so it is emptied for each case. The file has to be
        // written anew because a successful upload deletes it.
        log.codes.clear();
        WriteFile("Eph.dat", c.file);

        EXPECT_TRUE(receiver.UploadEphemeris());
        // In these tests 529 opens a run, 530 closes one that succeeded and 531 one that failed.
        EXPECT_EQ(log.codes, (std::vector<int>{529, 530}));
        const sim::Observed seen = Sim().Snapshot();
        ASSERT_FALSE(seen.ephemerisHeaders.empty());
        EXPECT_EQ(seen.ephemerisHeaders.back(), c.header);
        // The simulator counts completed uploads over its whole run, hence the running total
        // instead of 1.
        EXPECT_EQ(seen.ephemerisCompleted, ++completed);
        EXPECT_TRUE(seen.ephemeris == c.file);
        EXPECT_TRUE(ReadFile(Dir() / "received" / "ephemeris.bin") == c.file);
        EXPECT_FALSE(std::filesystem::exists("Eph.dat"));
    }
}

TEST_F(AgpsSimTest, UploadProgressFollowsTheBlocks) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    struct Case {
        size_t size;
        // Percentages are cut to whole numbers: of 20000 bytes, 8192 are 40.96 and give 40, and
        // 16384 are 81.92 and give 81.
        std::vector<int> progress;
    };
    // 20,000: blocks of 8192, 8192 and 3616, "OK" after the first two only. 20,480: the last block
    // of 4096 divides the total, so "OK" follows it too.
    for (const Case& c :
         {Case{20000, {40, 81, 100}}, Case{20480, {40, 80, 100}}, Case{8192, {100}}}) {
        SCOPED_TRACE(c.size);
        log.progress.clear();
        Bytes file(c.size);
        // The bytes count up from 7 and wrap after 255, so one lost or doubled byte shows in the
        // comparison below.
        std::iota(file.begin(), file.end(), uint8_t{7});
        WriteFile("Eph.dat", file);
        EXPECT_TRUE(receiver.UploadEphemeris());
        EXPECT_EQ(log.progress, c.progress);
        EXPECT_TRUE(Sim().Snapshot().ephemeris == file);
    }
}

TEST_F(AgpsSimTest, NackedAnnounceStillSendsTheHeader) {
    sim::Options o;
    // The fault refuses only the announcement. The header, the blocks and the end still run
    // normally, which is why the upload as a whole succeeds.
    o.faults.points = {sim::NackFrames(kAnnounceEphemerisId)};
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    WriteFile("Eph.dat", Bytes(100, 0x42));

    EXPECT_TRUE(receiver.UploadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{529, 530}));
    EXPECT_EQ(FramesWithId(kAnnounceEphemerisId), 1);  // a NACK is not repeated
    EXPECT_EQ(Sim().Snapshot().ephemerisHeaders.size(), 1u);
}

TEST_F(AgpsSimTest, UploadFailuresKeepTheFileUntilTheBlocksBegin) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    struct Case {
        const char* name;
        sim::LoaderStage stage;
        // The block number matters for the Block stage alone and is 0 for the others.
        int block;
        int error;
        size_t received;  // bytes the receiver took before the failure
        // The file outlives a refused header. Once blocks have been sent it is gone, even though
        // the upload fails, so the second and third cases expect no file.
        bool kept;
    };
    const Case cases[] = {
        {"Error2 for the header", sim::LoaderStage::BinSize, 0, 2, 0, true},
        {"Error3 after block 2", sim::LoaderStage::Block, 2, 3, 16384, false},
        {"Error5 in place of END", sim::LoaderStage::End, 0, 5, 20000, false},
    };
    // 20000 bytes make blocks of 8192, 8192 and 3616. A failure after block 2 therefore leaves
    // 16384 bytes received, and one at the end leaves all 20000.
    const Bytes file(20000, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LoaderFault fault;
        fault.stage = c.stage;
        fault.block = c.block;
        fault.error = c.error;
        sim::Faults faults;
        faults.ephemeris = {fault};
        Sim().SetFaults(faults);
        log.codes.clear();
        WriteFile("Eph.dat", file);

        EXPECT_FALSE(receiver.UploadEphemeris());
        EXPECT_EQ(log.codes, (std::vector<int>{529, 531}));
        // The simulator holds the bytes of the latest upload, not a sum over the cases, so each
        // expected size stands alone.
        EXPECT_EQ(Sim().Snapshot().ephemeris.size(), c.received);
        EXPECT_EQ(std::filesystem::exists("Eph.dat"), c.kept);
    }

    // No file: announced, but no header follows. A closed port: nothing is sent at all.
    std::filesystem::remove("Eph.dat");
    // With the faults cleared, the failure that follows can come only from the missing file.
    Sim().SetFaults({});
    const size_t headers = Sim().Snapshot().ephemerisHeaders.size();
    log.codes.clear();
    EXPECT_FALSE(receiver.UploadEphemeris());
    port.Close();
    // Counted after the port is closed and after the announcement for the missing file, so the
    // next upload must add nothing to it.
    const size_t frames = Sim().Snapshot().frames.size();
    WriteFile("Eph.dat", file);
    EXPECT_FALSE(receiver.UploadEphemeris());
    // The log is not cleared between the two attempts, so both pairs of codes appear. The closed
    // port raises the same codes as the missing file, and only the frame count tells them apart.
    EXPECT_EQ(log.codes, (std::vector<int>{529, 531, 529, 531}));
    EXPECT_EQ(Sim().Snapshot().ephemerisHeaders.size(), headers);
    EXPECT_EQ(Sim().Snapshot().frames.size(), frames);
    EXPECT_TRUE(std::filesystem::exists("Eph.dat"));
}

// What is no ephemeris file to send, or a name wren keeps for its own files: announced, then
// nothing more, and nothing deleted. A FIFO must not hold the task.
TEST_F(AgpsSimTest, UploadOfWhatIsNoFileSendsNoHeaderAndDeletesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    WriteFile("FTP.ini", {'[', 'F', 'T', 'P', ']', '\n'});
    // Opening a FIFO for reading normally waits for a writer, and this one has none. An upload
    // that simply opened the name would hang here.
    ASSERT_EQ(::mkfifo("Pipe.dat", 0600), 0);
    std::filesystem::create_directory("Folder.dat");
    struct Case {
        const char* name;
        AgpsFault fault;
        FileCheck check;
    };
    // FTP.ini is an ordinary file, so its file check reads Usable; the name alone causes the
    // refusal. The other three fail on what is, or is not, at the path.
    for (const Case& c : {Case{"Pipe.dat", AgpsFault::LocalFile, FileCheck::NotRegular},
                          Case{"Folder.dat", AgpsFault::LocalFile, FileCheck::NotRegular},
                          Case{"Absent.dat", AgpsFault::LocalFile, FileCheck::Missing},
                          Case{"FTP.ini", AgpsFault::NameOwnFile, FileCheck::Usable}}) {
        SCOPED_TRACE(c.name);
        log.codes.clear();
        receiver.ephemerisFile = c.name;
        EXPECT_FALSE(receiver.UploadEphemeris());
        EXPECT_EQ(log.codes, (std::vector<int>{529, 531}));
        EXPECT_EQ(receiver.LastAgpsCause().fault, c.fault);
        EXPECT_EQ(receiver.LastAgpsCause().file, c.check);
    }
    EXPECT_TRUE(Sim().Snapshot().ephemerisHeaders.empty());
    // Comparing the whole directory proves two things: the refused entries are still there, and
    // trying Absent.dat created nothing.
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"FTP.ini", "Folder.dat", "Pipe.dat"}));
}

// ---------------------------------------------------------------------------------------------
// The status query

TEST_F(AgpsSimTest, StatusQueryRaisesTheReplyOrWhyItDidNotCome) {
    sim::Options o;
    // 49 is 0x31, the second of the four reply bytes compared below.
    o.agpsHours = 49;
    ASSERT_NO_FATAL_FAILURE(StartSim(o));

    receiver.QueryAgpsStatus();
    ASSERT_EQ(log.statusFrames.size(), 1u);
    const Bytes& frame = log.statusFrames[0];
    // The length must be known to reach 8 before iterators up to that offset are formed.
    ASSERT_GE(frame.size(), 8u);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 8), (Bytes{0xB2, 0x31, 0x00, 0x01}));
    EXPECT_TRUE(log.codes.empty());
    const Bytes sent = Sim().Snapshot().frames.back().payload;
    // After the ID comes the fixed clock, year first and high byte first: 0x07D9 is 2009, then 7,
    // 15, 10, 20 and 30.
    EXPECT_EQ(sent, (Bytes{0x34, 0x07, 0xD9, 0x07, 0x0F, 0x0A, 0x14, 0x1E}));

    sim::Faults nack;
    nack.points = {sim::NackFrames(kStatusQueryId)};
    Sim().SetFaults(nack);
    receiver.QueryAgpsStatus();
    sim::Faults silentAfterAck;
    // The simulator acknowledges the query but sends no status after it. That must end in a
    // timeout with the cause AckedNoReply, unlike the refusal just before, which gives
    // kTargetNack.
    silentAfterAck.noAgpsStatus = true;
    Sim().SetFaults(silentAfterAck);
    const auto start = std::chrono::steady_clock::now();
    receiver.QueryAgpsStatus();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(log.codes, (std::vector<int>{kTargetNack, kTargetTimeout}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::AckedNoReply);
    // Still the one frame from the first query: neither failed query hands a frame to the
    // callback.
    EXPECT_EQ(log.statusFrames.size(), 1u);
    // The lower bound shows that the reply limit was really waited out. The upper one leaves three
    // seconds for the acknowledgement and a slow machine, while still catching a second full wait
    // if the limit is longer than that.
    EXPECT_GE(waited, std::chrono::milliseconds(kAgpsStatusReplyMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kAgpsStatusReplyMs + 3000));
}

// ---------------------------------------------------------------------------------------------
// ROM aiding

// A file whose first set starts an hour before the clock, its records for the satellites given.
Bytes FileAnHourOld(const UtcTime& now, int sets, std::vector<int> satellites) {
    const GpsTime pc = UtcToGps(now);
    sim::EphemerisFileSpec spec;
    const int ref = static_cast<int>(pc.seconds) - 3600;
    spec.week = pc.week;
    // Rounded down to a multiple of 16 seconds, as 1000 would become 992. The first set is
    // therefore an hour old and up to 15 seconds more.
    spec.referenceTime = ref - ref % 16;
    spec.sets = sets;
    spec.satellites = std::move(satellites);
    return sim::MakeEphemerisFile(spec);
}

TEST_F(AgpsSimTest, RomAidingSendsTheTimeAndOneRecordPerSatellite) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const Bytes file = FileAnHourOld(kJuly2009, 3, {3, 7, 12});
    WriteFile("Eph.dat", file);

    receiver.SendPcTime();
    EXPECT_TRUE(receiver.SendRomAgpsEphemeris());

    std::vector<int> expectedCodes = {529};
    // One code 1 for each of the 32 satellites, whether or not the file has a record for it.
    expectedCodes.insert(expectedCodes.end(), 32, 1);
    expectedCodes.push_back(530);
    EXPECT_EQ(log.codes, expectedCodes);
    std::vector<int> expectedProgress;
    // Integer division gives 3 for the first record, since 100 / 32 is 3.125, then 6, and exactly
    // 100 for the last. The separate check of the first value ties the formula to a plain number.
    for (int s = 1; s <= 32; ++s) expectedProgress.push_back(s * 100 / 32);
    EXPECT_EQ(log.progress, expectedProgress);
    EXPECT_EQ(expectedProgress[0], 3);

    const sim::Observed seen = Sim().Snapshot();
    // The two calls together send one time frame, so ROM aiding adds none of its own. Bytes 2 to 8
    // of it are the fixed clock, from 0x07D9 for 2009 to 0x1E for 30 seconds.
    ASSERT_EQ(seen.pcTimes.size(), 1u);
    EXPECT_EQ(seen.pcTimes[0], (Bytes{0x01, 0x02, 0x07, 0xD9, 0x07, 0x0F, 0x0A, 0x14, 0x1E, 0x09,
                                      0xC4, 0x2F, 0x44, 0x00, 0x64}));
    std::vector<int> all(32);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(seen.romSatellites, all);
    // Position of each satellite's record in the first set, which is the set that suits the clock.
    const std::map<int, size_t> recordOf = {{3, 0}, {7, 1}, {12, 2}};
    for (int s = 1; s <= 32; ++s) {
        const auto it = recordOf.find(s);
        // A record in the file is 86 bytes, of which the last 84 are sent. Satellite 7 is at
        // position 1, so its data are bytes 88 to 171. A satellite without a record is sent as 84
        // zeros.
        const Bytes expected = it == recordOf.end()
                                   ? Bytes(84, 0)
                                   : Bytes(file.begin() + static_cast<long>(it->second * 86 + 2),
                                           file.begin() + static_cast<long>(it->second * 86 + 86));
        EXPECT_EQ(seen.romRecords.at(s), expected) << "satellite " << s;
    }
    EXPECT_TRUE(ReadFile("Eph.dat") == file);  // ROM aiding keeps the file for the next run
}

// The time to first fix counts from the aiding that hastened it: ROM aiding for the current time
// brings wren-sim's fix long before its cold time, counted from the aiding's end; an upload after
// it starts the count again.
TEST_F(AgpsSimTest, TheFirstFixCountsFromTheAidingThatHastenedIt) {
    sim::Options o;
    // The two delays lie so far apart that the measured time shows which of them applied.
    o.sky.timing.cold = std::chrono::seconds(120);
    o.sky.timing.aided = std::chrono::seconds(1);
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    // Replaces the fixed clock that StartSim installed, so it must come after that call. The file
    // below is made for the same real time.
    receiver.SetUtcClock(SystemUtcNow);
    const Bytes file = FileAnHourOld(SystemUtcNow(), 3, {1, 2, 3, 4, 5, 6});
    WriteFile("Eph.dat", file);

    receiver.SendPcTime();
    ASSERT_TRUE(receiver.SendRomAgpsEphemeris());
    // The reader runs only while the fix is awaited: it starts after ROM aiding has finished with
    // the port and stops before the upload uses it.
    receiver.StartReader();
    auto fixed = [&] { return receiver.Snapshot().ttffSeconds.has_value(); };
    // The wait is bounded, so a fix that does not come fails the assertion below instead of
    // hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fixed() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ReceiverSnapshot snap = receiver.Snapshot();
    // This has to be an ASSERT, because the value is dereferenced two lines on.
    ASSERT_TRUE(snap.ttffSeconds);
    EXPECT_EQ(snap.since, FixStart::RomAiding);
    EXPECT_LT(*snap.ttffSeconds, 5.0);  // the aided time and an epoch, not the cold 120 s
    EXPECT_TRUE(snap.state.fixValid);
    receiver.StopReader();

    ASSERT_TRUE(receiver.UploadEphemeris());
    // The upload restarts the count: the start changes to EphemerisUpload and the time measured
    // earlier is gone, though that fix had been reached.
    EXPECT_EQ(receiver.Snapshot().since, FixStart::EphemerisUpload);
    EXPECT_FALSE(receiver.Snapshot().ttffSeconds);
}

// The set for now must end before the file does; what follows it need be no whole record, nor
// any record at all.
TEST_F(AgpsSimTest, RomAidingReadsNoFurtherThanTheSetForNow) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // Two satellites make a set of two 86-byte records, 172 bytes in all.
    const Bytes oneSet = FileAnHourOld(kJuly2009, 1, {4, 9});
    const Bytes threeSets = FileAnHourOld(kJuly2009, 3, {4, 9});
    Bytes oneSetAndMore = oneSet;
    oneSetAndMore.insert(oneSetAndMore.end(), 10, 0xEE);
    struct Case {
        const char* name;
        Bytes file;
    };
    // The files are 182, 476 and 173 bytes long. In each of them the set for now is the first 172
    // bytes, so at least one byte follows it.
    const Case cases[] = {
        {"one set and 10 bytes more", oneSetAndMore},
        {"three sets less 40 bytes", Bytes(threeSets.begin(), threeSets.end() - 40)},
        {"one set and one byte more", Bytes(threeSets.begin(), threeSets.begin() + 2 * 86 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Eph.dat", c.file);
        log.codes.clear();
        EXPECT_TRUE(receiver.SendRomAgpsEphemeris());
        EXPECT_EQ(log.codes.back(), 530);
        const sim::Observed seen = Sim().Snapshot();
        // The simulator keeps the last record heard for each satellite, so these are the bytes of
        // the current case.
        EXPECT_EQ(seen.romRecords.at(4), Bytes(c.file.begin() + 2, c.file.begin() + 86));
        EXPECT_EQ(seen.romRecords.at(9), Bytes(c.file.begin() + 86 + 2, c.file.begin() + 2 * 86));
    }
}

TEST_F(AgpsSimTest, RecordSendsAreBoundedOnAReceiverThatNeverAcknowledges) {
    sim::Options o;
    // 0x31 is the frame that carries one ROM record, so here every record is refused.
    o.faults.points = {sim::NackFrames(0x31)};
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    WriteFile("Eph.dat", FileAnHourOld(kJuly2009, 3, {1, 2}));

    EXPECT_FALSE(receiver.SendRomAgpsEphemeris());
    port.Close();
    EXPECT_FALSE(receiver.SendRomAgpsEphemeris());

    std::vector<int> expected = {529};
    // The first record uses up all permitted sends, and the run ends there without trying the next
    // satellite. With the port closed the attempts are bounded in the same way, but each reports
    // NotOpen.
    expected.insert(expected.end(), kMaxRecordSends, kTargetNack);
    expected.push_back(531);
    expected.push_back(529);
    expected.insert(expected.end(), kMaxRecordSends, NotOpen);
    expected.push_back(531);
    EXPECT_EQ(log.codes, expected);
    // The attempts on the closed port reach no simulator, so only those of the first run are
    // counted.
    EXPECT_EQ(FramesWithId(0x31), kMaxRecordSends);
    // Progress moves when a record is acknowledged, and none was.
    EXPECT_TRUE(log.progress.empty());
}

TEST_F(AgpsSimTest, UnusableFileIs517AndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const Bytes good = FileAnHourOld(kJuly2009, 3, {1, 2, 3});
    Bytes noRecords = good;
    // The first byte of the file is the number of records per set, and 0 makes a set that holds
    // nothing.
    noRecords[0] = 0;
    enum class Kind { Missing, File, Fifo, Folder };
    struct Case {
        const char* name;
        Kind kind;
        Bytes file;
        // A missing file gives 517 alone. Whatever does exist at the path gives 529 first, even a
        // FIFO or a folder.
        std::vector<int> codes;
        AgpsFault fault;
        EphemerisFault content;
    };
    // Stands for content that was not judged, because the path itself was the trouble.
    const auto E = EphemerisFault::None;
    // 85 bytes are one short of a record. A single set fails because nothing follows it in the
    // file. The file made for 14:20:30 starts an hour earlier, at about 13:20:30, which is three
    // hours ahead of the clock at 10:20:30.
    const Case cases[] = {
        {"missing", Kind::Missing, {}, {517}, AgpsFault::LocalFile, E},
        {"empty", Kind::File, {}, {529, 517}, AgpsFault::NotEphemeris, EphemerisFault::Empty},
        {"shorter than a record",
         Kind::File,
         Bytes(good.begin(), good.begin() + 85),
         {529, 517},
         AgpsFault::NotEphemeris,
         EphemerisFault::ShortFile},
        {"no records per set",
         Kind::File,
         noRecords,
         {529, 517},
         AgpsFault::NotEphemeris,
         EphemerisFault::NoRecords},
        {"the set for now is the last",
         Kind::File,
         FileAnHourOld(kJuly2009, 1, {1, 2, 3}),
         {529, 517},
         AgpsFault::NotEphemeris,
         EphemerisFault::BeyondFile},
        {"dated in three hours",
         Kind::File,
         FileAnHourOld({2009, 7, 15, 14, 20, 30}, 3, {1}),
         {529, 517},
         AgpsFault::NotEphemeris,
         EphemerisFault::Ahead},
        {"a FIFO, which must not hold the task",
         Kind::Fifo,
         {},
         {529, 517},
         AgpsFault::LocalFile,
         E},
        {"a folder", Kind::Folder, {}, {529, 517}, AgpsFault::LocalFile, E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, be it a file, a FIFO or an empty folder; a missing
        // name is no error here.
        std::filesystem::remove("Eph.dat");
        if (c.kind == Kind::File) WriteFile("Eph.dat", c.file);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo("Eph.dat", 0600), 0);
        }
        if (c.kind == Kind::Folder) std::filesystem::create_directory("Eph.dat");
        log.codes.clear();
        EXPECT_FALSE(receiver.SendRomAgpsEphemeris());
        EXPECT_EQ(log.codes, c.codes);
        EXPECT_EQ(receiver.LastAgpsCause().fault, c.fault);
        EXPECT_EQ(receiver.LastAgpsCause().content, c.content);
    }
    // Checked once after the loop, since the simulator's count spans all the cases.
    EXPECT_EQ(FramesWithId(0x31), 0);
}

// A receiver that goes away (unplugged, switched off) during the upload or the ROM records is
// told as gone, at the step where it went, never as a refusal; a record is not sent again to it.
class AgpsVanishTest : public AidingTest {};

TEST_F(AgpsVanishTest, AReceiverGoneMidwayIsToldAsGoneWhereItWent) {
    struct Case {
        const char* name;
        sim::StageFault fault;
        bool rom;
        AgpsStage stage;
        // The block or record at which the receiver went, counted from 1; 0 at the header and the
        // end, which have no number.
        int index;
        // Only the ROM case has a code between start and failure: the single record sent reports
        // Timeout, and no second send follows.
        std::vector<int> codes;
    };
    using sim::FaultKind, sim::FaultStage;
    const Case cases[] = {
        {"at the header",
         {.kind = FaultKind::Vanish, .stage = FaultStage::EphHeader},
         false,
         AgpsStage::Header,
         0,
         {529, 531}},
        {"at block 1",
         {.kind = FaultKind::Vanish, .stage = FaultStage::EphBlock, .k = 1},
         false,
         AgpsStage::Block,
         1,
         {529, 531}},
        {"at block 2",
         {.kind = FaultKind::Vanish, .stage = FaultStage::EphBlock, .k = 2},
         false,
         AgpsStage::Block,
         2,
         {529, 531}},
        {"in place of END",
         {.kind = FaultKind::Vanish, .stage = FaultStage::EphEnd},
         false,
         AgpsStage::End,
         0,
         {529, 531}},
        {"at the first ROM record",
         {.kind = FaultKind::Vanish, .stage = FaultStage::Frame, .id = 0x31, .k = 1},
         true,
         AgpsStage::Record,
         1,
         {529, Timeout, 531}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own simulator, port and receiver, because a simulator that has
        // vanished cannot serve the next one.
        sim::Options o;
        o.configDir = Dir();
        o.faults.points = {c.fault};
        auto sim = LaunchSim(kCom, 115200, o);
        CSerialPort port;
        ASSERT_TRUE(port.Open(kCom, 115200));
        CReceiver receiver;
        receiver.AttachPort(&port);
        receiver.SetUtcClock([] { return kJuly2009; });
        AgpsLog log;
        log.Attach(receiver);
        // 20000 bytes make three blocks, so blocks 1 and 2 both exist and neither is the last.
        const Bytes file = c.rom ? FileAnHourOld(kJuly2009, 3, {1, 2}) : Bytes(20000, 0x33);
        WriteFile("Eph.dat", file);

        ::testing::internal::CaptureStdout();  // ROM aiding's "PC time" line
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.rom ? receiver.SendRomAgpsEphemeris() : receiver.UploadEphemeris());
        const auto took = std::chrono::steady_clock::now() - start;
        ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(sim->Snapshot().mode, sim::Mode::Vanished);
        EXPECT_EQ(log.codes, c.codes);
        const AgpsCause& cause = receiver.LastAgpsCause();
        EXPECT_EQ(cause.fault, AgpsFault::Gone);
        EXPECT_EQ(cause.stage, c.stage);
        EXPECT_EQ(cause.index, c.index);
        EXPECT_EQ(cause.port, kCom);
        // A single record frame shows that the permitted repeats are not spent on a receiver that
        // is gone. The upload cases send none at all.
        EXPECT_EQ(sim->Snapshot().FramesWithId(0x31), c.rom ? 1 : 0);
        // Gone is found at once: no reply limit is waited out.
        EXPECT_LT(took, std::chrono::seconds(5));
        port.Close();
        sim->Stop();
    }
}

// ---------------------------------------------------------------------------------------------
// Whether ROM aiding downloads a new file first

class RefreshTest : public AidingTest {};

TEST_F(RefreshTest, DownloadsOnlyWhenTheFileIsMissingAheadOrTooOld) {
    // 2024-03-01 12:00:00 UTC; each case moves the clock so that the file's reference time, a
    // multiple of 16 s, lies exactly x seconds before it.
    const std::time_t base = 1709294400;
    const int baseSeconds = static_cast<int>(UtcToGps({2024, 3, 1, 12, 0, 0}).seconds);
    struct Case {
        long long x;
        bool downloads;
    };
    // Both limits are tested on either side. A file may lie up to 7200 seconds ahead, and its age
    // must stay below 619200 seconds, which is 7 days and 4 hours. The last case, 45 days, also
    // puts the file several GPS weeks back.
    const Case cases[] = {{-7200, false},  {-7201, true},  {0, false},
                          {619199, false}, {619200, true}, {45LL * 86400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x));
        // Adds the 0 to 15 seconds that make the reference time divisible by 16. In C++ a
        // remainder takes the sign of the dividend, so -5 % 16 is -5; adding 16 and reducing again
        // gives 11.
        const std::time_t at = base + (((c.x - baseSeconds) % 16) + 16) % 16;
        std::tm tm{};
        gmtime_r(&at, &tm);
        const UtcTime now = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                             tm.tm_hour,        tm.tm_min,     tm.tm_sec};
        const GpsTime pc = UtcToGps(now);
        // Counted in seconds through all weeks, so going back x seconds may cross a week boundary.
        // The division and remainder by 604800 below split it into week and second again.
        const long long ref = pc.week * 604800LL + static_cast<long long>(pc.seconds) - c.x;
        // Holds only if the clock was shifted correctly above; otherwise the age in the file would
        // not be exactly x.
        ASSERT_EQ(ref % 16, 0);
        sim::EphemerisFileSpec spec;
        spec.week = static_cast<int>(ref / 604800);
        spec.referenceTime = static_cast<int>(ref % 604800);
        spec.sets = 2;
        WriteFile("Eph.dat", sim::MakeEphemerisFile(spec));

        CReceiver receiver;  // no FTP.ini and no server: a download fails at once
        AgpsLog log;
        log.Attach(receiver);
        receiver.SetUtcClock([now] { return now; });
        ::testing::internal::CaptureStdout();
        const bool usable = receiver.RefreshEphemerisIfStale();
        const std::string out = ::testing::internal::GetCapturedStdout();

        // The download cannot succeed here, so the result is false exactly when one was attempted.
        EXPECT_EQ(usable, !c.downloads);
        // The emptiness test comes first because a fresh file raises no code at all, and then
        // there is no first element.
        EXPECT_EQ(!log.codes.empty() && log.codes[0] == kEphDownloadStart, c.downloads);
        char line[64];
        std::snprintf(line, sizeof line, "PC time %d/%d/%d %d:%d:%d\n", now.year, now.month,
                      now.day, now.hour, now.minute, now.second);
        // rfind from position 0 matches only at the start, so the line must come first but other
        // output may follow it.
        EXPECT_EQ(out.rfind(line, 0), 0u) << out;
    }

    // Without a file there is no reference time to compare, so a download starts whatever the
    // clock says.
    std::filesystem::remove("Eph.dat");
    CReceiver receiver;
    AgpsLog log;
    log.Attach(receiver);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(receiver.RefreshEphemerisIfStale());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.codes, (std::vector<int>{kEphDownloadStart}));
}

// A local file that cannot serve ROM aiding would otherwise stay "fresh" for good; its length
// alone makes no file stale.
TEST_F(RefreshTest, AFileThatIsNoEphemerisFileIsStale) {
    const UtcTime now = {2024, 3, 1, 12, 0, 0};
    const Bytes good = FileAnHourOld(now, 3, {1, 2});
    Bytes noRecords = good;
    noRecords[0] = 0;
    struct Case {
        const char* name;
        // A function rather than bytes, since two of the cases make a FIFO and a folder.
        std::function<void()> make;
        bool stale;
    };
    // The last file, 87 bytes, does not even hold its first set of two records, yet it is not
    // stale: a whole first record with a count above 0 is enough to judge its date.
    const Case cases[] = {
        {"empty", [] { WriteFile("Eph.dat", {}); }, true},
        {"a first record cut short",
         [&] { WriteFile("Eph.dat", Bytes(good.begin(), good.begin() + 85)); }, true},
        {"first byte 0", [&] { WriteFile("Eph.dat", noRecords); }, true},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("Eph.dat", 0600), 0); }, true},
        {"a folder", [] { std::filesystem::create_directory("Eph.dat"); }, true},
        {"a good one", [&] { WriteFile("Eph.dat", good); }, false},
        // Its length is no reason: bytes after the last set are never read.
        {"cut mid-record", [&] { WriteFile("Eph.dat", Bytes(good.begin(), good.end() - 40)); },
         false},
        {"a record and a byte",
         [&] { WriteFile("Eph.dat", Bytes(good.begin(), good.begin() + 87)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("Eph.dat");
        // The ASSERT in the FIFO case leaves only its lambda, so the failure has to be passed on
        // here to stop the test.
        ASSERT_NO_FATAL_FAILURE(c.make());
        CReceiver receiver;  // no server: a download fails at once
        AgpsLog log;
        log.Attach(receiver);
        receiver.SetUtcClock([now] { return now; });
        ::testing::internal::CaptureStdout();
        const bool usable = receiver.RefreshEphemerisIfStale();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(usable, !c.stale);
        // A stale file shows as one download start; a file that is kept raises nothing.
        EXPECT_EQ(log.codes, c.stale ? std::vector<int>{kEphDownloadStart} : std::vector<int>{});
    }
}

}  // namespace
}  // namespace wren::test
