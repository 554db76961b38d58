// The receiver view beside the list, on real widgets: what it shows of a receiver that has no
// fix and then one, of wren-sim's sky, of bytes that read as no sentence and of a receiver gone;
// its toggle and what the window remembers; the resizable window, copying and saving the lines.
// Pictures of each state go to the build folder (wren-view-*.png).
#include "window/receiver_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <fstream>
#include <sstream>

#include "app/dialog_template.h"
#include "gui_support.h"
#include "sim/nmea.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"
#include "window/dialog_units.h"
#include "window/satellite_widgets.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

// The number of the pty entry under test. Connect() picks it by the literal "COM7", so the two
// must change together.
constexpr int kCom = 7;

// One GSV cycle of a talker for the satellites given as (number, elevation, azimuth, snr; snr
// below 0: not tracked).
struct Sat {
    int number, elevation, azimuth, snr;
};
// The talker prefix goes straight before "GSV", so "GP" gives GPGSV sentences. Satellites keep
// their order and go out four to a sentence; an empty list gives an empty string, which Epoch()
// can insert without effect.
std::string GsvCycle(const std::string& talker, const std::vector<Sat>& sats) {
    std::string out;
    // Rounds up to whole sentences: 5 satellites give (5 + 3) / 4 = 2, and 12 give 3.
    const int total = static_cast<int>((sats.size() + 3) / 4);
    for (int part = 0; part < total; ++part) {
        std::ostringstream body;
        body << talker << "GSV," << total << "," << part + 1 << "," << sats.size();
        // The last sentence may be short: with 5 satellites, part 1 covers index 4 alone. The
        // casts give std::min two arguments of the same type.
        for (size_t i = part * 4; i < std::min(sats.size(), size_t(part * 4 + 4)); ++i) {
            char field[32];
            // Satellite 3 of Sky(3, 5, 38) becomes ",03,10,039,". The trailing comma opens the
            // signal field, so an untracked satellite still has that field, left empty.
            std::snprintf(field, sizeof field, ",%02d,%02d,%03d,", sats[i].number,
                          sats[i].elevation, sats[i].azimuth);
            body << field;
            if (sats[i].snr >= 0) body << sats[i].snr;
        }
        out += sim::Sentence(body.str());
    }
    return out;
}

// A repeatable sky with consecutive numbers from first. Elevations stay within 10 to 89 and
// azimuths below 360, for a first that is not negative. Signals drop by 2 per satellite, so a long
// list from a weak start would fall below 0, which GsvCycle() writes as not tracked.
std::vector<Sat> Sky(int first, int count, int strongest) {
    std::vector<Sat> sats;
    for (int i = 0; i < count; ++i) {
        sats.push_back(
            {first + i, 10 + (i * 23) % 80, (first * 13 + i * 47) % 360, strongest - i * 2});
    }
    return sats;
}

// A receiver's epoch: GGA and RMC with or without a fix, GSA naming the used satellites.
std::string Epoch(bool fix, const std::vector<int>& used, const std::string& gsv) {
    // The second field is the fix type, 3 for a 3D fix and 1 for none. Together with the GGA
    // quality it decides the badge.
    std::string gsa = "GPGSA,A," + std::string(fix ? "3" : "1");
    // GSA has twelve satellite slots whatever the number used, so unused ones stay as empty
    // fields. A used list longer than twelve would be cut here, while the count for GGA would
    // still give its full length.
    for (size_t i = 0; i < 12; ++i) {
        gsa += ",";
        if (i < used.size()) gsa += (used[i] < 10 ? "0" : "") + std::to_string(used[i]);
    }
    // PDOP, HDOP and VDOP in that order. The HDOP of 0.9 is repeated in the GGA below, so change
    // both together.
    gsa += fix ? ",1.6,0.9,1.3" : ",,,";
    const std::string count = (used.size() < 10 ? "0" : "") + std::to_string(used.size());
    // Quality 2 in GGA marks a differential fix. Latitude and longitude are degrees and minutes
    // run together: 5230.9792 is 52 degrees and 30.9792 minutes. Without a fix the position fields
    // are empty and the satellite count is 00, whatever used holds. The date in RMC, 181226, is
    // day, month, year.
    return sim::Sentence(fix ? "GPGGA,101530.00,5230.9792,N,01322.6620,E,2," + count +
                                   ",0.9,34.5,M,44.0,M,,"
                             : "GPGGA,101530.00,,,,,0,00,99.9,,,,,,") +
           sim::Sentence(gsa) + gsv +
           sim::Sentence(fix ? "GPRMC,101530.00,A,5230.9792,N,01322.6620,E,0.0,0.0,181226,,,D"
                             : "GPRMC,101530.00,V,,,,,,,181226,,,N");
}

