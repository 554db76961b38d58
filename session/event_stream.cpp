/*
 * Turns the window model's changes and the receiver's callbacks into events for one view. A status
 * code travels through three steps on its own thread: it is noted when raised, taken by the status
 * text the dialog sets in answer, and shown without a text if none came. Port, rate, progress and
 * fix events come from comparing the current value with the one last shown, so repeats are
 * dropped. Each comparison and its update happen under m_lock, and the view is called after the
 * lock is released.
 */
#include "session/event_stream.h"

#include <cstdio>
#include <cstdlib>

#include "app/dialog.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"
#include "session/decoded.h"

namespace wren {

// The backslash is escaped too, so an escape in the output can't be confused with the same
// characters in the record: "A\B" followed by CR becomes "A\x5CB". Only one final CR is dropped; a
// CR elsewhere becomes \x0D.
std::string EscapeRecord(const std::string& record) {
    std::string text = record;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte such as 0xE9 prints as \xE9 and isn't sign-extended to more than
    // two digits.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

EventStream::EventStream(WindowModel& model, View& view) : m_model(model), m_view(view) {
    // The listener holds a bare this, so the stream must live as long as the model can still call
    // it.
    m_model.SetListener([this](WindowModel::Change change, int id) { OnChange(change, id); });
}

void EventStream::InitDialog(CwrenDlg& dlg) {
    m_dlg = &dlg;
    CReceiver& receiver = dlg.Receiver();
    // The pairing relies on handlers running in the order they were added: OnCodeRaised before
    // those that OnInitDialog adds, OnCodeShown after them. Moving either pair across that call
    // separates texts from their codes.
    receiver.BinaryMsgEvent.AddHandler(this, &EventStream::OnCodeRaised);
    receiver.AgpsMsgEvent.AddHandler(this, &EventStream::OnCodeRaised);
    dlg.OnInitDialog();
    receiver.BinaryMsgEvent.AddHandler(this, &EventStream::OnCodeShown);
    receiver.AgpsMsgEvent.AddHandler(this, &EventStream::OnCodeShown);
    receiver.PortGoneEvent.AddHandler(this, &EventStream::OnPortGone);
    receiver.DecodedEvent.AddHandler(this, &EventStream::OnDecoded);
}

void EventStream::Follow() {
    PortEvent port;
    RateEvent rate;
    bool portChanged = false, rateChanged = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the same lock as the two comparisons, so a list change on another thread can't
        // show the same port or rate a second time. InitDialog must have run, as both comparisons
        // use m_dlg.
        m_following = true;
        portChanged = PortChanged(&port);
        rateChanged = RateChanged(&rate);
    }
    if (portChanged) m_view.Show(port);
    if (rateChanged) m_view.Show(rate);
}

// An epoch is the sentences between two times: a sentence that brings a new time begins the
// next, so the one before is whole and is shown when its fix data differ from the last shown.
void EventStream::OnDecoded(int flags) {
    if (!m_showDecoded || !m_dlg) return;
    const ReceiverSnapshot snap = m_dlg->Receiver().Snapshot();
    const FixRecord now = FixRecordOf(snap.state);
    std::optional<FixEvent> fix;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // With sentences at 12:00:01, 12:00:01 and 12:00:02, the third one shows the state kept
        // from the second. Both times must be known, so the first epoch waits for its successor.
        if (now.time && m_epoch.time && *now.time != *m_epoch.time &&
            (!m_fixShown || !SameFixData(*m_fixShown, m_epoch))) {
            // Uses the time to first fix and the start saved with the old epoch, since snap
            // already belongs to the new one.
            fix = FixEvent{m_epoch, m_epochTtff, FixStartText(m_epochSince)};
            m_fixShown = m_epoch;
        }
        m_epoch = now;
        m_epochTtff = snap.ttffSeconds;
        m_epochSince = snap.since;
    }
    if (fix) m_view.Show(*fix);
    if (flags & CReceiver::kDecodedSkyCycle) {
        const auto sats = snap.state.Satellites();
        m_view.Show(SkyEvent{std::vector<SatelliteInView>(sats.begin(), sats.end())});
    }
}

void EventStream::OnCodeRaised(int code) {
    std::lock_guard<std::mutex> g(m_lock);
    // Keyed by thread, so codes raised at once on the reader and task threads don't take each
    // other's texts.
    m_raising[std::this_thread::get_id()] = code;
}

