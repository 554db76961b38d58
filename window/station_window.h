#pragma once
// The station as a window of its own: every receiver plugged in while it runs gets one task
// (firmware, AGPS or ROM AGPS), each shown on the tile of its USB position. The header holds the
// task (fixed while it runs), the image or the ephemeris source, the counts against the number
// expected, the service log, the filter of the devices it may touch and those it left alone,
// sound and flash, and Start/Stop. A tile's log opens on a click or Enter.
//
// The engine calls its observer on its own threads: each call is queued and the queue posted
// once to the GUI thread, which applies it to the board (app/station_board.h); tiles are redrawn
// at most every kTileRepaintMs, and their clocks once a second. The window never calls the engine
// from an observer call. It cannot be closed, nor the station stopped, while a receiver is
// being written.
//
// Threads: PostCloseRequest from any thread; everything else on the GUI thread.
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "session/service_log.h"
#include "session/station.h"
#include "session/station_board.h"
#include "session/task.h"
#include "window/message_box.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace wren {

class StationTileView;

inline constexpr int kTileRepaintMs = 100;
inline constexpr int kStationClockMs = 1000;

class StationWindow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(wren::StationWindow)

public:
    explicit StationWindow(TaskId task = TaskId::Firmware, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Starts the station with the header's choices (the firmware warning first); false, with
    // the reason on the note line, when it did not start.
    bool StartStation();
    // Stops it: refused while a receiver is being written (said on the note line).
    bool StopStation();
    bool Running() const { return m_engine != nullptr; }
    // The station has listed the ports already there: a receiver plugged in from now on is new.
    bool Watching() const { return m_watching; }
    // Any thread: a request to close, as from the close box (a termination signal).
    void PostCloseRequest();
    int Refusals() const { return m_refusals; }

    // The service log as CSV to csvPath; false with what to do in *error.
    bool ExportCsv(const QString& logPath, const QString& csvPath, QString* error);
    // The log file the next start appends to (the default: the user's data folder).
    QString LogPath() const;
    void SetLogPath(const QString& path);
    static QString DefaultLogPath();

    // Opens the log of the tile at index (a dialog, with Copy).
    void OpenLog(int index);
    QPlainTextEdit* OpenLogView() const;

    // For tests and the bench.
    const StationBoard& Board() const { return m_board; }
    StationEngine* Engine() const { return m_engine.get(); }
    StationTileView* Tile(int index) const;
    int TileCount() const { return static_cast<int>(m_tiles.size()); }
    int Columns() const { return m_columns; }
    QComboBox* TaskBox() const { return m_task; }
    QLineEdit* FilterField() const { return m_filter; }
    QSpinBox* ExpectedBox() const { return m_expected; }
    QCheckBox* FeedbackBox() const { return m_feedback; }
    QPushButton* StartButton() const { return m_start; }
    QString CountsText() const;
    QString SourceText() const;
    QString LeftAloneText() const;
    QString LogText() const;
    QString Note() const;
    // How many times the tiles were redrawn, and the sounds made, since the window opened.
    int Redraws() const { return m_redraws; }
    int Sounds() const { return m_sounds; }
    // Draws everything now, without waiting for the repaint interval.
    void RedrawNow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Front;

    void BuildHeader();
    void Post(std::function<void()> call);
    void Flush();
    void ScheduleRedraw();
    void Redraw(bool clock);
    void Reflow(bool force);
    void ShowHeader();
    void ShowSource();
    void SetNote(const QString& note);
    void Ended();
    void SaveSettings();
    void ChooseLog();
    void ChooseExport();
    std::string ImageOnTile();

    StationBoard m_board;
    std::unique_ptr<Front> m_front;
    std::unique_ptr<ServiceLog> m_log;
    std::unique_ptr<StationEngine> m_engine;  // after m_front and m_log: it goes first
    std::thread m_waiter;                     // waits for a granted stop's end
    TaskId m_runningTask = TaskId::Firmware;
    MessageBoxBridge m_boxes;

    std::mutex m_queueLock;
    std::deque<std::function<void()>> m_queue;  // observer calls waiting for the GUI thread

    QComboBox* m_task = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_counts = nullptr;
    QSpinBox* m_expected = nullptr;
    QLabel* m_logLabel = nullptr;
    QPushButton* m_logButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_leftAlone = nullptr;
    QCheckBox* m_feedback = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_note = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    std::vector<StationTileView*> m_tiles;
    std::vector<uint64_t> m_drawn;  // each tile's revision as last drawn
    QPointer<QWidget> m_logDialog;
    QPlainTextEdit* m_logView = nullptr;
    int m_logTile = -1;
    int m_columns = 0;
    size_t m_placed = 0;  // tiles in the grid, in order
    QString m_logPath;
    QTimer m_redrawTimer;
    QTimer m_clockTimer;
    int m_redraws = 0;
    int m_sounds = 0;
    int m_refusals = 0;
    bool m_watching = false;
    std::string m_imageText;  // firmware: the image as last read
};

}  // namespace wren
