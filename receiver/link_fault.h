#pragma once
// How an exchange with the receiver over its port failed. The firmware update and the ephemeris
// upload both wait for the receiver's texts ("OK", "END"); the link tells why such a wait ended
// without one, and each operation files it under its own stage.
namespace wren {

enum class LinkFault {
    None,
    NotOpen,     // the port was not open (it could not be opened again at the new rate)
    Gone,        // the device went away (unplugged, switched off) or stopped taking data
    NoReply,     // the wait for the reply ran out
    ErrorReply,  // something else came first: "ErrorN"
};

}  // namespace wren
