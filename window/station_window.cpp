/*
 * Runs a station from a window: the user picks a task, a filter and a log, and the engine's
 * reports become tiles, counts and notes. Reports arrive through Front, which wraps each in a
 * closure and hands it to Post; Flush runs the closures on the GUI thread, where they change
 * m_board, and a timer then lets Redraw bring the views level with the board. Apart from the
 * locked queue, the window's state therefore belongs to the GUI thread. Stopping takes two steps:
 * StopStation asks the engine and leaves a thread waiting for it, and Ended clears up once that
 * wait is over. While a receiver is being written, both stopping and closing are refused.
 */
#include "window/station_window.h"

#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/agps_text.h"
#include "app/dialog.h"
#include "files/local_file.h"
#include "loader/firmware_image.h"
#include "receiver_ops/receiver.h"
#include "resources/icon/program_icon.h"
#include "session/log_csv.h"
#include "session/station_text.h"
#include "settings/window_settings.h"
#include "window/shown_text.h"
#include "window/station_tile.h"

namespace wren {

namespace {

// The combo box is filled in this order and its index is used to look up the task here, so the two
// must stay in step. The constructor also relies on there being three entries.
constexpr TaskId kStationTasks[] = {TaskId::Firmware, TaskId::Agps, TaskId::RomAgps};
constexpr int kGridSpacing = 6;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Number(long long n) {
    return QLocale().toString(n);
}

// The patterns of the filter field: separated by spaces or commas.
QStringList Patterns(const QString& text) {
    // A run of spaces and commas counts as one separator: "067b:2303, usb-FTDI*" gives two
    // patterns, and a blank field gives none.
    return text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
}

// prom.bin as the firmware task reads it: its size and digest; size -1 when it cannot be read.
ImageRecord CurrentImage() {
    FirmwareImage file = OpenFirmwareImage(kFirmwareImageName);
    if (file.check != FileCheck::Usable) return {};
    return RecordImage(file.fd.Get(), file.size);
}

}  // namespace

// The engine's observer: each call queued for the GUI thread.
class StationWindow::Front : public StationObserver {
public:
    explicit Front(StationWindow& window) : m_window(window) {}

