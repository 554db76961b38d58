#pragma once
// --json: stdout carries one JSON object per line and nothing else; stderr keeps the texts for
// people. The README lists the objects.
#include <mutex>
#include <nlohmann/json.hpp>

#include "serial/unique_fd.h"
#include "session/view.h"

namespace wren {

using Json = nlohmann::ordered_json;  // keys in the order written: "event" first

// Takes the process's stdout for the JSON lines and points descriptor 1 at stderr, so whatever
// else writes to stdout (the assisted-GPS code's diagnostic lines) reaches stderr instead.
// Construct it before any thread prints.
//
// Threads: Write may be called from any thread; every line of a run is written under one lock,
// whole, so the lines of several sessions (and a station's own) never interleave.
class JsonOut {
public:
    JsonOut();
    // Writes to fd (a test's pipe) instead of stdout, which is left as it is.
    explicit JsonOut(UniqueFd fd) : m_fd(std::move(fd)) {}
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    // The object as one line; false when stdout no longer takes output (or was closed).
    bool Write(const Json& object);

private:
    std::mutex m_lock;
    UniqueFd m_fd;
};

// An event as its JSON object.
Json EventJson(const Event& event);

// A run's events as JSON lines, its messages as text on stderr. The result is the last line:
// nothing is written after it.
class JsonView : public View {
public:
    explicit JsonView(JsonOut& out) : m_out(out) {}

    void Show(const Event& event) override;

private:
    JsonOut& m_out;
    bool m_ended = false;
};

}  // namespace wren
