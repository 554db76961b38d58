// What the dialog shows for the receiver's events: the status texts of both code tables, the
// aiding-days line, the progress bar and the message list. Events are fired through the
// receiver's own sources, so a handler subscribed to the wrong event shows up here too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/window_model.h"
#include "support/temp_config.h"

namespace wren {
namespace {

class DialogEvents : public ::testing::Test {
protected:
    void SetUp() override { dlg.OnInitDialog(); }

    test::TempConfig config;
    WindowModel model;
    CwrenDlg dlg{model};
};

struct CodeCase {
    int code;
    const char* text;  // nullptr: the status line keeps what it had
};

constexpr const char* kBefore = "previous status";

TEST_F(DialogEvents, FirmwareCodesSetTheirStatusText) {
    const CodeCase cases[] = {
        {80, "Start Download Firmware..."},
        {81, "Download Firmware Successful..."},
        {82, "Start Download Firmware SREC..."},
        {83, "Download SREC Successful..."},
        {84, "Downloading Firmware ..."},
        {85, "Downloading Firmware Fail..."},
        {86, "prom.bin not found..."},
        {87, "Start Download pre-Loader..."},
        {88, "Downloading pre-Loader Successful..."},
        {89, "Downloading pre-Loader Fail..."},
        // Not in the firmware table, though some are in the AGPS one.
        {0, nullptr},
        {2, nullptr},
        {9, nullptr},
        {79, nullptr},
        {90, nullptr},
        {99, nullptr},
        {512, nullptr},
        {-84, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        dlg.SetStatusText(kBefore);
        dlg.Receiver().BinaryMsgEvent.Fire(c.code);
        EXPECT_EQ(model.Text(IDC_STATUS), c.text ? c.text : kBefore);
    }
}

TEST_F(DialogEvents, AgpsCodesSetTheirStatusText) {
    const CodeCase cases[] = {
        {2, "Target NACK..."},
        {9, "Target Timeout..."},
        {512, "Downloading Eph.dat Start..."},
        {513, "Connect to FTP Server Successful..."},
        {514, "Downloading Eph.dat from FTP Server..."},
        {515, "Downloading Eph.dat TimeOut..."},
        {516, "FTP Server not available..."},
        {517, "Eph.dat not exist..."},
        {518, "Eph.dat Download Successful..."},
        {529, "Set Ephemeris to Target..."},
        {530, "Set Ephemeris Successful..."},
        {531, "Set Ephemeris Fail..."},
        // The gap 519-528 and the neighbours of the table, and firmware codes.
        {519, nullptr},
        {520, nullptr},
        {528, nullptr},
        {511, nullptr},
        {532, nullptr},
        {0, nullptr},
        {1, nullptr},
        {84, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        dlg.SetStatusText(kBefore);
        dlg.Receiver().AgpsMsgEvent.Fire(c.code);
        EXPECT_EQ(model.Text(IDC_STATUS), c.text ? c.text : kBefore);
    }
}

TEST_F(DialogEvents, BothProgressEventsMoveTheBar) {
    dlg.Receiver().ProgressEvent.Fire(42);
    EXPECT_EQ(model.Progress(), 42);
    dlg.Receiver().AgpsProgressEvent.Fire(100);
    EXPECT_EQ(model.Progress(), 100);
    dlg.Receiver().ProgressEvent.Fire(0);
    EXPECT_EQ(model.Progress(), 0);
    EXPECT_EQ(model.Text(IDC_STATUS), "");
}

TEST_F(DialogEvents, AgpsStatusReplyShowsAidingDays) {
    struct Case {
        unsigned char low, high, flag;
        const char* text;
    };
    const Case cases[] = {
        {0x31, 0x00, 0x01, "Aiding Days: 2 days 1 hours , APGS : enable"},
        {0x31, 0x00, 0x02, "Aiding Days: 2 days 1 hours , APGS : disable"},
        {0x31, 0x00, 0x00, "Aiding Days: 2 days 1 hours , APGS : disable"},
        // Byte 5 is the low byte: 0x00, 0x01 is 256 hours.
        {0x00, 0x01, 0x01, "Aiding Days: 10 days 16 hours , APGS : enable"},
        {0x00, 0x00, 0x01, "Aiding Days: 0 days 0 hours , APGS : enable"},
        {0x17, 0x00, 0x01, "Aiding Days: 0 days 23 hours , APGS : enable"},
        // Bytes are unsigned: 65535 hours.
        {0xFF, 0xFF, 0x01, "Aiding Days: 2730 days 15 hours , APGS : enable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char frame[] = {0xA0,   0xA1,   0x00, 0x04, 0xB2, c.low,
                                 c.high, c.flag, 0x00, 0x0D, 0x0A};
        frame[8] = frame[4] ^ frame[5] ^ frame[6] ^ frame[7];
        dlg.Receiver().AgpsStatusEvent.Fire(frame);
        EXPECT_EQ(model.Text(IDC_STATUS), c.text);
    }
}

TEST_F(DialogEvents, EachRecordIsAppendedAndScrollsThirtyPixels) {
    model.InsertListLine(0, "already there");
    unsigned char first[] = "$GPGGA,1\r";
    unsigned char second[] = "$GPRMC,2\r";
    unsigned char cut[] = "$GPGSV,3\0after the end";

    dlg.Receiver().PostMsgEvent.Fire(first);
    EXPECT_EQ(model.ScrollY(), 30);
    model.ScrollList(0, -200);  // the user scrolls back up
    dlg.Receiver().PostMsgEvent.Fire(second);
    dlg.Receiver().PostMsgEvent.Fire(cut);

    EXPECT_EQ(model.ListLines(),
              (std::vector<std::string>{"already there", "$GPGGA,1\r", "$GPRMC,2\r", "$GPGSV,3"}));
    EXPECT_EQ(model.ScrollY(), 30 - 200 + 30 + 30);
}

}  // namespace
}  // namespace wren
