// The window model's own rules, and its use from several threads at once: the reader thread, a
// task thread and the GUI thread all change and read it while a listener watches.
#include "app/window_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog.h"
#include "support/temp_config.h"

namespace wren {
namespace {

// Checks WindowModel, which holds the texts, lists, selections and visibility of the window, first
// alone and then driven through CwrenDlg. Changes are reported to one listener, which the tests
// use to record or count them. The last test lets four threads change and read one model at once,
// then checks the totals and final values after all have been joined.
TEST(WindowModel, StartsFromTheTemplate) {
    WindowModel model;
    EXPECT_EQ(model.Text(kWindow), "wren");
    for (int id : {IDC_CONNECT, IDC_CLOSE, IDC_FIRMWARE}) EXPECT_TRUE(model.IsVisible(id)) << id;
    for (int id : {IDC_AUTO, IDC_AGPS, IDC_STATUS_QUERY, IDC_ROM_AGPS})
        EXPECT_FALSE(model.IsVisible(id)) << id;
    // The port list starts at COM1, so COMn stands at index n - 1.
    ASSERT_EQ(model.GetComboCount(IDC_PORT), 100);
    EXPECT_EQ(model.GetComboText(IDC_PORT, 0), "COM1");
    EXPECT_EQ(model.GetComboText(IDC_PORT, 99), "COM100");
    EXPECT_EQ(model.ComboEntries(IDC_BAUD),
              (std::vector<std::string>{"4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(model.Text(IDC_STATUS), "");
    EXPECT_EQ(model.Progress(), 0);
    EXPECT_EQ(model.GetListCount(), 0);
}

// The window's note stands for the status line until the next status text; a log of status
// texts is told only of those.
TEST(WindowModel, AStatusNoteShowsUntilTheNextStatusText) {
    WindowModel model;
    std::vector<WindowModel::Change> changes;
    model.SetListener([&](WindowModel::Change change, int) { changes.push_back(change); });
    model.SetControlText(IDC_STATUS, "Downloading Firmware Fail...");
    model.SetStatusNote("COM7 (/dev/ttyUSB0) is gone");
    // The note covers the status text without replacing it: Text still returns what was set, and
    // StatusLine returns what is shown.
    EXPECT_EQ(model.Text(IDC_STATUS), "Downloading Firmware Fail...");
    EXPECT_EQ(model.StatusLine(), "COM7 (/dev/ttyUSB0) is gone");
    // An empty status text ends the note as well. The listener hears of this as one Text change,
    // with no second Note.
    model.SetControlText(IDC_STATUS, "");
    EXPECT_EQ(model.Note(), "");
    EXPECT_EQ(model.StatusLine(), "");
    EXPECT_EQ(changes, (std::vector<WindowModel::Change>{WindowModel::Change::Text,
                                                         WindowModel::Change::Note,
                                                         WindowModel::Change::Text}));
    // The listener refers to the local vector, which is destroyed before the model, so it is taken
    // off first.
    model.SetListener(nullptr);
}

TEST(WindowModel, ComboSelectionOutsideTheListSelectsNothing) {
    WindowModel model;
    // The baud list has six entries, so 0 to 5 are valid. The order matters: 6 comes straight
    // after 5 and must clear that selection, not keep it, and the final 3 shows that a valid index
    // works again afterwards.
    const struct {
        int index, selection;
    } cases[] = {{0, 0}, {5, 5}, {6, -1}, {-1, -1}, {255, -1}, {3, 3}};
    for (const auto& c : cases) {
        model.SelectComboIndex(IDC_BAUD, c.index);
        EXPECT_EQ(model.GetComboSelection(IDC_BAUD), c.selection) << c.index;
    }
    // An index outside the list gives an empty text, so the -1 of an empty selection can be passed
    // straight on.
    EXPECT_EQ(model.GetComboText(IDC_BAUD, -1), "");
    EXPECT_EQ(model.GetComboText(IDC_BAUD, 6), "");
}

TEST(WindowModel, SelectComboEntryMatchesWholeTextsOnly) {
    test::TempConfig config;
    WindowModel model;
    CwrenDlg dlg(model);
    dlg.OnInitDialog();
    // COM1 is the beginning of COM10, and COM10 the beginning of COM100, so a prefix match could
    // land on index 0 or 99 instead of 9.
    dlg.SelectComboEntry("COM10", IDC_PORT);
    EXPECT_EQ(model.GetComboSelection(IDC_PORT), 9);
    dlg.SelectComboEntry("COM1000", IDC_PORT);  // no such entry: unchanged
    EXPECT_EQ(model.GetComboSelection(IDC_PORT), 9);
    // 11520 is only the beginning of 115200. A prefix match would move the selection to 5.
    dlg.SelectComboEntry("11520", IDC_BAUD);
    EXPECT_EQ(model.GetComboSelection(IDC_BAUD), 0);
    dlg.SelectComboEntry("115200", IDC_BAUD);
    EXPECT_EQ(model.GetComboSelection(IDC_BAUD), 5);
}

TEST(WindowModel, ManyThreadsChangeAndReadItAtOnce) {
    test::TempConfig config;
    WindowModel model;
    // Atomic because changes made by several threads reach the same listener.
    std::atomic<int> inserts{0}, texts{0};
    model.SetListener([&](WindowModel::Change change, int) {
        if (change == WindowModel::Change::ListInsert) ++inserts;
        if (change == WindowModel::Change::Text) ++texts;
    });
    CwrenDlg dlg(model);
    dlg.OnInitDialog();
    // Setting up the dialog may already set texts, so this count is subtracted at the end.
    const int textsAfterInit = texts.load();

    constexpr int kRounds = 5000;
    // Every thread spins on this flag, so that none finishes its rounds before the others have
    // been created.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The reader thread appends records.
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            std::string record = "$GPGGA," + std::to_string(i);
            dlg.OnPostMsg(reinterpret_cast<unsigned char*>(record.data()));
        }
    });
    // A second writer appends to the list alongside the reader.
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            // An index beyond the end appends, so this thread needs no count that the reader
            // thread could make stale. Each round also scrolls one pixel, which the final scroll
            // position accounts for.
            model.InsertListLine(INT_MAX, "appended");
            model.ScrollList(0, 1);
        }
    });
    // A "task thread" reports codes and progress and switches button sets.
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        // The last round, 4999, decides the final state: code 89, progress 50 and, being odd,
        // hidden buttons and 9600 baud.
        for (int i = 0; i < kRounds; ++i) {
            dlg.OnBinaryMsg(80 + i % 10);
            dlg.OnProgress(i % 101);
            if (i % 2)
                dlg.HideAllButtons();
            else
                dlg.ShowConnectedButtons();
            dlg.SelectComboEntry(i % 2 ? "9600" : "115200", IDC_BAUD);
        }
    });
    // The "GUI thread" reads everything a view draws.
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            // The full list is fetched only every hundredth round, as it grows to 10000 lines.
            if (i % 100 == 0) model.ListLines();
            // The count and the line are two separate calls, so the list may grow in between, and
            // an empty list makes this ask for line -1.
            model.ListLine(model.GetListCount() - 1);
            model.Text(IDC_STATUS);
            model.IsVisible(IDC_CLOSE);
            model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD));
            model.Progress();
            model.ScrollY();
        }
    });
    go = true;
    // The checks below need the final values, and the threads use locals by reference, so all must
    // have ended here.
    for (auto& t : threads) t.join();

    EXPECT_EQ(inserts.load(), 2 * kRounds);
    EXPECT_EQ(model.GetListCount(), 2 * kRounds);
    // Each reader record scrolls by kListScrollPixels and each line of the second writer by 1. A
    // lost update would leave the sum short.
    EXPECT_EQ(model.ScrollY(), kRounds * (kListScrollPixels + 1));
    // One text per reported code: records, progress, buttons and selections must not count as text
    // changes.
    EXPECT_EQ(texts.load() - textsAfterInit, kRounds);
    // What each thread did last is what stays.
    EXPECT_EQ(model.Text(IDC_STATUS), "Downloading pre-Loader Fail...");
    EXPECT_EQ(model.Progress(), (kRounds - 1) % 101);
    EXPECT_EQ(model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)), "9600");
    EXPECT_FALSE(model.IsVisible(IDC_FIRMWARE));
    // The reader's records kept their order.
    int next = 0;
    // How the two writers interleave is not fixed, so the other writer's lines are skipped and
    // only the order of the records is checked. Ending at kRounds shows that none was lost or
    // doubled.
    for (const auto& line : model.ListLines()) {
        if (line == "appended") continue;
        ASSERT_EQ(line, "$GPGGA," + std::to_string(next));
        ++next;
    }
    EXPECT_EQ(next, kRounds);
}

}  // namespace
}  // namespace wren