    void Started(size_t already) override {
        // The closures capture the window and copies of the arguments: they run later, when the
        // references passed in may be gone.
        m_window.Post([w = &m_window, already] {
            w->m_watching = true;
            w->SetNote(
                (already == 1
                     ? StationWindow::tr(
                           "Plug in the receivers. %1 serial port already there is left alone.")
                     : StationWindow::tr(
                           "Plug in the receivers. %1 serial ports already there are left alone."))
                    .arg(Number(static_cast<long long>(already))));
        });
    }
    void Appeared(const StationPort& port) override {
        m_window.Post([w = &m_window, port] {
            // The image is read and the clock taken when the GUI thread runs this, not when the
            // engine reported the port.
            w->m_board.Appeared(port, w->ImageOnTile(), StationTile::Clock::now());
        });
    }
    void LeftAlone(const StationPort& port) override {
        m_window.Post([w = &m_window, port] { w->m_board.LeftAlone(port); });
    }
    void StateChanged(const StationPort& port, const StationState& state) override {
        m_window.Post([w = &m_window, port, state] {
            w->m_board.StateChanged(port, state, StationTile::Clock::now());
            const bool ended =
                state.phase == StationPhase::Done || state.phase == StationPhase::Failed;
            // The tile at this position may by now belong to another port, or there may be none;
            // comparing the ids keeps a late report from sounding for the wrong receiver.
            const int at = w->m_board.TileOf(port.position);
            if (ended && at >= 0 && w->m_board.Tiles()[at].port.id == port.id &&
                w->m_feedback->isChecked()) {
                QApplication::beep();
                ++w->m_sounds;
                // The flash ends without waiting for the clock.
                QTimer::singleShot(kFlashMs + 20, w, [w] { w->Redraw(true); });
            }
        });
    }
    void SessionEvent(const StationPort& port, const Event& event) override {
        // Progress shows as the state, the receiver's sentences not at all: only what the
        // tile's log keeps is queued.
        if (!EventLogLine(event)) return;
        m_window.Post([w = &m_window, port, event] { w->m_board.SessionEvent(port, event); });
    }
    void Serviced(const StationPort& port, const PortReport& report,
                  const StationCounts& counts) override {
        // Report and counts travel in one closure, so no redraw can show the one without the
        // other.
        m_window.Post([w = &m_window, port, report, counts] {
            w->m_board.Serviced(port, report);
            w->m_board.CountsChanged(counts);
        });
    }
    void Removed(const StationPort& port) override {
        m_window.Post([w = &m_window, port] { w->m_board.Removed(port); });
    }
    void CountsChanged(const StationCounts& counts) override {
        m_window.Post([w = &m_window, counts] { w->m_board.CountsChanged(counts); });
    }
    void Said(const std::string& text) override {
        // The engine's words are wren-cli's; the window says them without that name.
        const std::string said = EventLogLine(MessageEvent{text}).value_or(text);
        m_window.Post([w = &m_window, said] { w->SetNote(ShownText(said)); });
    }
    void LogFailed(const std::string& port, const std::string& text) override {
        m_window.Post([w = &m_window, port, text] {
            w->SetNote(StationWindow::tr("%1: its line of the service log was lost: %2")
                           .arg(Q(port), ShownText(text)));
        });
    }

private:
    StationWindow& m_window;
};

StationWindow::StationWindow(TaskId task, QWidget* parent)
    : QWidget(parent, Qt::Window), m_front(std::make_unique<Front>(*this)), m_boxes(this) {
    setWindowTitle(tr("wren station"));
    setWindowIcon(ProgramIcon());
    BuildHeader();
    // A task outside the list makes find return the end, index 3, which falls back to entry 0;
    // RomAgps gives 2.
    const int index =
        static_cast<int>(std::find(std::begin(kStationTasks), std::end(kStationTasks), task) -
                         std::begin(kStationTasks));
    m_task->setCurrentIndex(index < 3 ? index : 0);

    // Two timers lead to Redraw. This one fires once after a batch of reports and draws only tiles
    // that changed; the clock timer repeats from StartStation to Ended and also refreshes running
    // times and flashes.
    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, [this] { Redraw(false); });
    m_clockTimer.setInterval(kStationClockMs);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { Redraw(true); });
    // Called here as well as from the combo box's signal, because setting the index it already has
    // emits nothing.
    ShowSource();
    ShowHeader();
    resize(kTileWidth * 4 + 80, 640);
}

StationWindow::~StationWindow() {
    // A granted stop's waiter returns once the engine ended; else the engine stops itself.
    if (m_waiter.joinable()) m_waiter.join();
    // The engine was given a reference to m_front and a raw pointer to the log, so it has to go
    // before the members are destroyed.
    m_engine.reset();
    // The dialog is a child of this window; deleting it here also takes it off the child list, so
    // QWidget does not delete it again.
    delete m_logDialog;
}

