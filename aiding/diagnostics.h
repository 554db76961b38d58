#pragma once
// The diagnostic line the aiding code writes on standard output, "PC time ...". When one process
// services several receivers at once, each such line starts with its receiver's port ("COM5: PC
// time ..."), so that the lines of the receivers can be told apart; a run over one receiver keeps
// the line exactly as it is.
//
// Threads: set before the receivers' tasks start; read from any thread.
namespace wren {

void TagDiagnosticsWithPort(bool tag);
bool DiagnosticsTaggedWithPort();

}  // namespace wren
