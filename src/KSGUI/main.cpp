// Kestrova-USB: the program. The wx application only hosts it: it brings
// the window system up, has program/ wire the modules, and runs the
// program's own road (start-up, power-up, the control loop on the active
// event loop, power-down), Brixel::Main.
#include <wx/app.h>
#include <wx/evtloop.h>

#include "program/BrixelMain.h"
#include "program/forms/ProgramWiring.h"

namespace {

class KestrovaApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName("Kestrova-USB");
        // The main window closes through power-down, not by wx's rule.
        SetExitOnFrameDelete(false);
        ProgramWiring::Wire();
        return true;
    }

    int OnRun() override {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        exitCode_ = Brixel::Main();
        return exitCode_;
    }

    int OnExit() override {
        ProgramWiring::Unwire();
        return exitCode_;
    }

private:
    int exitCode_ = 0;
};

}  // namespace

wxIMPLEMENT_APP(KestrovaApp);