void StationWindow::BuildHeader() {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Task:"), this));
    m_task = new QComboBox(this);
    for (TaskId task : kStationTasks) m_task->addItem(ShownText(StationTaskTitle(task)));
    // Connected only after the items are in: the first addItem changes the current index, and
    // ShowSource would then use m_source before it exists.
    connect(m_task, &QComboBox::currentIndexChanged, this, [this] { ShowSource(); });
    top->addWidget(m_task);
    m_source = new QLabel(this);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_source, 1);
    m_start = new QPushButton(tr("&Start"), this);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (Running()) {
            StopStation();
        } else {
            StartStation();
        }
    });
    top->addWidget(m_start);
    outer->addLayout(top);

    const StationSettings saved = LoadStationSettings();
    auto* counts = new QHBoxLayout;
    m_counts = new QLabel(this);
    QFont big = m_counts->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    m_counts->setFont(big);
    counts->addWidget(m_counts, 1);
    counts->addWidget(new QLabel(tr("Expected:"), this));
    m_expected = new QSpinBox(this);
    m_expected->setRange(0, kMaxExpected);
    // Qt shows the special text at the minimum, so 0 reads "any" and stands for no expected
    // number.
    m_expected->setSpecialValueText(tr("any", "no number of receivers expected"));
    // The saved value goes in before the signal is connected. The other way round, ShowHeader and
    // SaveSettings would run while the labels and the filter field are still to be made.
    m_expected->setValue(saved.expected);
    m_expected->setToolTip(tr("How many receivers the batch has (any: no number)"));
    connect(m_expected, &QSpinBox::valueChanged, this, [this] {
        ShowHeader();
        SaveSettings();
    });
    counts->addWidget(m_expected);
    m_feedback = new QCheckBox(tr("Sound and flash"), this);
    // Set before connecting for the same reason: SaveSettings reads m_filter, which is created
    // further down.
    m_feedback->setChecked(saved.feedback);
    connect(m_feedback, &QCheckBox::toggled, this, [this] { SaveSettings(); });
    counts->addWidget(m_feedback);
    outer->addLayout(counts);

    auto* log = new QHBoxLayout;
    m_logPath = Q(saved.logPath);
    m_logLabel = new QLabel(this);
    m_logLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    log->addWidget(m_logLabel, 1);
    m_logButton = new QPushButton(tr("&Log file..."), this);
    connect(m_logButton, &QPushButton::clicked, this, [this] { ChooseLog(); });
    log->addWidget(m_logButton);
    m_exportButton = new QPushButton(tr("&Export CSV..."), this);
    connect(m_exportButton, &QPushButton::clicked, this, [this] { ChooseExport(); });
    log->addWidget(m_exportButton);
    outer->addLayout(log);

    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(tr("Only:"), this));
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(
        tr("every device; or USB vendor:product (067b:2303), by-id patterns (usb-FTDI*), "
           "separated by spaces"));
    m_filter->setText(Q(saved.filter));
    // Saved on Enter or when the field loses focus, not at each keystroke.
    connect(m_filter, &QLineEdit::editingFinished, this, [this] { SaveSettings(); });
    filter->addWidget(m_filter, 1);
    outer->addLayout(filter);
    m_leftAlone = new QLabel(this);
    m_leftAlone->setWordWrap(true);
    m_leftAlone->setTextFormat(Qt::PlainText);
    outer->addWidget(m_leftAlone);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    outer->addWidget(m_note);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_grid = new QWidget(m_scroll);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setSpacing(kGridSpacing);
    m_gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setWidget(m_grid);
    outer->addWidget(m_scroll, 1);
    m_leftAlone->hide();
    m_note->hide();
}

QString StationWindow::DefaultLogPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.local/share/wren");
    return folder + QStringLiteral("/service.log");
}

QString StationWindow::LogPath() const {
    // An empty m_logPath means the default. SaveSettings stores it empty too, so the default is
    // worked out afresh each time instead of being frozen into the settings.
    return m_logPath.isEmpty() ? DefaultLogPath() : m_logPath;
}

void StationWindow::SetLogPath(const QString& path) {
    m_logPath = path;
    SaveSettings();
    ShowHeader();
}

// Writes all four settings at once from the widgets and m_logPath, whichever of them changed, so
// it may run only after BuildHeader has made them.
void StationWindow::SaveSettings() {
    StationSettings settings;
    settings.filter = m_filter->text().toStdString();
    settings.feedback = m_feedback->isChecked();
    settings.logPath = m_logPath.toStdString();
    settings.expected = m_expected->value();
    SaveStationSettings(settings);
}

std::string StationWindow::ImageOnTile() {
    // Goes by the task the station was started with, not by the combo box. Other tasks, and an
    // image that cannot be read, leave the tile without image text.
    if (m_runningTask != TaskId::Firmware) return {};
    const ImageRecord image = CurrentImage();
    if (image.size < 0) return {};
    return ByteCountText(image.size) + ", " + ShortDigest(image.sha256);
}

