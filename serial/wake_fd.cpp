/*
 * Signals add up in an eventfd counter, so several may merge into one wake, and the single read in
 * Drain resets it to zero.
 */
#include "serial/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace wren {

WakeFd::WakeFd() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeFd::Signal() const {
    uint64_t one = 1;
    while (::write(m_fd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeFd::Drain() const {
    uint64_t value;
    while (::read(m_fd.Get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace wren
