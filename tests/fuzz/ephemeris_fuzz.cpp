// Fuzz target: the ephemeris file as ROM aiding reads it. The input's first six bytes are the PC
// clock as GPS time (a week, then seconds of the week), the rest is the file, copied into a block
// of exactly its size so that a read past it is caught. A set found must lie whole inside the
// file and be the one its reference time and the PC time call for, and every record that
// PlanSatellites hands out must be one of the set's, for its own satellite, in ascending order.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "aiding/ephemeris.h"

namespace {

using namespace wren;

constexpr size_t kClockBytes = 6;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the PC clock can read: a week and a whole second of it.
GpsTime PcTime(const uint8_t* b) {
    const uint32_t seconds =
        uint32_t{b[2]} << 24 | uint32_t{b[3]} << 16 | uint32_t{b[4]} << 8 | b[5];
    return {static_cast<uint16_t>(b[0] << 8 | b[1]),
            static_cast<double>(seconds % static_cast<uint32_t>(kSecondsPerWeek))};
}

void CheckPlan(const EphemerisSet& set, const uint8_t* file, size_t size) {
    const uint8_t* data[kAidedSatellites];
    std::memset(data, 0xA5, sizeof data);
    PlanSatellites(set, data);
    const uint8_t* previous = nullptr;
    for (int s = 1; s <= kAidedSatellites; ++s) {
        const uint8_t* d = data[s - 1];
        if (!d) continue;
        Check(d >= file + 2 && d + kEphemerisDataBytes <= file + size);
        const uint8_t* record = d - 2;
        const auto offset = record - set.records;
        Check(offset >= 0 && offset % kEphemerisRecordBytes == 0 &&
              offset / kEphemerisRecordBytes < set.count);
        Check(record[1] == s);
        Check(previous == nullptr || record > previous);
        previous = record;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kClockBytes) return 0;
    const GpsTime pc = PcTime(data);
    const size_t fileSize = size - kClockBytes;
    std::unique_ptr<uint8_t[]> file(new uint8_t[fileSize]);
    if (fileSize != 0) std::memcpy(file.get(), data + kClockBytes, fileSize);

    // Usable at all: a whole first record, N not 0, within the bound; any length beyond that.
    const EphemerisFault usable =
        CheckEphemerisFile(static_cast<long long>(fileSize), fileSize != 0 ? file[0] : 0);
    Check((usable == EphemerisFault::Empty) == (fileSize == 0));
    if (usable == EphemerisFault::None) {
        Check(fileSize >= static_cast<size_t>(kEphemerisRecordBytes) && file[0] != 0 &&
              static_cast<long long>(fileSize) <= kMaxEphemerisFileBytes);
    }
    // A download keeps whatever is neither empty nor over the bound.
    const EphemerisFault kept = CheckDownloadedSize(static_cast<long long>(fileSize));
    Check((kept == EphemerisFault::None) == (fileSize != 0));

    EphemerisSet set;
    const EphemerisFault fault = FindEphemerisSet(file.get(), fileSize, pc, &set);
    if (usable == EphemerisFault::None) Check(fault != EphemerisFault::NoRecords);
    if (fileSize < static_cast<size_t>(kEphemerisRecordBytes)) {
        Check(fault == EphemerisFault::ShortFile);
        return 0;
    }
    Check(fault != EphemerisFault::ShortFile);
    if (fault != EphemerisFault::None) return 0;

    // The set: N records from file[0], the k-th of the file, ending before the file does.
    Check(set.count == file[0] && set.count > 0 && set.index >= 0);
    const auto setBytes = static_cast<long long>(set.count) * kEphemerisRecordBytes;
    Check(set.records == file.get() + set.index * setBytes);
    Check(set.index * setBytes + setBytes < static_cast<long long>(fileSize));
    // k is the period nearest to the distance between the two times, half a period rounding down.
    const GpsTime ref = EphemerisTime(file.get());
    const double x = GpsDifference(ref.week, ref.seconds, pc.week, pc.seconds);
    Check(x >= kEphemerisAheadLimit);
    const double distance = std::floor(std::fabs(x));
    Check(std::fabs(distance - static_cast<double>(set.index) * kEphemerisSetSeconds) <=
          kEphemerisSetSeconds / 2);

    CheckPlan(set, file.get(), fileSize);
    return 0;
}