void StationWindow::ShowSource() {
    // currentIndex() is -1 when nothing is selected; max turns that into the first task.
    const TaskId task = kStationTasks[std::max(0, m_task->currentIndex())];
    QString text;
    if (task == TaskId::Firmware) {
        // A relative name is resolved against the current directory, so the user sees which folder
        // the image comes from.
        const std::string path =
            QFileInfo(QString::fromUtf8(kFirmwareImageName)).absoluteFilePath().toStdString();
        const ImageRecord image = CurrentImage();
        text = ShownText(ImageText(path, image.size, image.sha256));
    } else {
        const CReceiver settings;  // reads FTP.ini as the task will
        text = tr("ephemeris %1 from %2")
                   .arg(ShownText(ShownSetting(settings.ephemerisFile)),
                        settings.ftpHost.empty() ? tr("no FTP server (set HOST in FTP.ini)")
                                                 : ShownText(FtpServerName(settings)));
        if (task == TaskId::RomAgps) text = tr("%1, kept while recent").arg(text);
    }
    m_source->setText(text);
    m_source->setToolTip(text);
}

// Derives the whole header from the board, the settings and the run state, so it can be called
// after any change and needs no record of what was shown before.
void StationWindow::ShowHeader() {
    const StationCounts& c = m_board.Counts();
    const std::string counts = StationCountsText(c.done, c.failed, m_expected->value());
    m_counts->setText(ShownText(counts) +
                      (c.serving > 0
                           ? QStringLiteral("  ") + tr("(%1 in service)").arg(Number(c.serving))
                           : QString()));
    QPalette palette = m_counts->palette();
    // The else branch puts the normal text colour back; without it the counts would stay green
    // after the expected number is raised or a new batch begins.
    palette.setColor(QPalette::WindowText,
                     BatchComplete(c.done, m_expected->value())
                         ? QColor(0x1a, 0x7f, 0x1a)
                         : QApplication::palette().color(QPalette::WindowText));
    m_counts->setPalette(palette);
    m_logLabel->setText(tr("Log: %1").arg(QDir::toNativeSeparators(LogPath())));
    const auto& alone = m_board.LeftAloneList();
    if (alone.empty()) {
        m_leftAlone->hide();
    } else {
        QStringList names;
        for (const std::string& name : alone) names << Q(name);
        m_leftAlone->setText(
            tr("Left alone (not matched by the filter): %1").arg(names.join(QStringLiteral(", "))));
        m_leftAlone->show();
    }
    const bool running = Running();
    // The waiter is tested first: it is joinable from a granted stop until Ended, and
    // "Stopping..." must win over "Stop" for that time.
    m_start->setText(m_waiter.joinable() ? tr("Stopping...")
                     : running           ? tr("&Stop")
                                         : tr("&Start"));
    // StartStation reads these once, so they are locked during a run; a change then would show
    // something the engine does not use.
    for (QWidget* w : std::initializer_list<QWidget*>{m_task, m_filter, m_logButton}) {
        w->setEnabled(!running);
    }
}