// Each test sets up its peer or simulator first, then calls Open() and, where it needs a receiver,
// Connect(). What the peer sends reaches the view a little later, so tests wait with Shows() on
// one value that marks the new state and then check the rest directly.
class ReceiverViewTest : public ::testing::Test {
protected:
    // May be called again within a test to stand for a new start of the program. The new window is
    // built before the old one is destroyed, so tests call done(0) on the old one first.
    void Open() {
        dialog = std::make_unique<DialogWindow>();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Needs an open dialog and something behind COM7. The port is checked right after the click,
    // without waiting, so opening has to finish within the click.
    void Connect(const char* baud = "9600") {
        test::Choose(*dialog, IDC_PORT, "COM7");
        test::Choose(*dialog, IDC_BAUD, baud);
        test::Click(*dialog, IDC_CONNECT);
        ASSERT_TRUE(dialog->Logic().Port().IsOpen());
    }
    // Belongs to the current dialog: a reference kept across Open() would dangle.
    ReceiverView& View() { return *dialog->View(); }
    // Returns false once the limit passes, so the caller decides how to report it. The condition
    // is tried repeatedly and should have no side effects.
    bool Shows(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        return test::WaitUntil(done, limit);
    }
    // The short wait lets pending repaints happen, so that the picture shows the state just
    // checked.
    void Shot(const char* name) {
        QTest::qWait(50);
        test::SaveShot(*dialog, QString::fromLatin1(name));
    }

    // Declared before the dialog and so destroyed after it: the window has its configuration
    // folder until it is gone.
    test::TempConfig config;
    std::unique_ptr<DialogWindow> dialog;
};

TEST_F(ReceiverViewTest, ColdStartWaitsWithItsSkyThenShowsTheFixAndClearsWhenTheDeviceGoes) {
    // Held by pointer so that the test can destroy it midway, which is how the device gets
    // unplugged.
    auto peer = std::make_unique<test::PtyPeer>(kCom);
    ASSERT_TRUE(peer->Ok());
    Open();
    Connect();
    EXPECT_EQ(test::StatusText(*dialog).toStdString(),
              ConnectedText("COM7 (" + peer->SlavePath() + ")", 9600));
    EXPECT_EQ(View().Badge(), kNoDataText);

    // No fix: five satellites heard, none used.
    const std::vector<Sat> weak = Sky(3, 5, 38);
    peer->Send(Epoch(false, {}, GsvCycle("GP", weak)));
    // The five satellites take two GSV sentences, four and one, so a count of 5 shows that the
    // cycle was taken in as a whole.
    ASSERT_TRUE(Shows([&] { return View().Counts() == "0 used / 5 in view"; }));
    EXPECT_EQ(View().Badge(), "No fix");
    // The prefix accepts 0:00 to 0:09, as the seconds since the connect depend on how fast the
    // machine is.
    EXPECT_TRUE(View().FirstFix().startsWith("waiting for a fix: 0:0"))
        << View().FirstFix().toStdString();
    // Sky(3, 5, 38) has signals 38, 36, 34, 32 and 30, so the best is that of its first satellite.
    EXPECT_TRUE(View().FirstFix().endsWith(", 5 satellites in view, best 38 dB-Hz"));
    EXPECT_EQ(View().Position(), "");
    EXPECT_EQ(test::StatusText(*dialog), "");  // the view has taken over from the connect line
    EXPECT_TRUE(View().Bars()->accessibleDescription().contains("satellite 3, 38 dB-Hz, not used"));
    Shot("wren-view-waiting");

    // The fix, with twelve satellites used.
    std::vector<int> used;
    // Satellites 3 to 14, which fill all twelve GSA slots and match the numbers of the sky sent
    // with them.
    for (int n = 3; n < 15; ++n) used.push_back(n);
    peer->Send(Epoch(true, used, GsvCycle("GP", Sky(3, 12, 48))));
    ASSERT_TRUE(Shows([&] { return View().Counts() == "12 used / 12 in view"; }));
    // "3D" comes from fix type 3 in GSA and "DGPS" from quality 2 in GGA, so the badge joins two
    // sentences.
    EXPECT_EQ(View().Badge(), "3D fix DGPS");
    // Minutes turned into decimal degrees: 52 + 30.9792 / 60 = 52.51632 and 13 + 22.6620 / 60 =
    // 13.37770.
    EXPECT_EQ(View().Position(), QString::fromUtf8("52.51632\u00b0 N, 13.37770\u00b0 E"));
    EXPECT_EQ(View().Altitude(), "Altitude 34.5 m");
    EXPECT_EQ(View().Dops(), "HDOP 0.9  PDOP 1.6");
    EXPECT_EQ(View().Utc(), "2026-12-18 10:15:30 UTC");
    EXPECT_TRUE(View().FirstFix().startsWith("first fix ")) << View().FirstFix().toStdString();
    EXPECT_TRUE(View().FirstFix().endsWith(" s after the connect"));
    EXPECT_EQ(View().Bars()->Satellites().size(), 12u);
    // Satellite 4 is index 1 of Sky(3, 12, 48): elevation 10 + 23 = 33 and azimuth 3 * 13 + 47 =
    // 86.
    EXPECT_TRUE(View().Sky()->accessibleDescription().contains(
        QString::fromUtf8("satellite 4, elevation 33\u00b0, azimuth 86\u00b0, used")));
    Shot("wren-view-3d-12");

    // Unplugged: nothing of the receiver is left.
    peer.reset();
    ASSERT_TRUE(Shows([&] { return dialog->Logic().DeviceGone(); }));
    // Waited for separately, since the view may be refreshed a moment after the logic has noticed
    // the loss.
    ASSERT_TRUE(Shows([&] { return View().Badge() == kNotConnectedText; }));
    EXPECT_EQ(View().Counts(), "");
    EXPECT_EQ(View().Position(), "");
    EXPECT_TRUE(View().Bars()->Satellites().empty());
}

TEST_F(ReceiverViewTest, ManySystemsDrawThirtyTwoSatellitesInLightAndDarkPalettes) {
    test::PtyPeer peer(kCom);
    ASSERT_TRUE(peer.Ok());
    Open();
    Connect();
    std::vector<int> used;
    // GPS numbers, named in a GPGSA sentence. The Galileo satellites below have the numbers 1 to 8
    // as well and must still show as not used: a number counts only together with its system.
    for (int n = 1; n <= 12; ++n) used.push_back(n);
    // 12 + 8 + 8 + 4 gives the 32 in view. Each talker has its own cycle with its own sentence
    // count.
    const std::string gsv = GsvCycle("GP", Sky(1, 12, 50)) + GsvCycle("GL", Sky(65, 8, 44)) +
                            GsvCycle("GA", Sky(1, 8, 46)) + GsvCycle("GB", Sky(20, 4, 40));
    const auto send = [&] { peer.Send(Epoch(true, used, gsv)); };
    send();
    ASSERT_TRUE(Shows([&] { return View().Counts() == "12 used / 32 in view"; }));
    const QString bars = View().Bars()->accessibleDescription();
    EXPECT_TRUE(bars.contains("GLONASS satellite 65, 44 dB-Hz, not used"));
    // The eighth Galileo satellite has 46 - 7 * 2 = 32 dB-Hz; in the same way BeiDou 23, the
    // fourth from 20, has 40 - 3 * 2 = 34.
    EXPECT_TRUE(bars.contains("Galileo satellite 8, 32 dB-Hz, not used"));
    EXPECT_TRUE(bars.contains("BeiDou satellite 23, 34 dB-Hz, not used"));
    Shot("wren-view-32-multi");

    // Fusion's dark palette: the same view, readable.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    ASSERT_NE(fusion, nullptr);
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(fusion);
    QPalette dark = fusion->standardPalette();
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    const QPalette before = QApplication::palette();
    const QString styleBefore = QApplication::style()->name();
    QApplication::setPalette(dark);
    // A fresh epoch, so that the dark picture shows current data rather than what was left from
    // before the palette change.
    send();
    QTest::qWait(200);
    const QImage picture = test::SaveShot(*dialog, QStringLiteral("wren-view-dark"));
    // The view stands on the dark window (the picture counts device pixels).
    const qreal scale = dialog->devicePixelRatioF();
    // Two pixels in from the view's lower left corner, a spot where its background should show.
    // Widget coordinates are logical pixels, hence the scale before looking into the picture.
    const QPoint corner(View().geometry().left() + 2, View().geometry().bottom() - 2);
    // The dark window colour 0x2b has a grey value of 43, well under 80, while a light background
    // would be far above it.
    EXPECT_LT(qGray(picture.pixel(int(corner.x() * scale), int(corner.y() * scale))), 80);
    // The palette belongs to the whole application, so it would otherwise carry over into the
    // tests that follow.
    QApplication::setPalette(before);
    QApplication::setStyle(QStyleFactory::create(styleBefore));
}

TEST_F(ReceiverViewTest, BytesThatFormNoSentenceSayNoDataAndHintAtTheRate) {
    test::PtyPeer peer(kCom);
    ASSERT_TRUE(peer.Ok());
    Open();
    Connect("4800");
    // What a receiver at another rate looks like: bytes and line ends, never a sentence.
    const std::string noise =
        "\x93\xf1"
        "a\x05\xe2$\x7f\xbf"
        "B\x19\xc4\r\n";
    // The hint is due only after the link has been without a sentence for kLinkQuietSeconds; three
    // seconds are added as slack.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(kLinkQuietSeconds + 3);
    bool hinted = false;
    // Bytes have to keep arriving while the time runs, so the noise is sent again about every 300
    // ms until the hint appears.
    while (!hinted && std::chrono::steady_clock::now() < until) {
        peer.Send(noise);
        QTest::qWait(300);
        hinted = test::StatusText(*dialog).toStdString() == WrongRateText(4800);
    }
    EXPECT_TRUE(hinted) << test::StatusText(*dialog).toStdString();
    EXPECT_EQ(View().Badge(), kNoDataText);
    EXPECT_GT(test::ListRows(*dialog), 0);
    Shot("wren-view-no-data");
}

TEST_F(ReceiverViewTest, WrenSimsSkyAsTheViewShowsIt) {
    // A cold start of wren-sim's moving sky: tracked satellites and no fix, then a fix a few
    // seconds after the connect, with the bars and counts the receiver's sentences give.
    sim::Options o;
    // The simulator and the window share this folder, which is how the window finds the
    // simulator's COM7.
    o.configDir = config.Dir();
    // Long enough for the "No fix" state to be seen before the fix, and short enough for the 10 s
    // wait that follows.
    o.sky.timing.cold = 4s;
    auto sim = test::LaunchSim(kCom, 9600, o);
    Open();
    Connect();
    ASSERT_TRUE(Shows([&] { return View().Badge() == "No fix"; }, 5s))
        << View().Badge().toStdString();
    EXPECT_TRUE(View().FirstFix().startsWith("waiting for a fix: "))
        << View().FirstFix().toStdString();
    ASSERT_TRUE(Shows([&] { return View().Badge() == "3D fix"; }, 10s))
        << View().Badge().toStdString();
    // The badge can turn before a satellite cycle has come in, so the bars get a wait of their
    // own.
    ASSERT_TRUE(Shows([&] { return !View().Bars()->Satellites().empty(); }, 3s));
    EXPECT_TRUE(View().FirstFix().startsWith("first fix ")) << View().FirstFix().toStdString();
    EXPECT_TRUE(View().FirstFix().endsWith(" after the connect"))
        << View().FirstFix().toStdString();
    // A reference into the widget. No events are handled between here and the comparison of the
    // counts, so both come from the same state of the view.
    const auto& bars = View().Bars()->Satellites();
    int used = 0;
    for (const auto& b : bars) used += b.used ? 1 : 0;
    // A 3D position with its clock offset has four unknowns and so needs at least four satellites.
    EXPECT_GE(used, 4);
    EXPECT_EQ(View().Counts(),
              QString("%1 used / %2 in view").arg(used).arg(static_cast<int>(bars.size())));
    EXPECT_FALSE(View().Position().isEmpty());
    // Closing the port clears the view.
    test::Click(*dialog, IDC_CLOSE);
    EXPECT_EQ(View().Badge(), kNotConnectedText);
    EXPECT_TRUE(View().Bars()->Satellites().empty());
    sim->Stop();
}

TEST_F(ReceiverViewTest, ToggleKeepsTheTemplateAndIsRemembered) {
    Open();
    // The template is measured in dialog units, which depend on the font, so the expected pixels
    // are worked out from the dialog's own font.
    const DialogUnits units = DialogUnits::For(dialog->font());
    const QSize templateSize(units.X(kDialogWidth), units.Y(kDialogHeight));
    // The first start shows the view beside the template.
    EXPECT_TRUE(dialog->ViewOpen());
    EXPECT_TRUE(View().isVisible());
    // The view adds its width to the window and takes none from the template.
    EXPECT_EQ(dialog->width(), templateSize.width() + View().width());
    EXPECT_GE(View().geometry().left(), dialog->List()->geometry().right());

    // Every element of the view can be reached with Tab and has a name.
    dialog->List()->setFocus();
    std::vector<QWidget*> reached;
    // Starts from the list and presses Tab often enough to pass through the view. The key goes to
    // whichever widget has the focus at that moment, so each press continues from the last.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (View().isAncestorOf(focus)) reached.push_back(focus);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{View().Bars(), View().Sky(), View().HideButton()}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end())
            << w->accessibleName().toStdString();
    }
    for (QWidget* w : reached)
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    EXPECT_GE(reached.size(), 8u);

