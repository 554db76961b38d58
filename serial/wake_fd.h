#pragma once
// An eventfd that wakes a thread waiting in poll(): one thread calls Signal, the waiter polls
// Get() for POLLIN and calls Drain once it woke. Signals before the wait are not lost.
#include "serial/unique_fd.h"

namespace wren {

class WakeFd {
public:
    WakeFd();
    // False when the system refused an eventfd (out of descriptors).
    bool Valid() const { return m_fd.Valid(); }
    int Get() const { return m_fd.Get(); }
    void Signal() const;
    void Drain() const;

private:
    UniqueFd m_fd;
};

}  // namespace wren