void StationWindow::SetNote(const QString& note) {
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

// Checks what can fail first and keeps log and engine in locals until the engine has started. An
// early return thus leaves m_log and m_engine as they were, with the reason in the note.
bool StationWindow::StartStation() {
    if (Running() || m_waiter.joinable()) return false;
    SetNote({});
    const TaskId task = kStationTasks[std::max(0, m_task->currentIndex())];
    StationConfig config;
    config.task = task;
    std::string error;
    for (const QString& pattern : Patterns(m_filter->text())) {
        if (!config.only.Add(pattern.toStdString(), &error)) {
            SetNote(tr("Only: %1").arg(ShownText(error)));
            return false;
        }
    }
    if (task == TaskId::Firmware) {
        // Asked once as the station starts: the answer holds for every receiver.
        if (m_boxes.Ask(kFirmwareWarning, MessageButtons::OkCancel) != MessageResult::Ok) {
            SetNote(tr("Cancelled: nothing was sent to any receiver."));
            return false;
        }
        config.confirmed = true;
    }
    // A first run may have no such folder yet. mkpath makes it with any missing parents and does
    // nothing when it is there.
    const QString logPath = LogPath();
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    auto log = std::make_unique<ServiceLog>();
    if (!log->Open(logPath.toStdString(), &error)) {
        SetNote(tr("The service log: %1 Choose another with Log file...").arg(ShownText(error)));
        return false;
    }
    config.log = log.get();
    // Has to be set before RedrawNow flushes the first reports, since ImageOnTile reads it as they
    // are applied.
    m_runningTask = task;
    ShowSource();
    m_board.Restart();
    // Declared after the log, so if Start fails the engine is destroyed first, while the log it
    // was given still exists.
    auto engine = std::make_unique<StationEngine>(*m_front);
    if (!engine->Start(config, &error)) {
        SetNote(ShownText(error));
        return false;
    }
    // Moving the pointer leaves the ServiceLog where it is, so the raw pointer in the config stays
    // good.
    m_log = std::move(log);
    m_engine = std::move(engine);
    SaveSettings();
    m_clockTimer.start();
    RedrawNow();
    return true;
}

// Returns true once the stop is granted, not once it is complete. A refusal during a write is
// counted and explained in the note; if the engine itself declines, nothing changes.
bool StationWindow::StopStation() {
    if (!Running() || m_waiter.joinable()) return false;
    if (m_engine->AnyWriting()) {
        ++m_refusals;
        SetNote(ShownText(kStationStopRefusedNote));
        return false;
    }
    if (!m_engine->Stop(SIGINT)) return false;
    m_start->setEnabled(false);
    m_start->setText(tr("Stopping..."));
    // Wait blocks until the engine has ended, which would freeze the window, so a thread does it
    // and then queues Ended to the GUI thread. m_waiter stays joinable until then, and that is
    // what turns away a second stop or a new start.
    m_waiter = std::thread([this] {
        m_engine->Wait();
        QMetaObject::invokeMethod(
            this, [this] { Ended(); }, Qt::QueuedConnection);
    });
    return true;
}

void StationWindow::Ended() {
    if (m_waiter.joinable()) m_waiter.join();
    // The engine goes first: after that nothing uses the log, and the Flush below picks up the
    // last reports it queued.
    m_engine.reset();
    m_log.reset();
    Flush();
    // After the Flush, because a Started report still in the queue would set this to true again.
    // The "Stopped." note comes late for the same reason: a queued message would replace it.
    m_watching = false;
    m_clockTimer.stop();
    m_start->setEnabled(true);
    SetNote(tr("Stopped."));
    RedrawNow();
}

void StationWindow::PostCloseRequest() {
    // Queued even when called on the GUI thread, so the close happens from the event loop and not
    // inside the caller.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (m_engine && m_engine->AnyWriting()) {
        ++m_refusals;
        SetNote(ShownText(kStationWritingNote));
        event->ignore();
        return;
    }
    // With a stop already under way there is nothing to ask for. Otherwise the engine must grant
    // one, and the window stays open if it does not. Accepting does not wait for the engine; the
    // destructor does.
    if (m_engine && !m_waiter.joinable() && !m_engine->Stop(SIGINT)) {
        event->ignore();
        return;
    }
    event->accept();
}

// May be called from any thread. Only the call that finds the queue empty posts a Flush; a queue
// with something in it already has one on its way. Three reports made before the GUI thread gets
// round to them thus cost one event, not three.
void StationWindow::Post(std::function<void()> call) {
    bool first = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        first = m_queue.empty();
        m_queue.push_back(std::move(call));
    }
    // One post carries every call queued before the GUI thread takes them.
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { Flush(); }, Qt::QueuedConnection);
}

// Takes the whole queue under the lock and runs it outside, so the engine's threads are not held
// up by the window's work and a closure may itself call Post.
void StationWindow::Flush() {
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        calls.swap(m_queue);
    }
    // Normal when RedrawNow or Ended has emptied the queue ahead of a Flush that was already
    // posted.
    if (calls.empty()) return;
    for (auto& call : calls) call();
    ScheduleRedraw();
}

void StationWindow::ScheduleRedraw() {
    // A running timer is left alone, not restarted. Restarting would push the redraw back with
    // each report, and a steady stream of them could keep the tiles from being drawn at all.
    if (!m_redrawTimer.isActive()) m_redrawTimer.start(kTileRepaintMs);
}

void StationWindow::RedrawNow() {
    Flush();
    Redraw(true);
}

