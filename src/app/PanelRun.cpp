#include "app/PanelRun.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/AppGlobals.h"
#include "app/PanelDemo.h"
#include "app/SettingsFile.h"
#include "app/SimDemo.h"
#include "app/ZELTO_DlgDlg.h"
#include "links/NetPort.h"

int ResolveLanguage(const PanelOptions& options) {
    // A language chosen on the command line is kept for the next start; without one, the
    // kept choice comes before the desktop's locale.
    int english = options.bEnglish ? 1 : 0;
    if (options.nLanguageSource == LANGUAGE_FROM_LOCALE) {
        const PanelSettings kept = LoadPanelSettings();
        if (kept.nLanguage >= 0) english = kept.nLanguage;
    } else {
        SavePanelLanguage(english);
    }
    return english;
}

int RunPanel(const PanelOptions& options) {
    g_bEnglish = ResolveLanguage(options);

    // Lives longer than the simulator: the simulator's threads post through it.
    QObject relay;
    std::unique_ptr<CSimDemo> sim;
    if (options.bSimulate) {
        sim = std::make_unique<CSimDemo>();
        std::string error;
        if (!sim->Start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("simulated switcher: network 127.0.0.1:%d, serial %s, USB virtual HID device\n",
                    sim->TcpPort(), sim->PtyEntry().strLabel.c_str());
        std::fflush(stdout);
    }

    int exitCode = 0;
    {
        CZELTO_DlgDlg dlg;
        if (sim) {
            dlg.AddExtraPort(sim->PtyEntry());
            dlg.SetPreferredPort(sim->PtyEntry().strLabel);
            // The simulator's address and terminal are this run's only: nothing kept is
            // shown, nothing of this run is kept.
            dlg.SetKeepSettings(false);
        }
        dlg.OnInitDialog();

        CPanelDemo demo(dlg, sim.get(), options.strScreenshot, options.strDemoDir);
        if (sim) {
            QPointer<CPanelDemo> target(&demo);
            sim->Switcher().SetRecordListener([&relay, target](const SimFrameRecord&) {
                QMetaObject::invokeMethod(&relay, [target] {
                    if (target) target->Check();
                }, Qt::QueuedConnection);
            });
        }
        QTimer::singleShot(0, &demo, [&demo] { demo.Begin(); });
        dlg.exec();
        // The window has gone; a link it had open may still be closing.
        dlg.WaitUntilShutDown();
        if (sim) sim->Switcher().SetRecordListener({});
        exitCode = demo.ExitCode();
    }
    if (sim) sim->Stop();
    return exitCode;
}