    // Ctrl+R closes it: the window is the template again, every control at its place.
    QTest::keyClick(dialog.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(dialog->ViewOpen());
    EXPECT_FALSE(View().isVisible());
    EXPECT_EQ(dialog->size(), templateSize);
    EXPECT_EQ(dialog->minimumSize(), templateSize);
    for (const ControlTemplate& c : DialogControls()) {
        // A control with id 0 cannot be looked up by its id, and the status text is not held to
        // its template rectangle.
        if (c.id == 0 || c.kind == ControlKind::StatusText) continue;
        SCOPED_TRACE(c.id);
        const QRect place = units.Rect(c.x, c.y, c.width, c.height);
        // Position and width are compared; the height is left out.
        EXPECT_EQ(dialog->Control(c.id)->geometry().topLeft(), place.topLeft());
        EXPECT_EQ(dialog->Control(c.id)->width(), place.width());
    }
    // A second window stands for the next start: it has to come up without the view, at the
    // template's size.
    dialog->done(0);
    Open();
    EXPECT_FALSE(dialog->ViewOpen());
    EXPECT_EQ(dialog->size(), templateSize);

    // Opened again, then closed with its own button.
    dialog->ViewAction()->trigger();
    EXPECT_TRUE(View().isVisible());
    dialog->done(0);
    Open();
    EXPECT_TRUE(dialog->ViewOpen());
    QTest::mouseClick(View().HideButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->ViewOpen());
}

TEST_F(ReceiverViewTest, WindowGrowsForTheListAndRemembersItsSize) {
    Open();
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QRect listBefore = dialog->List()->geometry();
    const QRect connectBefore = dialog->Control(IDC_CONNECT)->geometry();
    const QSize smallest = dialog->SmallestSize();
    EXPECT_EQ(dialog->minimumSize(), smallest);
    // Growing from the smallest size also shows that the window opened at that size: otherwise the
    // list would not gain exactly 300 and 200 below.
    dialog->resize(smallest + QSize(300, 200));
    QTest::qWait(20);
    EXPECT_EQ(dialog->List()->width(), listBefore.width() + 300);
    EXPECT_EQ(dialog->List()->height(), listBefore.height() + 200);
    EXPECT_EQ(dialog->Control(IDC_CONNECT)->geometry(), connectBefore);
    // QRect::right() is left + width - 1, so a view that touches the window's edge ends at width -
    // 1.
    EXPECT_EQ(View().geometry().right(), dialog->width() - 1);
    dialog->done(0);
    Open();
    EXPECT_EQ(dialog->size(), smallest + QSize(300, 200));
}

TEST_F(ReceiverViewTest, LinesAreCopiedSavedAndRecorded) {
    test::PtyPeer peer(kCom);
    ASSERT_TRUE(peer.Ok());
    Open();
    Connect();
    const std::vector<std::string> first = {sim::Sentence("GPGGA,101530.00,,,,,0,00,99.9,,,,,,"),
                                            sim::Sentence("GPRMC,101530.00,V,,,,,,,181226,,,N")};
    for (const auto& s : first) peer.Send(s);
    ASSERT_TRUE(Shows([&] { return test::ListRows(*dialog) == 2; }));

    // Both lines selected, Ctrl+C: both on the clipboard, one a line.
    dialog->List()->selectAll();
    QTest::keyClick(dialog->List(), Qt::Key_C, Qt::ControlModifier);
    // Each sentence loses its two bytes of CR LF and gets a single LF, after the last line too.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              first[0].substr(0, first[0].size() - 2) + "\n" +
                  first[1].substr(0, first[1].size() - 2) + "\n");

