// Registration of the command families with the interpreter. Each family
// registers its commands at its row of the dispatch table (Interpreter.h);
// RegisterCommandFamilies is the one list of them.
#pragma once

namespace Remote {

class RemoteMode;

// Test information: TITL, TIOP, TICM, TISN, TIWS (row 11).
void RegisterTestInfoCommands(RemoteMode& remote);
// Link options: TRM, EURO, DELIM, DIAG (row 18).
void RegisterLinkOptionCommands(RemoteMode& remote);

// Every family built so far.
void RegisterCommandFamilies(RemoteMode& remote);

}  // namespace Remote
