// Where the workers' reports go. PostMessage never blocks and is safe from any thread;
// the receiver acts on the message later on its own thread. The panel's main window
// implements it with Qt's event posting; tools and tests use CMessageQueue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A message box's type, numbered as the platform numbers it: the OK button (the only one
// the program's boxes have) and at most one icon.
constexpr unsigned int MB_OK = 0x00;
constexpr unsigned int MB_ICONERROR = 0x10;
constexpr unsigned int MB_ICONWARNING = 0x30;
constexpr unsigned int MB_ICONINFORMATION = 0x40;
constexpr unsigned int MB_ICONMASK = 0xF0;

struct PostedMessage {
    unsigned int nMessage = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    virtual void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam) = 0;
    // Hands a message box (OK button) to the window without waiting for it: a worker
    // never waits on the window. Without a window the text goes to stderr.
    virtual void PostMessageBox(const std::string& caption, const std::string& text);
    // The same box with its type (MB_OK with an MB_ICON... value). A target that shows no
    // icons takes it as the plain box. An empty caption asks for the program's own caption.
    virtual void PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType);
};

// The target of every posted message; null until a window or a tool sets it.
extern CMessageTarget* g_pMainDlg;

// Posts to g_pMainDlg when one is set; otherwise the message is dropped.
void PostToMainDlg(unsigned int message, intptr_t wParam, intptr_t lParam);
void PostBoxToMainDlg(const std::string& caption, const std::string& text);
void PostBoxToMainDlg(const std::string& caption, const std::string& text, unsigned int nType);

struct PostedBox {
    std::string strCaption;
    std::string strText;
    unsigned int nType = MB_OK;
};

// A thread-safe queue of posted messages, for tools and tests.
class CMessageQueue : public CMessageTarget {
public:
    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam) override;

    // The oldest message, waiting up to timeoutMs for one; nothing when none came.
    std::optional<PostedMessage> Take(int timeoutMs);
    // Waits for the first message with this number, dropping the others before it.
    std::optional<PostedMessage> WaitFor(unsigned int message, int timeoutMs);
    int Count(unsigned int message) const;
    void Clear();

    // Boxes are recorded, not shown.
    void PostMessageBox(const std::string& caption, const std::string& text) override;
    void PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType) override;
    std::vector<PostedBox> Boxes() const;

private:
    mutable std::mutex m_mutex;  // guards m_messages
    std::condition_variable m_cv;
    std::deque<PostedMessage> m_messages;
    std::vector<PostedBox> m_boxes;  // also guarded by m_mutex
};
