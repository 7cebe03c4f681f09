/*
 * Runs the application object from start-up to its exit code.
 */
#include "app/ZELTO_Dlg.h"

int main(int argc, char** argv) {
    CZELTO_DlgApp app(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