    // Binary mode keeps the line ends as they are in the file, so the comparisons below cover
    // them.
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::filesystem::path saved = config.Dir() / "saved.nmea";
    QString error;
    ASSERT_TRUE(dialog->SaveSentences(QString::fromStdString(saved.string()), &error));
    EXPECT_EQ(read(saved), first[0] + first[1]);  // CR LF, as on the wire

    // A recording takes what comes from now on.
    const std::filesystem::path recorded = config.Dir() / "recorded.nmea";
    ASSERT_TRUE(dialog->StartRecording(QString::fromStdString(recorded.string()), &error));
    const std::string later = sim::Sentence("GPGSA,A,1,,,,,,,,,,,,,,,");
    peer.Send(later);
    // The third row shows that the sentence has arrived. Stopping the recording before that could
    // leave it out of the file.
    ASSERT_TRUE(Shows([&] { return test::ListRows(*dialog) == 3; }));
    dialog->StopRecording();
    // The two earlier sentences must be absent, although the list still holds them.
    EXPECT_EQ(read(recorded), later);
    const std::string told = "Recorded 1 sentence to " + recorded.string();
    EXPECT_TRUE(Shows([&] { return test::StatusText(*dialog).toStdString() == told; }))
        << test::StatusText(*dialog).toStdString();

