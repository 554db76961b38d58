#pragma once
// --json: stdout carries one JSON object per line and nothing else; stderr keeps the texts for
// people. The README lists the objects.
#include <nlohmann/json.hpp>

#include "cli/view.h"
#include "serial/unique_fd.h"

namespace wren {

using Json = nlohmann::ordered_json;  // keys in the order written: "event" first

// Takes the process's stdout for the JSON lines and points descriptor 1 at stderr, so whatever
// else writes to stdout (the assisted-GPS code's diagnostic lines) reaches stderr instead.
// Construct it before any thread prints.
class JsonOut {
public:
    JsonOut();
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    // The object as one line; false when stdout no longer takes output (or was closed).
    bool Write(const Json& object);

private:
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
