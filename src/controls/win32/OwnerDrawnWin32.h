// The window's four owner-drawn controls in their Win32 form, painted with GDI: the bitmap
// button, the gradient progress bar, the captioned group box and the transparent label.
// Each is attached to a control of the dialog template (the window subclasses it); the
// dialog passes WM_DRAWITEM of a bitmap button to its DrawItem. Only the window's thread
// touches them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Messages the controls answer besides the system's, for whoever watches the window
// (its tests): the bitmap button's state, the group box's first frame colour.
constexpr UINT BBM_GETSTATE_MQ = WM_APP + 0x100;
constexpr UINT SXGB_GETCOLOR_MQ = WM_APP + 0x101;

constexpr UINT MQ_HAND_CURSOR = 145;

// A push button painted from bitmap resources: two states of three faces (normal, hover,
// pressed) and a disabled face per state; the hand cursor over it.
class CBitButtonWin32 {
public:
    CBitButtonWin32() = default;
    ~CBitButtonWin32();
    CBitButtonWin32(const CBitButtonWin32&) = delete;
    CBitButtonWin32& operator=(const CBitButtonWin32&) = delete;

    void Attach(HWND hWnd);
    HWND Handle() const { return m_hWnd; }
    // A state 1 id given as 0 takes the state 0 id of the same face.
    void SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT normal2 = 0, UINT hover2 = 0,
                    UINT pressed2 = 0);
    void SetDisabledBitmaps(UINT disabled, UINT disabled2);
    void SetState(int state);
    int GetState() const { return m_nState; }
    // Asked on every cursor request: true shows the busy cursor instead of the hand.
    void SetBusyQuery(std::function<bool()> isBusy) { m_isBusy = std::move(isBusy); }
    void DrawItem(const DRAWITEMSTRUCT& item);

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void PaintImage(HDC hdc, UINT id);

    HWND m_hWnd = nullptr;
    UINT m_nBmp[6] = {};  // state 0 normal, hover, pressed; state 1 normal, hover, pressed
    UINT m_nBmpDisabled = 0;
    UINT m_nBmpDisabled2 = 0;
    int m_nState = 0;
    bool m_bHover = false;
    bool m_bPressed = false;
    HCURSOR m_hHandCursor = nullptr;
    std::function<bool()> m_isBusy;
};

// A progress bar whose filled part is a red-to-blue gradient of bands, painted through a
// memory buffer; out of range it is one plain grey.
class CGradientProgressWin32 {
public:
    void Attach(HWND hWnd);
    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return m_nCurrentPosition; }

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void Paint();

    HWND m_hWnd = nullptr;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nCurrentPosition = 0;
    COLORREF m_clrStart = RGB(255, 0, 0);
    COLORREF m_clrEnd = RGB(0, 0, 255);
    COLORREF m_clrBkGround = RGB(200, 205, 220);
};

// A group box with a two-line etched frame in colours of its own and its caption in a gap of
// the top line, in 10-point Arial.
class CSxGroupBoxWin32 {
public:
    ~CSxGroupBoxWin32();
    void Attach(HWND hWnd);
    // 0 selects the system's shadow (first) or highlight (second) colour.
    void SetColors(COLORREF clr1, COLORREF clr2, bool bRedraw);
    // Caption and window text; with bRedraw the box repaints at once.
    void SetText(const std::wstring& text, bool bRedraw);

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void Paint();

    HWND m_hWnd = nullptr;
    COLORREF m_clrLine1 = 0;
    COLORREF m_clrLine2 = 0;
    COLORREF m_clrSysLine1 = GetSysColor(COLOR_BTNSHADOW);
    COLORREF m_clrSysLine2 = GetSysColor(COLOR_BTNHIGHLIGHT);
    int m_nLineWidth = 1;
    COLORREF m_clrText = 0;
    HFONT m_hFont = nullptr;
    std::wstring m_strTitle;
    int m_nAlign = 0x100;  // 0x100 left, 0x200 right, 0x300 centre
    int m_nMarginX = 8;
    int m_nMarginY = 0;
    RECT m_rcBox{};
};

// A label that paints its text only: the parent's background shows through, and a change
// of text has the parent repaint the label's area first.
class CTransparentStaticWin32 {
public:
    ~CTransparentStaticWin32();
    void Attach(HWND hWnd);
    // Arial with a character cell of `height` pixels.
    void SetFontHeight(int height);

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void Paint();
    void InvalidateInParent();

    HWND m_hWnd = nullptr;
    COLORREF m_clrText = 0;
    HFONT m_hFont = nullptr;
};
