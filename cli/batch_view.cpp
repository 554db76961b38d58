/*
 * Turns the events of several sessions into a redrawn board, prefixed plain lines or tagged JSON
 * objects. AddPort hands out an index, Show and Finish use it to update that port's line, and
 * Summary reports what the lines have gathered. On a terminal LineText builds one row, Board
 * chooses the rows that fit, and Redraw compares them with m_shown to write only the difference.
 * That comparison relies on the cursor resting just below the board, so other text has to go
 * through PrintText, which takes the board away first. The public methods take m_lock themselves,
 * while the private drawing helpers expect it to be held.
 */
#include "cli/batch_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "i18n/columns.h"
#include "i18n/words.h"
#include "session/json_view.h"

namespace wren {

namespace {

constexpr int kStageWidth = 34;     // the stage text's column on a terminal line
constexpr int kMinStageWidth = 12;  // ... on a narrow terminal
constexpr int kBarWidth = 20;
// How often the clocks are looked at; a line is written again only when its text changed, so
// a clock moves once a second.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
// The terminal's size when it does not tell.
constexpr int kDefaultRows = 24;
constexpr int kDefaultColumns = 80;

// Rounds to the nearest second and has no hours: 59.6 gives "1:00" and 3600 gives "60:00".
std::string Clock(double seconds) {
    const int s = static_cast<int>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

std::string Fit(const std::string& text, size_t width) {
    return FitColumns(text, width);
}

// text right-aligned in width columns.
std::string Right(const std::string& text, size_t width) {
    // A text already as wide as the column or wider is returned whole, so a large number is not
    // cut.
    const size_t columns = Columns(text);
    return columns >= width ? text : std::string(width - columns, ' ') + text;
}

// A table heading in the user's language, at least as wide as its English.
std::string Heading(const char* english, size_t width) {
    const std::string shown = Shown(english);
    return Fit(shown, std::max(width, Columns(shown)));
}

// The steady clock keeps elapsed times right when the system's time of day is changed.
double Since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

// JSON output rules out the board even on a terminal, so m_terminal and m_json are never both set.
BatchOutput::BatchOutput(JsonOut* json)
    : m_terminal(json == nullptr && ::isatty(STDOUT_FILENO) == 1), m_json(json) {}

BatchOutput::~BatchOutput() {
    {
        // Set under the lock, so that the ticker cannot miss it between testing m_done and going
        // to sleep. The lock is given up before the join, because Tick needs it again to leave its
        // wait.
        std::lock_guard<std::mutex> g(m_lock);
        m_done = true;
    }
    m_wake.notify_all();
    // After Summary the thread is already joined and this does nothing.
    if (m_ticker.joinable()) m_ticker.join();
}

int BatchOutput::AddPort(const std::string& port) {
    std::lock_guard<std::mutex> g(m_lock);
    // Indexes only grow and are not reused after Remove, so a late event cannot land on another
    // port's line, and the map's order stays the order of adding.
    const int index = m_nextIndex++;
    m_lines[index].report.port = port;
    if (m_terminal) Redraw();
    return index;
}

void BatchOutput::Begin() {
    std::lock_guard<std::mutex> g(m_lock);
    // A second call would restart the clocks and assign to a thread that is still joinable, which
    // ends the program.
    if (m_begun) return;
    m_begun = true;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [index, line] : m_lines) line.start = now;
    if (!m_terminal) return;
    Redraw();
    try {
        // The new thread waits in Tick for m_lock until this method returns.
        m_ticker = std::thread([this] { Tick(); });
    } catch (const std::system_error&) {
        // Out of threads: the clocks move with the ports' events only.
    }
}

void BatchOutput::Remove(int index) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.erase(index);
    if (m_terminal) Redraw();
}

void BatchOutput::SetFooter(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_footer = text;
    if (m_terminal) Redraw();
}

void BatchOutput::Show(int index, const Event& event) {
    std::lock_guard<std::mutex> g(m_lock);
    // A negative index stands for the run as a whole: it finds no line, and the iterator is then
    // left alone.
    const auto found = m_lines.find(index);
    if (index >= 0 && found == m_lines.end()) return;  // a removed port's
    Line* line = index >= 0 ? &found->second : nullptr;
    const std::string tag = line ? line->report.port : std::string("all");
    // Tallied before the output is chosen, so the summary's figures are gathered in the same way
    // for the board, plain text and JSON.
    if (line) TallyEvent(*line, event, m_stageBytes);
    if (m_json) {
        // With JSON a message goes to stderr as plain text and gets no object on stdout.
        const auto* message = std::get_if<MessageEvent>(&event);
        if (message) {
            std::fprintf(stderr, "%s: %s\n", tag.c_str(), message->text.c_str());
            std::fflush(stderr);
            return;
        }
        if (std::holds_alternative<ResultEvent>(event)) return;  // the run's own comes last
        const Json object = EventJson(event);
        // The port is null for an event of the whole run. The loop then copies the event's own
        // fields beside it.
        Json tagged = {{"event", object["event"]}, {"port", line ? Json(tag) : Json(nullptr)}};
        for (const auto& [key, value] : object.items()) tagged[key] = value;
        m_json->Write(tagged);
        return;
    }
    if (const auto* message = std::get_if<MessageEvent>(&event)) {
        std::string text = ShownLines(message->text);
        // Drops the carriage return of each CR LF pair, so "a\r\nb" becomes "a\nb"; a carriage
        // return on its own stays.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        PrintText(message->note ? stdout : stderr, tag + ": " + text);
    } else if (const auto* alive = std::get_if<AliveEvent>(&event)) {
        PrintText(stdout, tag + ": " + Shown(alive->text));
    } else if (const auto* s = std::get_if<StatusEvent>(&event)) {
        // Without a board each status is printed. With one, a port's status already stands in its
        // line, so only those of the whole run, which have no line, are printed above it.
        if (!m_terminal && !s->text.empty()) PrintText(stdout, tag + ": " + Shown(s->text));
        if (m_terminal && !line && !s->text.empty()) {
            PrintText(stdout, tag + ": " + Shown(s->text));
        }
    }
    // Also puts the board back after PrintText has removed it.
    if (m_terminal) Redraw();
}

void BatchOutput::Finish(int index, SessionResult result) {
    std::lock_guard<std::mutex> g(m_lock);
    const auto found = m_lines.find(index);
    if (found == m_lines.end()) return;
    Line& line = found->second;
    FinishLine(line, result);
    // With JSON nothing is written here; the result goes out in the port's summary object.
    if (!m_terminal && !m_json) {
        std::fprintf(stdout, "%s: %s\n", line.report.port.c_str(),
                     Shown(ResultText(result)).c_str());
        std::fflush(stdout);
    }
    if (m_terminal) Redraw();
}

void BatchOutput::SetStageBytes(int code, long long bytes) {
    // Show passes these sizes to TallyEvent, so a stage's size has to be set before the events
    // that are to be counted with it.
    std::lock_guard<std::mutex> g(m_lock);
    m_stageBytes[code] = bytes;
}

void BatchOutput::LogFailed(const std::string& port, const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_json) {
        m_json->Write({{"event", "log_failed"},
                       {"port", port.empty() ? Json(nullptr) : Json(port)},
                       {"text", text}});
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    PrintText(stderr, Shown(text));
    // Once Summary has set m_done, the board must not be drawn again under the finished table.
    if (m_terminal && !m_done) Redraw();
}

void BatchOutput::Say(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    // The text is printed as given, without the translation that LogFailed applies, so a caller
    // passes it ready to read.
    PrintText(stderr, text);
    if (m_terminal && !m_done) Redraw();
}

void BatchOutput::Summary() {
    std::unique_lock<std::mutex> g(m_lock);
    m_done = true;
    // The ticker must get the lock to see m_done and return; joining it with the lock held would
    // hang both threads.
    g.unlock();
    m_wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
    g.lock();
    if (m_json) {
        for (const auto& [index, line] : m_lines) {
            Json summary = PortReportJson("summary", line.report);
            summary["bytes"] = line.report.bytesSent;
            summary["seconds"] = line.report.seconds;
            m_json->Write(summary);
        }
        return;
    }
    // Shows the lines' last state, then forgets the board without erasing it. It stays on the
    // screen, the table is printed below it, and a later ClearLines does not move up into the
    // table.
    if (m_terminal) Redraw();
    m_shown.clear();
    // The columns as wide as their English, or wider for a longer heading or cell.
    size_t portWidth = Columns(Shown(N_("PORT"))), deviceWidth = 6, resultWidth = 10,
           aliveWidth = 5, statusWidth = 11;
    for (const auto& [index, line] : m_lines) {
        deviceWidth = std::max(deviceWidth, Columns(line.report.device));
        resultWidth = std::max(resultWidth, Columns(Shown(ResultText(line.report.result))));
        statusWidth = std::max(statusWidth, Columns(Shown(line.report.status)));
    }
    // Both answers are measured even if only one occurs, since a translation can be wider than the
    // five columns of "ALIVE".
    for (const char* answer : {N_("yes"), N_("no")}) {
        aliveWidth = std::max(aliveWidth, Columns(Shown(answer)));
    }
    portWidth = std::max<size_t>(portWidth, 6);
    // ALIVE: whether the receiver was heard after the write ("-": not listened for).
    std::string table = Heading(N_("PORT"), portWidth) + " " + Heading(N_("DEVICE"), deviceWidth) +
                        " " + Heading(N_("RESULT"), resultWidth) + " " +
                        Heading(N_("ALIVE"), aliveWidth) + " " +
                        Heading(N_("LAST STATUS"), statusWidth) + " " +
                        Right(Shown(N_("BYTES")), 10) + " " + Right(Shown(N_("TIME")), 6) + "\n";
    for (const auto& [index, line] : m_lines) {
        const PortReport& r = line.report;
        char tail[48];
        // The widths 10 and 6 match the right-aligned BYTES and TIME headings above.
        std::snprintf(tail, sizeof tail, " %10lld %6s\n", r.bytesSent, Clock(r.seconds).c_str());
        // A negative value means no check was made, 1 that the receiver was heard; other values
        // read as "no".
        const char* alive = r.verified < 0 ? "-" : r.verified == 1 ? "yes" : "no";
        table += Fit(r.port, portWidth) + " " +
                 Fit(r.device.empty() ? "-" : r.device, deviceWidth) + " " +
                 Fit(Shown(ResultText(r.result)), resultWidth) + " " +
                 Fit(Shown(alive), aliveWidth) + " " +
                 Fit(r.status.empty() ? "-" : Shown(r.status), statusWidth) + tail;
    }
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}

// Builds one row. While the session runs, its time is counted from line.start; afterwards the
// stored seconds are used, so the clock stands still.
std::string BatchOutput::LineText(const Line& line, int columns) const {
    const PortReport& r = line.report;
    const bool running = r.result == SessionResult::Running;
    const double elapsed = running ? Since(line.start) : r.seconds;
    // Integer division rounds down: 37% fills 7 of the 20 cells and leaves 13 dots. The percentage
    // has to lie between 0 and 100, as a negative count would become a huge string length.
    const int filled = line.percent * kBarWidth / 100;
    const std::string bar = " [" + std::string(static_cast<size_t>(filled), '#') +
                            std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
    char percent[16];
    std::snprintf(percent, sizeof percent, " %3d%%", line.percent);
    char baud[32] = "";
    if (line.baud > 0) std::snprintf(baud, sizeof baud, "  %6d baud", line.baud);
    const std::string clock = "  " + Clock(elapsed);
    // A narrow terminal: the stage text narrows first, then the rate and the bar go, so the
    // port, its stage, the percentage and the clock stay on one line.
    const int room = columns - 1 - 7 - static_cast<int>(std::strlen(percent) + clock.size());
    const int barWidth = static_cast<int>(bar.size());
    const int baudWidth = 13;  // "  115200 baud", and as wide when not known yet
    // With 80 columns and a clock such as "0:07", room is 80 - 1 - 7 - 11 = 61. The bar leaves 38
    // and the rate 25, so both are shown and the stage gets 25. With 60 columns room is 41: the
    // bar leaves 18, too little for the rate as well, so the stage gets 18. Below the minimum the
    // stage keeps 12 columns and Board cuts the row.
    const bool withBar = room - barWidth >= kMinStageWidth;
    const bool withBaud = room - barWidth - baudWidth >= kMinStageWidth;
    const int stageWidth = std::clamp(room - (withBar ? barWidth : 0) - (withBaud ? baudWidth : 0),
                                      kMinStageWidth, kStageWidth);
    std::string text =
        Fit(r.port, 6) + " " +
        Fit(running ? Shown(r.status) : Shown(ResultText(r.result)) + (": " + Shown(r.status)),
            static_cast<size_t>(stageWidth));
    if (withBar) text += bar;
    text += percent;
    // An unknown rate is padded with blanks, so the clock does not shift when the rate arrives.
    if (withBaud) text += Fit(baud, static_cast<size_t>(baudWidth));
    return text + clock;
}

std::vector<std::string> BatchOutput::Board(int rows, int columns) const {
    // One row is kept for the cursor below the board and one for a footer. The result is at least
    // 1, which keeps room - 1 below from wrapping around.
    const size_t room = static_cast<size_t>(std::max(rows - 1 - (m_footer.empty() ? 0 : 1), 1));
    std::vector<const Line*> shown;
    size_t running = 0;
    for (const auto& [index, line] : m_lines)
        running += (line.report.result == SessionResult::Running) ? 1 : 0;
    if (m_lines.size() <= room) {
        for (const auto& [index, line] : m_lines) shown.push_back(&line);
    } else {
        // The ports still running first, then those that ended, in their order; one row says
        // how many more there are.
        size_t runningTaken = std::min(running, room - 1);
        // For example, with room 8 and 12 ports of which 3 run, 3 running and 4 ended ports are
        // shown and the last row counts 5 more. If 9 run, 7 of them fill the board and the last
        // row counts 2 running and 3 ended.
        size_t endedTaken = room - 1 - runningTaken;
        for (const auto& [index, line] : m_lines) {
            // The two quotas decide which ports are taken, but the walk follows the map, so the
            // rows keep the order of adding and a port does not jump when it ends.
            size_t& left =
                (line.report.result == SessionResult::Running) ? runningTaken : endedTaken;
            if (left == 0) continue;
            --left;
            shown.push_back(&line);
        }
    }
    // The last column stays free. A row that wrapped would take two screen lines, and moving up by
    // the number of rows would then miss the board's top.
    const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
    auto cut = [width](const std::string& text) { return CutColumns(text, width); };
    std::vector<std::string> board;
    for (const Line* line : shown) board.push_back(cut(LineText(*line, columns)));
    if (shown.size() < m_lines.size()) {
        size_t runningShown = 0;
        for (const Line* line : shown)
            runningShown += (line->report.result == SessionResult::Running) ? 1 : 0;
        const size_t more = m_lines.size() - shown.size();
        const size_t moreRunning = running - runningShown;
        board.push_back(cut(Shown(more == 1 ? Words("+ {} more port: {} running, {} ended", more,
                                                    moreRunning, more - moreRunning)
                                            : Words("+ {} more ports: {} running, {} ended", more,
                                                    moreRunning, more - moreRunning))));
    }
    if (!m_footer.empty()) board.push_back(cut(m_footer));
    return board;
}

void BatchOutput::ClearLines() {
    // Terminals take a count of 0 in the cursor-up sequence as 1, so an empty board must not send
    // it.
    if (m_shown.empty()) return;
    std::fprintf(stdout, "\033[%zuA\r\033[J", m_shown.size());
    m_shown.clear();
}

void BatchOutput::Redraw() {
    if (!m_begun) return;
    winsize size{};
    int rows = kDefaultRows;
    int columns = kDefaultColumns;
    // If the size cannot be read or is reported as zero, the defaults of 24 by 80 apply.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    // After a change of size the old rows are no use for comparing, so the whole board is drawn
    // afresh.
    if (rows != m_rows || columns != m_columns) {
        ClearLines();
        m_rows = rows;
        m_columns = columns;
    }
    std::vector<std::string> board = Board(rows, columns);
    size_t first = 0;
    while (first < m_shown.size() && first < board.size() && m_shown[first] == board[first]) {
        ++first;
    }
    // Nothing changed, so nothing is written; most ticks within a second can end here.
    if (first == m_shown.size() && first == board.size()) return;
    // Up to the first line that changed; down again over the lines that did not.
    std::string text;
    // With 5 rows shown and the first change in the fourth, first is 3 and the cursor moves up 2.
    // If rows are only added, it is already in place.
    if (m_shown.size() > first) text += "\033[" + std::to_string(m_shown.size() - first) + "A";
    for (size_t i = first; i < board.size(); ++i) {
        if (i < m_shown.size() && m_shown[i] == board[i]) {
            text += "\n";
        } else {
            // The erase to the end of the line removes what a longer old text would leave behind.
            text += "\r" + board[i] + "\033[K\n";
        }
    }
    // The board has shrunk: the cursor is now just below its new end, and the old rows from there
    // down are erased.
    if (board.size() < m_shown.size()) text += "\r\033[J";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    m_shown = std::move(board);
}

// Prints in the board's place and leaves the board off the screen, so the caller has to call
// Redraw afterwards. The flush sends the erasing out before any text on stderr, which is a
// separate stream.
void BatchOutput::PrintText(FILE* to, const std::string& text) {
    if (m_terminal) {
        ClearLines();
        std::fflush(stdout);
    }
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
}

void BatchOutput::Tick() {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_done) {
        Redraw();
        // The wait releases m_lock, so sessions can report between redraws, and setting m_done
        // ends it early.
        m_wake.wait_for(g, kRedrawPeriod, [this] { return m_done; });
    }
}

}  // namespace wren
