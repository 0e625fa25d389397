// Registration of the command families with the interpreter. Each family
// registers its commands at its row of the dispatch table (Interpreter.h);
// RegisterCommandFamilies is the one list of them.
#pragma once

namespace Remote {

class RemoteMode;

// Calculation streams: CALC_ST?, CALC_GROUP_ST?, CALC_GET_ALL?,
// CALC_GET_STATS? (row 5).
void RegisterCalcStreams(RemoteMode& remote);
// Capture and camera settings, with image averaging and the sample buffer
// among them (rows 7 and 9), and the units and fault actions (row 10).
void RegisterCaptureCommands(RemoteMode& remote);
// Test information: TITL, TIOP, TICM, TISN, TIWS (row 11).
void RegisterTestInfoCommands(RemoteMode& remote);
// Analysis objects: ACCP, ACCA, ACIP, ACRP, ACFP, ACAS, ACAZ, ACRL, ACIO,
// ACIA, ACIL (row 12).
void RegisterAnalysisObjectCommands(RemoteMode& remote);
// Calculation results: AR, PF and SR (row 13).
void RegisterResultCommands(RemoteMode& remote);
// Sample and capture mode: SAMPLE, CMODE (row 16).
void RegisterCaptureModeCommands(RemoteMode& remote);
// Link options: TRM, EURO, DELIM, DIAG (row 18).
void RegisterLinkOptionCommands(RemoteMode& remote);
// The sample buffer and the window picture: CLIB, FLSS (row 18, after the
// link options).
void RegisterBufferAndPictureCommands(RemoteMode& remote);

// Beam data: BDCL?, BDRPH/V?, BDGFH/V?, BDIPH/V? (row 14) and BDIR n?
// (row 15).
void RegisterBeamDataCommands(RemoteMode& remote);
// The image list and SAVE_IMAGES (row 6).
void RegisterImageListCommands(RemoteMode& remote);
// Files: FLCL, FLCS, FLST, FLEI, FLII, FLER, FLSI (row 17).
void RegisterFileCommands(RemoteMode& remote);

// Every family built so far.
void RegisterCommandFamilies(RemoteMode& remote);

}  // namespace Remote
