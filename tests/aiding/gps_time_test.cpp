// GPS time, the aiding messages and the ephemeris file's dating and set selection, on the
// examples the receiver's documentation gives.
#include "receiver/gps_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "receiver_ops/receiver.h"

namespace wren {
namespace {

using Bytes = std::vector<uint8_t>;

const UtcTime kJuly2009 = {2009, 7, 15, 10, 20, 30};

TEST(GpsTime, CalendarConversion) {
    EXPECT_EQ(CReceiver::UtcToGpsTime({2008, 1, 1, 0, 0, 0}), (GpsTime{1460, 172814}));
    EXPECT_EQ(CReceiver::UtcToGpsTime({2024, 3, 1, 12, 0, 0}), (GpsTime{2303, 475214}));
    // The epoch itself, less the 14 s: the first second of week 0 is 00:00:00 less 14 s.
    EXPECT_EQ(CReceiver::UtcToGpsTime({1980, 1, 6, 0, 0, 0}), (GpsTime{0, 14}));
}

TEST(GpsTime, DifferenceCancelsA1024WeekEra) {
    EXPECT_EQ(CReceiver::GpsTimeDifference(1460, 1000, 2484, 1000), 0);
    EXPECT_EQ(CReceiver::GpsTimeDifference(2484, 1000, 1460, 1000), 0);
    EXPECT_EQ(CReceiver::GpsTimeDifference(1460, 1000, 1461, 400), 604800 - 600);
    EXPECT_EQ(CReceiver::GpsTimeDifference(1461, 400, 1460, 1000), -604800 + 600);

    // A record whose 10-bit week gives 1460 while the PC is in week 2484 is of the same week.
    Bytes record(kEphemerisRecordBytes);
    record[6] = (1460 - 1024) >> 2;
    record[7] = ((1460 - 1024) & 3) << 6 | 0x15;  // the low six bits belong to other data
    record[22] = 0x12;
    record[23] = 0x34;
    const GpsTime ref = CReceiver::GetEphemerisTime(record.data());
    EXPECT_EQ(ref, (GpsTime{1460, 0x1234 * 16}));
    EXPECT_EQ(CReceiver::GpsTimeDifference(ref.week, ref.seconds, 2484, ref.seconds + 60), 60);
}

TEST(AidingMessages, StatusQueryAndPcTimePayloads) {
    uint8_t query[kStatusQueryBytes];
    BuildStatusQuery(kJuly2009, query);
    EXPECT_EQ(Bytes(query, query + sizeof query),
              (Bytes{0x34, 0x07, 0xD9, 0x07, 0x0F, 0x0A, 0x14, 0x1E}));
    uint8_t time[kPcTimeBytes];
    BuildPcTimeMessage(kJuly2009, time);
    EXPECT_EQ(Bytes(time, time + sizeof time),
              (Bytes{0x01, 0x02, 0x07, 0xD9, 0x07, 0x0F, 0x0A, 0x14, 0x1E, 0x09, 0xC4, 0x2F, 0x44,
                     0x00, 0x64}));
}

TEST(AidingMessages, EphemerisHeaderKeepsItsTrailingBlankAndNul) {
    char header[96];
    const int len = FormatEphemerisHeader(header, sizeof header, 3, 6, 6);
    EXPECT_EQ(std::string(header, static_cast<size_t>(len)),
              std::string("BINSIZE = 3 Checksum = 6 Checksumb = 6 \0", 40));
}

TEST(Ephemeris, StalenessLimits) {
    struct Case {
        double x;
        bool stale;
    };
    for (const Case c : {Case{-7200, false}, Case{-7201, true}, Case{0, false}, Case{619199, false},
                         Case{619200, true}, Case{45 * 86400.0, true}}) {
        EXPECT_EQ(EphemerisStale(c.x), c.stale) << "x = " << c.x;
    }
}

// A file of `sets` sets of n records (satellites 1..n), dated by its first record.
Bytes File(int n, int sets, GpsTime ref) {
    Bytes file(static_cast<size_t>(n) * sets * kEphemerisRecordBytes);
    for (size_t r = 0; r < file.size() / kEphemerisRecordBytes; ++r) {
        file[r * kEphemerisRecordBytes] = static_cast<uint8_t>(n);
        file[r * kEphemerisRecordBytes + 1] = static_cast<uint8_t>(r % static_cast<size_t>(n) + 1);
    }
    const int week10 = ref.week - 1024;
    file[6] = static_cast<uint8_t>(week10 >> 2);
    file[7] = static_cast<uint8_t>((week10 & 3) << 6);
    const int units = static_cast<int>(ref.seconds) / 16;
    file[22] = static_cast<uint8_t>(units >> 8);
    file[23] = static_cast<uint8_t>(units);
    return file;
}

TEST(Ephemeris, SetSelection) {
    const GpsTime ref = {1500, 16000};
    struct Case {
        double x;  // PC time minus the reference time
        int sets;
        EphemerisFault fault;
        long long index;
    };
    const Case cases[] = {
        {7200, 4, EphemerisFault::None, 0},  // exactly 2 hours in stays in set 0
        {7201, 4, EphemerisFault::None, 1},
        {-3000, 4, EphemerisFault::None, 0},
        {-7200, 4, EphemerisFault::None, 0},  // not ahead yet, and 2 hours from set 0
        {-7201, 4, EphemerisFault::Ahead, 0},
        {2 * 14400, 3, EphemerisFault::BeyondFile, 0},  // set 2 of 3 would end at the file's end
        {2 * 14400, 4, EphemerisFault::None, 2},
        {1e7, 4, EphemerisFault::BeyondFile, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x) + ", sets = " + std::to_string(c.sets));
        const Bytes file = File(10, c.sets, ref);
        EphemerisSet set;
        const GpsTime pc = {ref.week, ref.seconds + c.x};
        ASSERT_EQ(FindEphemerisSet(file.data(), file.size(), pc, &set), c.fault);
        if (c.fault != EphemerisFault::None) continue;
        EXPECT_EQ(set.index, c.index);
        EXPECT_EQ(set.count, 10);
        EXPECT_EQ(set.records, file.data() + c.index * 10 * kEphemerisRecordBytes);
    }
    const Bytes file = File(10, 3, ref);
    EphemerisSet set;
    EXPECT_EQ(FindEphemerisSet(file.data(), 85, ref, &set), EphemerisFault::ShortFile);
    Bytes empty = file;
    empty[0] = 0;
    EXPECT_EQ(FindEphemerisSet(empty.data(), empty.size(), ref, &set), EphemerisFault::NoRecords);
}

TEST(Ephemeris, SatellitesWithoutARecordGetZeros) {
    Bytes records(3 * kEphemerisRecordBytes);
    const int sats[] = {3, 7, 12};
    for (int i = 0; i < 3; ++i) {
        records[i * kEphemerisRecordBytes] = 3;
        records[i * kEphemerisRecordBytes + 1] = static_cast<uint8_t>(sats[i]);
    }
    const uint8_t* data[kAidedSatellites];
    PlanSatellites({records.data(), 3, 0}, data);
    for (int s = 1; s <= kAidedSatellites; ++s) {
        const uint8_t* expected = nullptr;
        for (int i = 0; i < 3; ++i) {
            if (sats[i] == s) expected = records.data() + i * kEphemerisRecordBytes + 2;
        }
        EXPECT_EQ(data[s - 1], expected) << "satellite " << s;
    }
    // Out of order: the record for 5 after the one for 7 is never used.
    records[2 * kEphemerisRecordBytes + 1] = 5;
    PlanSatellites({records.data(), 3, 0}, data);
    EXPECT_EQ(data[4], nullptr);
}

}  // namespace
}  // namespace wren