// After the dialog's handler: a code still waiting set no status text.
void EventStream::OnCodeShown(int code) {
    RateEvent rate;
    bool rateChanged = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Nothing left to erase means OnChange already showed this code with its text.
        if (m_raising.erase(std::this_thread::get_id()) == 0) return;
        rateChanged = PortRateChanged(&rate);
    }
    // The rate goes first, so the view knows the new speed before the stage that runs at it.
    if (rateChanged) m_view.Show(rate);
    m_view.Show(StatusEvent{"", code, StageBytes(code)});
}

void EventStream::OnChange(WindowModel::Change change, int id) {
    switch (change) {
        case WindowModel::Change::Text: {
            if (id != IDC_STATUS) return;
            StatusEvent status{m_model.Text(IDC_STATUS)};
            // Returning before the code is taken leaves it for a later text of the same raise, or
            // for OnCodeShown.
            if (status.text.empty()) return;  // cleared at a connect or close
            RateEvent rate;
            bool rateChanged = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Without a waiting code the text is the dialog's own: the code stays 0 and the
                // port's rate isn't read, as this thread may not own the port.
                if (auto it = m_raising.find(std::this_thread::get_id()); it != m_raising.end()) {
                    status.code = it->second;
                    m_raising.erase(it);
                    rateChanged = PortRateChanged(&rate);
                }
                m_percent = -1;  // a stage may begin at the percentage the last one ended at
            }
            status.stageBytes = StageBytes(status.code);
            if (rateChanged) m_view.Show(rate);
            m_view.Show(status);
            return;
        }
        case WindowModel::Change::Progress: {
            const int percent = m_model.Progress();
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (percent == m_percent) return;
                m_percent = percent;
            }
            m_view.Show(ProgressEvent{percent});
            return;
        }
        case WindowModel::Change::ListInsert:
            // For an insert, id is the index of the list line, not a control.
            m_view.Show(RecordEvent{EscapeRecord(m_model.ListLine(id))});
            return;
        case WindowModel::Change::Selection: {
            PortEvent port;
            RateEvent rate;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (!m_following) return;
                if (id == IDC_PORT && !PortChanged(&port)) return;
                if (id == IDC_BAUD && !RateChanged(&rate)) return;
            }
            if (id == IDC_PORT) m_view.Show(port);
            if (id == IDC_BAUD) m_view.Show(rate);
            return;
        }
        default:
            return;
    }
}

bool EventStream::PortChanged(PortEvent* event) {
    const CSerialPort& port = m_dlg->Port();
    if (!port.IsOpen()) return false;
    PortEvent now{port.PortNumber(), DeviceBehind(port.DevicePath())};
    // The device counts as well as the number: the same COM number with another device behind it
    // is a change. Closing leaves m_port alone, so reopening the same port shows nothing new.
    if (now.com == m_port.com && now.device == m_port.device) return false;
    *event = m_port = now;
    return true;
}

// The baud list, which a rate change selects before the port follows.
bool EventStream::RateChanged(RateEvent* event) {
    if (!m_dlg->Port().IsOpen()) return false;
    const int baud =
        std::atoi(m_model.GetComboText(IDC_BAUD, m_model.GetComboSelection(IDC_BAUD)).c_str());
    // atoi gives 0 for a text without a leading number, such as an empty selection, which is no
    // rate to show.
    if (baud == 0 || baud == m_baud) return false;
    event->baud = m_baud = baud;
    return true;
}

// The port's own rate, which the firmware task changes without the list (to 115200 for the
// loader, from 38400); read on the task thread that raised a code, which owns the port.
bool EventStream::PortRateChanged(RateEvent* event) {
    const CSerialPort& port = m_dlg->Port();
    if (!m_following || !port.IsOpen() || port.BaudRate() == m_baud) return false;
    // Shares m_baud with RateChanged: after 115200 is shown from here, the list selecting 115200
    // too adds no second event.
    event->baud = m_baud = port.BaudRate();
    return true;
}

long long EventStream::StageBytes(int code) const {
    switch (code) {
        case kStartSrec:
            return static_cast<long long>(SrecLoaderImage().size);
        case kStartPreLoader:
            return static_cast<long long>(PreLoaderImage().size);
        case kStartFirmware:  // on the task thread, which checked the image before
            return m_dlg ? m_dlg->ImageChecked().size : 0;
        default:
            return 0;
    }
}

}  // namespace wren