    // A folder that is not there: said, with what to do.
    EXPECT_FALSE(dialog->SaveSentences(
        QString::fromStdString((config.Dir() / "no/such.nmea").string()), &error));
    EXPECT_TRUE(error.startsWith("Could not write ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("Choose another file or folder.")) << error.toStdString();
}

TEST_F(ReceiverViewTest, AfterAFirmwareUpdateTheViewSaysWhetherTheReceiverCameBack) {
    struct Case {
        const char* legend;
        bool speaks;
        const char* shot;
    };
    const Case cases[] = {
        {"the receiver speaks again", true, "wren-view-after-update"},
        {"the receiver stays silent", false, "wren-view-silent-after-update"},
    };
    // The firmware image is written and read as prom.bin in the current directory, so the test
    // moves to a folder of its own first.
    test::WorkingDir cwd(config.Dir() / "work");
    std::vector<char> image(4 * 8192, 'x');
    std::ofstream("prom.bin", std::ios::binary).write(image.data(), image.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        sim::Options o;
        o.configDir = config.Dir();
        o.pace = false;
        // In the silent case the port still opens and the update still succeeds; what is missing
        // is sentences, before the update and after it.
        o.nmea = c.speaks;
        o.sky.timing.cold = 3s;  // the restarted receiver's cold start, short for the test
        auto sim = test::LaunchSim(kCom, 115200, o);
        // Has to exist before the firmware click, as the click brings up the warning box that OK
        // must answer.
        test::BoxAnswerer boxes(QMessageBox::Ok);
        Open();
        Connect("115200");
        test::Click(*dialog, IDC_FIRMWARE);
        // Without this wait the next one could be met before the update has even begun.
        ASSERT_TRUE(Shows([&] { return dialog->Logic().Busy(); }));
        ASSERT_TRUE(Shows([&] { return !dialog->Logic().Busy(); }, 60s));
        ASSERT_EQ(test::StatusText(*dialog), "Download Firmware Successful...");
        if (c.speaks) {
            ASSERT_TRUE(Shows([&] { return View().FirstFix().startsWith("back "); }, 5s))
                << View().FirstFix().toStdString();
            const double back = View().FirstFix().mid(5).section(' ', 0, 0).toDouble();
            EXPECT_GT(back, 0.0);
            EXPECT_LT(back, 4.0);  // wren-sim boots for 1.5 s, then speaks once a second
            // The same line grows once the fix is there: the time of the return stays and the time
            // to the first fix is added.
            ASSERT_TRUE(Shows(
                [&] { return View().FirstFix().contains(" s after the update; first fix "); }, 10s))
                << View().FirstFix().toStdString();
            EXPECT_TRUE(View().FirstFix().endsWith(" after the firmware update"))
                << View().FirstFix().toStdString();
            EXPECT_EQ(View().Badge(), "3D fix");
        } else {
            const std::string silent = "did not speak within " +
                                       std::to_string(kReturnLimitSeconds) + " s after the update";
            // The view gives its verdict when the limit has passed, so the test waits five seconds
            // longer than that.
            ASSERT_TRUE(Shows([&] { return View().FirstFix().toStdString() == silent; },
                              std::chrono::seconds(kReturnLimitSeconds + 5)))
                << View().FirstFix().toStdString();
            EXPECT_EQ(View().Badge(), kNoDataText);
        }
        Shot(c.shot);
        test::Click(*dialog, IDC_CLOSE);
        // The dialog belongs to the fixture and would outlive this round's simulator. Destroying
        // it first means the next round starts with a new window and COM7 free for a new
        // simulator.
        dialog.reset();
        sim->Stop();
    }
}

}  // namespace
}  // namespace wren
