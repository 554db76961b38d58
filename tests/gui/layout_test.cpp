// The window in every language it speaks, through the states a person meets (idle, connected, the
// receiver view, a firmware update under way, a failed update with its cause, the About box, the
// station with a receiver being written): no label, button, check box or status text is cut, and
// a picture of each state is written to the build folder (wren-de-idle.png ...
// wren-zh_CN-station.png) for a person to look at. Run at the default scale and at
// QT_SCALE_FACTOR=1.5.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLocale>
#include <QSpinBox>
#include <QTranslator>
#include <fstream>

#include "app/dialog_template.h"
#include "fit_check.h"
#include "gui_support.h"
#include "session/station_text.h"
#include "sim/simulator.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"
#include "window/about_box.h"
#include "window/dialog_units.h"
#include "window/language.h"
#include "window/receiver_view.h"
#include "window/station_tile.h"
#include "window/station_window.h"
#include "window/template_text.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

struct Language {
    const char* name;     // as the translation's file names it, "en" for the source
    const char* locale;   // the user's locale
    const char* connect;  // the Connect button's text there
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

const Language kLanguages[] = {
    {"en", "en_US", "Connect"},
    {"de", "de_DE", "Verbinden"},
    {"zh_CN", "zh_CN", "连接"},
};

class WindowLanguage : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        ASSERT_EQ(UseLanguage(QLocale(QString::fromLatin1(GetParam().locale))),
                  QString::fromLatin1(GetParam().name));
        std::ofstream out("prom.bin", std::ios::binary);
        for (size_t i = 0; i < 8 * 8192; ++i) out.put(static_cast<char>(i * 7 + 3));
    }
    void TearDown() override { UseLanguage(QLocale(QStringLiteral("en_US"))); }

    // The texts cut in widget, in the state named, as the failure's message.
    void ExpectWhole(QWidget& widget, const char* state) {
        QTest::qWait(50);  // laid out as a person would see it
        for (const std::string& cut : test::CutTexts(widget)) {
            ADD_FAILURE() << GetParam().name << ", " << state << ": " << cut;
        }
    }
    QString Shot(const char* state) const {
        return QStringLiteral("wren-%1-%2")
            .arg(QString::fromLatin1(GetParam().name), QString::fromLatin1(state));
    }
    std::unique_ptr<sim::Simulator> Sim(int com, const std::function<void(sim::Options&)>& more) {
        sim::Options o;
        o.baud = 115200;
        o.pace = false;
        o.flashDelayMs = 150;
        if (more) more(o);
        return test::StartLinkedSim(m_config.ConfigDir(), com, o);
    }
    void ConnectTo(DialogWindow& dialog, const char* port) {
        test::Choose(dialog, IDC_PORT, QString::fromLatin1(port));
        test::Choose(dialog, IDC_BAUD, QStringLiteral("115200"));
        test::Click(dialog, IDC_CONNECT);
        ASSERT_TRUE(dialog.Logic().Port().IsOpen());
    }

    test::TempConfig m_config;
    test::WorkingDir m_work{m_config.Dir() / "work"};
    test::Watchdog m_watchdog{240s, "window layout test"};
};

TEST_P(WindowLanguage, EveryDialogStateShowsItsTextsWhole) {
    auto good = Sim(7, {});
    auto failing = Sim(8, [](sim::Options& o) {
        sim::LoaderFault refused;
        refused.stage = sim::LoaderStage::Download;
        refused.error = 3;
        o.faults.loader.push_back(refused);
    });
    // Every box the window opens has room for its words too.
    test::ModalAnswerer<QMessageBox> boxes([this](QMessageBox* box) {
        ExpectWhole(*box, "message box");
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    DialogWindow dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(test::Button(dialog, IDC_CONNECT)->text(), QString::fromUtf8(GetParam().connect));

    ExpectWhole(dialog, "idle");
    test::SaveShot(dialog, Shot("idle"));

    ConnectTo(dialog, "COM7");
    ASSERT_TRUE(test::WaitUntil([&] { return test::ListRows(dialog) >= 8; }, 10s));
    ExpectWhole(dialog, "connected");

    dialog.SetViewOpen(true);
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.View()->Counts().isEmpty(); }, 20s));
    dialog.RefreshView();
    ExpectWhole(dialog, "receiver view");
    test::SaveShot(dialog, Shot("view"));
    dialog.SetViewOpen(false);

    test::Click(dialog, IDC_FIRMWARE);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const int value = test::ProgressValue(dialog);
            return dialog.Logic().LastFirmwareCode() == 80 && value >= 20 && value <= 80;
        },
        60s));
    ExpectWhole(dialog, "updating");
    test::SaveShot(dialog, Shot("updating"));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Logic().Busy(); }, 60s));
    ExpectWhole(dialog, "updated");

    if (!dialog.Control(IDC_CLOSE)->isHidden()) test::Click(dialog, IDC_CLOSE);
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Control(IDC_CONNECT)->isHidden(); }, 10s));
    ConnectTo(dialog, "COM8");
    test::Click(dialog, IDC_FIRMWARE);
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Logic().Busy(); }, 60s));
    ASSERT_TRUE(test::WaitUntil([&] { return !test::StatusText(dialog).isEmpty(); }, 10s));
    EXPECT_GE(boxes.Seen(), 2);  // the warnings at least
    ExpectWhole(dialog, "failed");
    test::SaveShot(dialog, Shot("failure"));

    CAboutDlg about(&dialog);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ExpectWhole(about, "About box");
    about.close();
}