// Brings the views level with the board. Board tile, view and m_drawn entry share one index, and
// views are only appended, so the index captured for OpenLog keeps its meaning. With clock set,
// tiles whose time is running or whose flash is lit are shown even if nothing was reported.
void StationWindow::Redraw(bool clock) {
    ++m_redraws;
    const auto now = StationTile::Clock::now();
    const auto& tiles = m_board.Tiles();
    bool added = false;
    while (m_tiles.size() < tiles.size()) {
        const int index = static_cast<int>(m_tiles.size());
        m_tiles.push_back(new StationTileView(m_grid, [this, index] { OpenLog(index); }));
        // A revision no real tile is expected to reach, so a new view always gets its first Show.
        m_drawn.push_back(~0ULL);
        added = true;
    }
    if (added) Reflow(true);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const StationTile& tile = tiles[i];
        const bool flash = m_feedback->isChecked() && tile.flash != StationTile::Flash::None &&
                           now - tile.flashStart < std::chrono::milliseconds(kFlashMs);
        const bool timed = tile.state.phase != StationPhase::Waiting &&
                           tile.state.phase != StationPhase::Done &&
                           tile.state.phase != StationPhase::Failed;
        // A tile drawn at revision 7 and still at 7 is skipped, unless this is a clock redraw and
        // it is being served or flashing. A finished tile is thus shown once more when its flash
        // runs out, which clears Flashing(), and then left alone.
        if (m_drawn[i] == tile.revision && !(clock && (timed || m_tiles[i]->Flashing()))) {
            continue;
        }
        m_tiles[i]->Show(tile, now, flash);
        m_drawn[i] = tile.revision;
        // Keeps the log dialog current with the tile it was opened for.
        if (static_cast<int>(i) == m_logTile && m_logView) {
            m_logView->setPlainText(ShownText(tile.LogText()));
        }
    }
    ShowHeader();
}

void StationWindow::Reflow(bool force) {
    const int width = m_scroll->viewport()->width() - 2 * kGridSpacing;
    // n tiles take n widths and n - 1 gaps, so one gap is added before dividing. For a width of
    // 1000, 1006 / 242 gives 4 columns, which need 962; five would need 1204. A very narrow window
    // still gets one.
    const int columns = std::max(1, (width + kGridSpacing) / (kTileWidth + kGridSpacing));
    if (columns != m_columns) {
        m_columns = columns;
        // A new column count moves the tiles, so all are taken out and m_placed returns to 0 for
        // the loop below to lay them out again.
        for (StationTileView* tile : m_tiles) m_gridLayout->removeWidget(tile);
        m_placed = 0;
    } else if (!force) {
        return;
    }
    // Only the tiles not in the grid yet are placed: a new receiver moves no other tile.
    for (; m_placed < m_tiles.size(); ++m_placed) {
        const int i = static_cast<int>(m_placed);
        // Filled row by row: with 4 columns, tile 5 goes to row 1, column 1, both counted from 0.
        m_gridLayout->addWidget(m_tiles[m_placed], i / columns, i % columns);
        // A child created after its parent is on screen stays hidden until it is shown.
        m_tiles[m_placed]->show();
    }
}

void StationWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Reflow(false);
}

StationTileView* StationWindow::Tile(int index) const {
    return index >= 0 && index < TileCount() ? m_tiles[index] : nullptr;
}

