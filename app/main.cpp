#include "app/kestrine_app.h"
#include "app/quit_on_signal.h"

int main(int argc, char** argv)
{
    CKestrineApp app(argc, argv);
    kestrine::QuitOnTerminationSignals(app);
    if (!app.InitInstance())
        return 1;
    // A signal during start-up (say, while the missing-device box was open).
    if (kestrine::TerminationRequested())
        return 0;
    return app.exec();
}
