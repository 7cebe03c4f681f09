// Drives the panel by itself for --screenshot and --demo-shots: clicks the real buttons,
// waits for what each click must bring (woken by the window's handled messages and the
// simulator's frames, never by polling), and saves a picture of the window per step.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class CZELTO_DlgDlg;
class CSimDemo;

class CPanelDemo : public QObject {
    Q_OBJECT

public:
    // With an empty `demoDir` only `screenshot` is taken (if given), right after start.
    CPanelDemo(CZELTO_DlgDlg& dlg, CSimDemo* sim, std::string screenshot, std::string demoDir);

    // Starts once the window's event loop runs.
    void Begin();
    // Re-examines the step in progress; safe to call at any time.
    void Check();
    int ExitCode() const { return m_nExitCode; }

private:
    struct Step {
        std::string strName;           // what the operator would see
        std::function<void()> action;  // the clicks
        std::function<bool()> done;    // the window or the device shows the result
        std::string strFile;           // picture saved when done; empty for none
    };
    void BuildSteps();
    void StartStep();
    void Finish(int exitCode);
    bool Save(const std::string& path);
    void Click(int id);
    int Progress() const;
    int ButtonState(int id) const;

    CZELTO_DlgDlg& m_dlg;
    CSimDemo* m_sim;
    std::string m_strScreenshot;
    std::string m_strDemoDir;
    std::vector<Step> m_steps;
    size_t m_nStep = 0;
    bool m_bRunning = false;
    int m_nExitCode = 0;
    bool m_bCloseSettled = false;  // the closing picture's moment has come
    QTimer m_stepTimeout;
};