// One dialog serves every tile: it is built at the first call and afterwards only given another
// title and text. An index beyond the board's tiles does nothing.
void StationWindow::OpenLog(int index) {
    if (index < 0 || index >= static_cast<int>(m_board.Tiles().size())) return;
    const StationTile& tile = m_board.Tiles()[index];
    if (!m_logDialog) {
        auto* dialog = new QDialog(this);
        dialog->resize(560, 420);
        auto* layout = new QVBoxLayout(dialog);
        m_logView = new QPlainTextEdit(dialog);
        m_logView->setReadOnly(true);
        m_logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(m_logView);
        auto* buttons = new QHBoxLayout;
        auto* copy = new QPushButton(tr("&Copy"), dialog);
        connect(copy, &QPushButton::clicked, dialog,
                [this] { QApplication::clipboard()->setText(m_logView->toPlainText()); });
        auto* close = new QPushButton(tr("Close"), dialog);
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        buttons->addStretch();
        buttons->addWidget(copy);
        buttons->addWidget(close);
        layout->addLayout(buttons);
        m_logDialog = dialog;
    }
    // Tells Redraw which tile's log to keep writing into the view.
    m_logTile = index;
    m_logDialog->setWindowTitle(tr("wren station: %1").arg(ShownText(tile.title)));
    m_logView->setPlainText(ShownText(tile.LogText()));
    // Opens at the end of the log; a long one would otherwise start at its top.
    m_logView->verticalScrollBar()->setValue(m_logView->verticalScrollBar()->maximum());
    m_logDialog->show();
    m_logDialog->raise();
}

QPlainTextEdit* StationWindow::OpenLogView() const {
    return m_logDialog && m_logDialog->isVisible() ? m_logView : nullptr;
}

// Writes through QSaveFile, which puts the rows in a temporary file and replaces csvPath only on
// commit, so a failed export leaves an earlier CSV as it was. On failure the reason goes to
// *error, which must not be null; on success the result goes to the note.
bool StationWindow::ExportCsv(const QString& logPath, const QString& csvPath, QString* error) {
    QSaveFile out(csvPath);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = tr("%1: %2. Choose a folder you can write to.").arg(csvPath, out.errorString());
        return false;
    }
    LogCsvCounts counts;
    std::string why;
    const bool opened = LogToCsv(
        logPath.toStdString(),
        [&out](const std::string& text) {
            // A short write, as on a full disk, is reported as false.
            return out.write(text.data(), static_cast<qint64>(text.size())) ==
                   static_cast<qint64>(text.size());
        },
        &counts, &why);
    if (!opened) {
        out.cancelWriting();
        *error =
            tr("%1: %2. Choose the service log the station writes.").arg(logPath, ShownText(why));
        return false;
    }
    // QSaveFile remembers a write error, so a row that failed earlier makes commit return false
    // here.
    if (!out.commit()) {
        *error =
            tr("%1: %2. Free some space or choose another folder.").arg(csvPath, out.errorString());
        return false;
    }
    SetNote(tr("%1 receivers written to %2").arg(Number(counts.rows), csvPath) +
            (counts.skipped > 0
                 ? tr("; %1 lines skipped: not a service log line").arg(Number(counts.skipped))
                 : QString()));
    return true;
}

void StationWindow::ChooseLog() {
    // A log that already exists is an ordinary choice here, so the dialog does not ask about
    // overwriting it. Cancelling gives an empty path and changes nothing.
    const QString path = QFileDialog::getSaveFileName(this, tr("Service log"), LogPath(), QString(),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) SetLogPath(path);
}

void StationWindow::ChooseExport() {
    const QString log = QFileDialog::getOpenFileName(this, tr("Service log to export"), LogPath());
    if (log.isEmpty()) return;
    QString csv = log;
    // Suggests a name beside the log: "service.log" becomes "service.csv", while "day1.txt" keeps
    // its ending and becomes "day1.txt.csv".
    if (csv.endsWith(QStringLiteral(".log"))) csv.chop(4);
    csv = QFileDialog::getSaveFileName(this, tr("Export CSV"), csv + QStringLiteral(".csv"),
                                       tr("CSV files (*.csv)"));
    if (csv.isEmpty()) return;
    QString error;
    if (!ExportCsv(log, csv, &error)) SetNote(error);
}

QString StationWindow::CountsText() const {
    return m_counts->text();
}
QString StationWindow::SourceText() const {
    return m_source->text();
}
QString StationWindow::LeftAloneText() const {
    // ShowHeader hides the label without clearing it, so the old names are still in its text; a
    // hidden label has to count as empty.
    return m_leftAlone->isHidden() ? QString() : m_leftAlone->text();
}
QString StationWindow::LogText() const {
    return m_logLabel->text();
}
QString StationWindow::Note() const {
    return m_note->isHidden() ? QString() : m_note->text();
}

}  // namespace wren