TEST_P(WindowLanguage, TheStationShowsItsTextsWhole) {
    test::ModalAnswerer<QMessageBox> boxes([this](QMessageBox* box) {
        ExpectWhole(*box, "station's warning");
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    StationWindow window(TaskId::Firmware);
    window.SetLogPath(QString::fromStdString((m_config.Dir() / "service.log").string()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExpectWhole(window, "station idle");
    for (int task = 1; task < window.TaskBox()->count(); ++task) {
        window.TaskBox()->setCurrentIndex(task);
        ExpectWhole(window, "station, another task");
    }
    window.TaskBox()->setCurrentIndex(0);
    window.ExpectedBox()->setValue(2);

    ASSERT_TRUE(window.StartStation()) << window.Note().toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return window.Watching(); }, 60s));
    auto sim = Sim(5, {});
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            window.RedrawNow();
            return window.TileCount() == 1 && window.Tile(0)->BarShown() &&
                   window.Tile(0)->Percent() >= 10;
        },
        60s));
    ExpectWhole(window, "station writing");
    test::SaveShot(window, Shot("station"));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            window.RedrawNow();
            return window.Board().Counts().done == 1;
        },
        60s));
    ExpectWhole(window, "station, one done");
    sim->Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return window.StopStation(); }, 60s));
    ASSERT_TRUE(test::WaitUntil([&] { return !window.Running(); }, 60s));
}

// Words far longer than the English, as a language the template was not made for may have: the
// template's three times over, and the receiver view's.
class LongWords : public QTranslator {
public:
    QString translate(const char* context, const char* text, const char*, int) const override {
        const QLatin1String name(context);
        if (name != QLatin1String("wren::DialogTemplate") &&
            name != QLatin1String("wren::ReceiverView")) {
            return {};
        }
        const QString english = QString::fromUtf8(text);
        return english + QLatin1Char(' ') + english + QLatin1Char(' ') + english;
    }
    bool isEmpty() const override { return false; }
};

TEST(LongerWords, WidenTheWindowAndMoveItsControlsRatherThanCutThem) {
    test::TempConfig config;
    ASSERT_EQ(UseLanguage(QLocale(QStringLiteral("en_US"))), QStringLiteral("en"));
    int englishWidth = 0;
    {
        // English keeps the template's places.
        DialogWindow dialog;
        const DialogUnits units = DialogUnits::For(dialog.font());
        for (int id : {IDC_CONNECT, IDC_CLOSE, IDC_FIRMWARE}) {
            const ControlTemplate* c = nullptr;
            for (const ControlTemplate& t : DialogControls()) c = t.id == id ? &t : c;
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(dialog.Control(id)->geometry(), units.Rect(c->x, c->y, c->width, c->height))
                << c->text;
        }
        englishWidth = dialog.SmallestSize().width();
    }
    LongWords longWords;
    QCoreApplication::installTranslator(&longWords);
    {
        DialogWindow dialog;
        dialog.SetViewOpen(true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(50);
        EXPECT_GT(dialog.SmallestSize().width(), englishWidth);
        for (const std::string& cut : test::CutTexts(dialog)) ADD_FAILURE() << cut;
        // Nothing that shows at one time covers another.
        std::vector<QWidget*> shown;
        for (QObject* child : dialog.children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && w->isVisible() && !w->isWindow()) shown.push_back(w);
        }
        for (size_t i = 0; i < shown.size(); ++i) {
            for (size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " "
                    << shown[i]->metaObject()->className() << " and "
                    << shown[j]->objectName().toStdString() << " "
                    << shown[j]->metaObject()->className();
            }
        }
        test::SaveShot(dialog, "wren-longer-words");
    }
    QCoreApplication::removeTranslator(&longWords);
}

// Every text of the dialog template is marked for the window's translations, where the build's
// check finds it and requires its translation.
TEST(TemplateTexts, AreAllMarkedForTranslation) {
    int count = 0;
    const char* const* texts = TemplateTexts(&count);
    std::vector<std::string> wanted = {kAboutMenuText, kAboutCaption, kAboutVersion};
    for (const ControlTemplate& c : DialogControls()) {
        if (*c.text != '\0') wanted.push_back(c.text);
    }
    for (const std::string& text : wanted) {
        bool listed = false;
        for (int i = 0; i < count; ++i) listed = listed || text == texts[i];
        EXPECT_TRUE(listed) << text << " is not marked in window/template_text.cpp";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wren
