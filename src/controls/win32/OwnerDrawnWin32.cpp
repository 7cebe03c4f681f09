// The owner-drawn controls painted with GDI (OwnerDrawnWin32.h).
#include "controls/win32/OwnerDrawnWin32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Out of range, the whole bar is this grey.
constexpr COLORREF GRADIENT_OUT_OF_RANGE = RGB(203, 205, 203);
constexpr int CAPTION_POINT_TENTHS = 100;  // the group box's caption: 10-point Arial
constexpr DWORD HOVER_TIME_MS = 1;
// Windows tells subclasses apart by the pair of procedure and id, so the four controls can share
// this id because each has its own Proc. Removal has to pass the same pair.
constexpr UINT_PTR SUBCLASS_ID = 0x5830;

// A null name gives the module of the running executable, so the bitmaps and the hand cursor are
// looked up in its resources and not in those of a DLL.
HINSTANCE Module() {
    return GetModuleHandleW(nullptr);
}

// The buffer has one extra character for the terminator. GetWindowTextW returns the number of
// characters copied without it, and the second resize trims to that count; a window with no text
// gives an empty string.
std::wstring WindowText(HWND hWnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// FillRect leaves out the right and bottom edges, so neighbouring bands can share a coordinate
// without overlapping, and a rectangle of no width paints nothing.
void FillSolid(HDC hdc, const RECT& rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &rc, brush);
    DeleteObject(brush);
}

}  // namespace

// --- Bitmap button ---------------------------------------------------------------------------

CBitButtonWin32::~CBitButtonWin32() {
    // The subclass holds a bare pointer to this object, so it has to be gone before the object is;
    // a later message would otherwise reach freed memory.
    if (m_hWnd) RemoveWindowSubclass(m_hWnd, Proc, SUBCLASS_ID);
    // The handle is the private copy made in Attach, so it is owned here; a cursor straight from
    // LoadCursorW is shared and must not be destroyed.
    if (m_hHandCursor) DestroyCursor(m_hHandCursor);
}

void CBitButtonWin32::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    // An ordinary push button becomes owner-drawn: the dialog asks it to paint itself.
    const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE);
    // The low four bits are the button type, a number and not a set of flags, so they are cleared
    // before the new type goes in: type 1 becomes 0xB. The higher bits, alignment among them,
    // stay.
    SetWindowLongPtrW(hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(0xF)) | BS_OWNERDRAW);
    if (HCURSOR hand = LoadCursorW(Module(), MAKEINTRESOURCEW(MQ_HAND_CURSOR)))
        m_hHandCursor = CopyCursor(hand);
    // The object's address comes back to Proc as its data argument, so the object must not move
    // while attached. This step is last, so that Proc finds the window and the cursor already set.
    SetWindowSubclass(hWnd, Proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

// Slots 0 to 2 serve state 0 and slots 3 to 5 any other state. A zero id in the second set falls
// back to the same face of the first, so a button with one look needs three ids. Nothing is
// invalidated here; the pictures show at the next paint.
void CBitButtonWin32::SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT normal2, UINT hover2,
                                 UINT pressed2) {
    m_nBmp[0] = normal;
    m_nBmp[1] = hover;
    m_nBmp[2] = pressed;
    m_nBmp[3] = normal2 ? normal2 : normal;
    m_nBmp[4] = hover2 ? hover2 : hover;
    m_nBmp[5] = pressed2 ? pressed2 : pressed;
}

// There is no fallback between the two ids: a zero makes DrawItem fill the disabled button with
// the plain face colour.
void CBitButtonWin32::SetDisabledBitmaps(UINT disabled, UINT disabled2) {
    m_nBmpDisabled = disabled;
    m_nBmpDisabled2 = disabled2;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CBitButtonWin32::SetState(int state) {
    m_nState = state;
    // The check matters before Attach, because InvalidateRect with a null window repaints every
    // window on the screen.
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Disabled outranks the mouse, and the pressed face shows only while the mouse is over the button.
// With state 1, hover and press, the index is 3 + 2 = 5; with the mouse away it is 3, pressed or
// not.
void CBitButtonWin32::DrawItem(const DRAWITEMSTRUCT& item) {
    HDC hdc = item.hDC;
    SetBkMode(hdc, TRANSPARENT);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    const int base = m_nState ? 3 : 0;
    UINT image;
    if (item.itemState & ODS_DISABLED)
        image = m_nState ? m_nBmpDisabled2 : m_nBmpDisabled;
    else if (!m_bHover)
        image = m_nBmp[base];
    else
        image = m_nBmp[base + (m_bPressed ? 2 : 1)];
    if (image)
        PaintImage(hdc, image);
    else
        FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    // A keyboard focus shows as a dotted frame inside the picture.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = rc;
        InflateRect(&focus, -3, -3);
        // DrawFocusRect inverts pixels, so a second call on the same spot would wipe the frame
        // out; it relies on the face having just been painted afresh.
        DrawFocusRect(hdc, &focus);
    }
}

// The bitmap is loaded for this one paint and deleted at the end. An id without a bitmap returns
// early and leaves the button's area as it was.
void CBitButtonWin32::PaintImage(HDC hdc, UINT id) {
    HBITMAP bitmap = LoadBitmapW(Module(), MAKEINTRESOURCEW(id));
    if (!bitmap) return;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    // The button takes the pixel size of its picture, keeping its top-left corner.
    RECT window;
    GetWindowRect(m_hWnd, &window);
    // Resizing only on a difference keeps a paint from causing another one each time. SWP_NOMOVE
    // makes the two zero coordinates meaningless.
    if (window.right - window.left != info.bmWidth || window.bottom - window.top != info.bmHeight)
        SetWindowPos(m_hWnd, nullptr, 0, 0, info.bmWidth, info.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HDC memory = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetStretchBltMode(hdc, COLORONCOLOR);
    BitBlt(hdc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one goes back in
    // first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

// Cases that break go on to the button's own handling, which still produces the clicks; cases that
// return end the message here.
LRESULT CALLBACK CBitButtonWin32::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data) {
    auto* self = reinterpret_cast<CBitButtonWin32*>(data);
    switch (msg) {
        case WM_MOUSEMOVE: {
            // Only the first move after entering repaints; later moves would redraw the same face.
            if (!self->m_bHover) {
                self->m_bHover = true;
                InvalidateRect(hWnd, nullptr, FALSE);
            }
            // A tracking request is used up when the mouse leaves, so each move renews it. Without
            // it no WM_MOUSELEAVE would come and the hover face would stay.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_HOVER, hWnd, HOVER_TIME_MS};
            TrackMouseEvent(&track);
            break;
        }
        case WM_MOUSEHOVER:
            return 0;
        case WM_MOUSELEAVE:
            // The pressed flag is left alone, but DrawItem ignores it without hover, so the normal
            // face shows.
            self->m_bHover = false;
            InvalidateRect(hWnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click instead of a button-down, and
        // has to show the pressed face too.
        case WM_LBUTTONDBLCLK:
            self->m_bPressed = true;
            InvalidateRect(hWnd, nullptr, TRUE);
            break;
        case WM_LBUTTONUP:
            // Cleared before the message is passed on, so that any painting the button's own
            // handler brings about already finds it released.
            self->m_bPressed = false;
            break;
        case WM_SETCURSOR:
            // The busy callback is optional, hence the test before the call. It is asked on each
            // cursor message, and returning TRUE keeps later handlers from replacing the cursor.
            if (self->m_isBusy && self->m_isBusy())
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            else
                SetCursor(self->m_hHandCursor ? self->m_hHandCursor
                                              : LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        case BM_SETSTYLE:
            // The dialog manager makes a focused push button the default one through its style;
            // the button stays owner-drawn.
            wParam = (wParam & ~static_cast<WPARAM>(0xF)) | BS_OWNERDRAW;
            break;
        case BBM_GETSTATE_MQ:
            return self->m_nState;
        default:
            break;
    }
    return DefSubclassProc(hWnd, msg, wParam, lParam);
}

// --- Gradient progress bar ---------------------------------------------------------------------

void CGradientProgressWin32::Attach(HWND hWnd) {
    // SetRange and SetPos use this handle unchecked, so Attach comes before them.
    m_hWnd = hWnd;
    SetWindowSubclass(hWnd, Proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

void CGradientProgressWin32::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
    // A new range puts the position at its lower end, which Paint treats as out of range: the bar
    // is plain grey until SetPos gives a higher value.
    m_nCurrentPosition = lower;
    // The message carries each limit in 16 bits; Paint works from the members, which hold the full
    // values.
    SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CGradientProgressWin32::SetPos(int pos) {
    m_nCurrentPosition = pos;
    SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CGradientProgressWin32::Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The lower limit itself counts as outside: in a range of 0 to 100, positions 0 and 101 give
    // grey and 1 to 100 the gradient. Past this test the upper limit is above the lower one, so
    // the division below never meets a zero.
    if (m_nCurrentPosition <= m_nLower || m_nCurrentPosition > m_nUpper) {
        FillSolid(hdc, client, GRADIENT_OUT_OF_RANGE);
        EndPaint(m_hWnd, &ps);
        return;
    }
    const bool bVertical = (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & PBS_VERTICAL) != 0;
    const int extent = bVertical ? client.bottom : client.right;
    // The length of the filled part: position 50 of 0 to 100 on a 200-pixel bar gives 100. The
    // cast to double comes before the division, which would otherwise drop the fraction.
    const int maxExtent = static_cast<int>(static_cast<float>(
        static_cast<double>(m_nCurrentPosition - m_nLower) / (m_nUpper - m_nLower) * extent));

    // Through a memory buffer, so that no half-painted bar reaches the screen.
    HDC memory = CreateCompatibleDC(hdc);
    // Made from the screen context, because a fresh memory context holds a one-pixel monochrome
    // bitmap and would give a monochrome buffer.
    HBITMAP buffer = CreateCompatibleBitmap(hdc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, buffer);
    int dR = GetRValue(m_clrEnd) - GetRValue(m_clrStart);
    int dG = GetGValue(m_clrEnd) - GetGValue(m_clrStart);
    int dB = GetBValue(m_clrEnd) - GetBValue(m_clrStart);
    const bool bSame = dR == 0 && dG == 0 && dB == 0;
    if (bSame) {
        dR = GetRValue(m_clrStart);
        dG = GetGValue(m_clrStart);
        dB = GetBValue(m_clrStart);
    }
    const int nSteps =
        (bSame && m_clrStart == 0) ? 255 : std::max({std::abs(dR), std::abs(dG), std::abs(dB), 1});
    // Between two different colours there is one band per unit of the largest channel change. Red
    // (255, 0, 0) to blue (0, 0, 255) takes 255 bands; on a 510-pixel bar each is 2 pixels wide,
    // red falling and blue rising by 1 a band.
    const float fStep = static_cast<float>(extent) / static_cast<float>(nSteps);
    const float rStep = static_cast<float>(dR) / static_cast<float>(nSteps);
    const float gStep = static_cast<float>(dG) / static_cast<float>(nSteps);
    const float bStep = static_cast<float>(dB) / static_cast<float>(nSteps);
    for (int i = 0; i < nSteps; ++i) {
        // Both edges are cut to whole pixels from the band's index, so rounding does not add up.
        // On a 100-pixel bar with 255 bands the first two are empty and the third covers pixel 0.
        const int nNear = static_cast<int>(i * static_cast<double>(fStep));
        const int nFar = static_cast<int>((i + 1) * static_cast<double>(fStep));
        const RECT band = bVertical ? RECT{0, nNear, client.right + 1, nFar}
                                    : RECT{nNear, 0, nFar, client.bottom + 1};
        const int r =
            static_cast<int>(GetRValue(m_clrStart) + i * static_cast<double>(rStep)) & 0xFF;
        const int g =
            static_cast<int>(GetGValue(m_clrStart) + i * static_cast<double>(gStep)) & 0xFF;
        const int b =
            static_cast<int>(GetBValue(m_clrStart) + i * static_cast<double>(bStep)) & 0xFF;
        FillSolid(memory, band, RGB(r, g, b));
        // The band that passes the filled length is still painted whole, and the background starts
        // at its far edge: with 2-pixel bands and a length of 101 that is 102. At the upper limit
        // no band passes, so no background is drawn.
        if (nFar > maxExtent) {
            const RECT rest = bVertical ? RECT{0, nFar, client.right, client.bottom}
                                        : RECT{nFar, 0, client.right, client.bottom};
            FillSolid(memory, rest, m_clrBkGround);
            break;
        }
    }
    BitBlt(hdc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(buffer);
    DeleteDC(memory);
    EndPaint(m_hWnd, &ps);
}

LRESULT CALLBACK CGradientProgressWin32::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CGradientProgressWin32*>(data);
    switch (msg) {
        case WM_PAINT:
            // Paint's BeginPaint marks the area as drawn; without that WM_PAINT would keep coming.
            self->Paint();
            return 0;
        case WM_ERASEBKGND:
            // Claiming the erase is done avoids a flash of background, since Paint covers the
            // whole client area.
            return TRUE;
        default:
            return DefSubclassProc(hWnd, msg, wParam, lParam);
    }
}

// --- Captioned group box -------------------------------------------------------------------------

CSxGroupBoxWin32::~CSxGroupBoxWin32() {
    if (m_hWnd) RemoveWindowSubclass(m_hWnd, Proc, SUBCLASS_ID);
    if (m_hFont) DeleteObject(m_hFont);
}

void CSxGroupBoxWin32::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    m_strTitle = WindowText(hWnd);
    const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE);
    // The two bits are compared together, because 0x300 contains 0x200. A style with neither bit
    // counts as left, 0x100.
    m_nAlign = (style & 0x300) == 0x200 ? 0x200 : (style & 0x300) == 0x300 ? 0x300 : 0x100;
    GetClientRect(hWnd, &m_rcBox);
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height without internal leading. There are 720
    // tenths of a point in an inch, so at 96 dots per inch 100 * 96 / 720 = 13.3 becomes -13.
    const int height = -MulDiv(CAPTION_POINT_TENTHS, GetDeviceCaps(screen, LOGPIXELSY), 720);
    ReleaseDC(nullptr, screen);
    m_hFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0,
                          L"Arial");
    SetWindowSubclass(hWnd, Proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

void CSxGroupBoxWin32::SetColors(COLORREF clr1, COLORREF clr2, bool bRedraw) {
    // Zero means the system colour, so pure black, whose value is 0, cannot be chosen for a line.
    m_clrLine1 = clr1 ? clr1 : m_clrSysLine1;
    m_clrLine2 = clr2 ? clr2 : m_clrSysLine2;
    if (!bRedraw || !m_hWnd) return;
    InvalidateRect(m_hWnd, nullptr, FALSE);
    // The box paints no background and its caption is antialiased: drawn again over the
    // old one it darkens at every colour change. The parent is invalidated with erasing,
    // as the box's reflected colour request does, so the caption is drawn on a clean ground.
    if (HWND parent = GetParent(m_hWnd)) InvalidateRect(parent, nullptr, TRUE);
}

void CSxGroupBoxWin32::SetText(const std::wstring& text, bool bRedraw) {
    // Paint draws from this copy, not from the window text, so both are set together. With
    // bRedraw, UpdateWindow paints at once instead of waiting for the message queue.
    m_strTitle = text;
    SetWindowTextW(m_hWnd, text.c_str());
    if (bRedraw) {
        InvalidateRect(m_hWnd, nullptr, TRUE);
        UpdateWindow(m_hWnd);
    }
}

void CSxGroupBoxWin32::Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    const int saved = SaveDC(hdc);
    const std::wstring& text = m_strTitle;
    SIZE initial{};
    // Measured before the caption font is selected, on purpose of the result: the top line is
    // placed by the context's initial font. With a height of 16 and a top of 0, y is 16 / 2 - 1 =
    // 7.
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &initial);
    HGDIOBJ oldFont = SelectObject(hdc, m_hFont);
    SIZE caption{};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &caption);
    const int w1 = caption.cx;
    const int y = m_rcBox.top + initial.cy / 2 - 1;
    const int L = m_rcBox.left, R = m_rcBox.right, B = m_rcBox.bottom, w = m_nLineWidth;
    int x1, x2;
    // x1 and x2 bound the gap in the top line. For a box from 0 to 200, a 50-pixel caption and a
    // margin of 8, right gives 142 to 192, centre 75 to 125 and left 8 to 58.
    if (m_nAlign == 0x200) {
        x2 = R - m_nMarginX;
        x1 = x2 - w1;
    } else if (m_nAlign == 0x300) {
        x1 = (R - L - w1) / 2;
        x2 = x1 + w1;
    } else {
        x1 = L + m_nMarginX;
        x2 = x1 + w1;
    }
    const bool bEnabled = IsWindowEnabled(m_hWnd) != FALSE;
    LOGBRUSH brush1{BS_SOLID, bEnabled ? m_clrLine1 : m_clrSysLine1, 0};
    LOGBRUSH brush2{BS_SOLID, bEnabled ? m_clrLine2 : m_clrSysLine2, 0};
    HPEN pen1 =
        ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE, static_cast<DWORD>(w), &brush1, 0, nullptr);
    HPEN pen2 =
        ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE, static_cast<DWORD>(w), &brush2, 0, nullptr);
    HGDIOBJ oldPen = SelectObject(hdc, pen1);
    // The first colour goes in one stroke from the gap's left end round the box to its right end,
    // leaving the caption's place open.
    MoveToEx(hdc, x1, y, nullptr);
    LineTo(hdc, L, y);
    LineTo(hdc, L, B - w);
    LineTo(hdc, R - w, B - w);
    LineTo(hdc, R - w, y);
    LineTo(hdc, x2, y);
    SelectObject(hdc, pen2);
    // The second colour lies w pixels inside the first at the top and left, but w pixels outside
    // it at the bottom and right (B against B - w), so the pair reads as a groove.
    MoveToEx(hdc, x1, y + w, nullptr);
    LineTo(hdc, L + w, y + w);
    LineTo(hdc, L + w, B - 2 * w);
    MoveToEx(hdc, L + w, B, nullptr);
    LineTo(hdc, R, B);
    LineTo(hdc, R, y + w);
    MoveToEx(hdc, R - 2 * w, y + w, nullptr);
    LineTo(hdc, x2, y + w);
    const COLORREF oldText = SetTextColor(hdc, m_clrText);
    SetBkMode(hdc, TRANSPARENT);
    // A disabled box draws no caption, though the gap for it stays.
    if (!text.empty() && bEnabled) {
        RECT rc{x1, y - m_nMarginY, x2, y};
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc,
                  DT_NOCLIP | DT_SINGLELINE | DT_VCENTER);
    }
    SetTextColor(hdc, oldText);
    // Pens cannot be deleted while selected, so the old one returns before the two are destroyed.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldFont);
    DeleteObject(pen1);
    DeleteObject(pen2);
    RestoreDC(hdc, saved);
    EndPaint(m_hWnd, &ps);
}

LRESULT CALLBACK CSxGroupBoxWin32::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* self = reinterpret_cast<CSxGroupBoxWin32*>(data);
    switch (msg) {
        case WM_PAINT:
            self->Paint();
            return 0;
        case WM_ERASEBKGND:
            return TRUE;  // a group box paints no background: the dialog's shows through
        case SXGB_GETCOLOR_MQ:
            return static_cast<LRESULT>(self->m_clrLine1);
        default:
            return DefSubclassProc(hWnd, msg, wParam, lParam);
    }
}

// --- Transparent label ------------------------------------------------------------------------

CTransparentStaticWin32::~CTransparentStaticWin32() {
    if (m_hWnd) RemoveWindowSubclass(m_hWnd, Proc, SUBCLASS_ID);
    if (m_hFont) DeleteObject(m_hFont);
}

void CTransparentStaticWin32::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    SetWindowSubclass(hWnd, Proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

void CTransparentStaticWin32::SetFontHeight(int height) {
    if (m_hFont) DeleteObject(m_hFont);
    // A positive height is that of the whole character cell, unlike the negative one of the group
    // box. The window does not take ownership of the font, so the destructor deletes it.
    m_hFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0,
                          FF_SWISS, L"Arial");
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    InvalidateInParent();
}

// The label never erases its own ground, so old text goes away only when the parent repaints
// beneath it. The two points mapped from screen to parent coordinates are the rectangle's corners.
void CTransparentStaticWin32::InvalidateInParent() {
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    HWND parent = GetParent(m_hWnd);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    InvalidateRect(parent, &rc, TRUE);
}

void CTransparentStaticWin32::Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    const std::wstring text = WindowText(m_hWnd);
    HGDIOBJ oldFont =
        SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    UINT format = 0;
    if (style & SS_RIGHT) format |= DT_RIGHT;
    if (style & SS_CENTER) format |= DT_CENTER;
    if (style & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // Either ellipsis bit also brings the word ellipsis: SS_ENDELLIPSIS alone gives
    // DT_WORD_ELLIPSIS and DT_END_ELLIPSIS.
    if (style & 0xC000) format |= DT_WORD_ELLIPSIS;
    if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
    if (style & SS_PATHELLIPSIS) format |= DT_PATH_ELLIPSIS;
    // Text wraps only when no bit of the mask is set. The mask includes SS_CENTERIMAGE, which
    // keeps wrapping from being combined with DT_SINGLELINE; a style with none of these bits gives
    // wrapped, left-aligned text.
    if (!(style & 0xC20C)) format |= DT_WORDBREAK;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, m_clrText);
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc, format);
    SelectObject(hdc, oldFont);
    EndPaint(m_hWnd, &ps);
}

LRESULT CALLBACK CTransparentStaticWin32::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                               UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CTransparentStaticWin32*>(data);
    switch (msg) {
        case WM_PAINT:
            self->Paint();
            return 0;
        case WM_ERASEBKGND:
            return TRUE;
        case WM_SETTEXT: {
            // The default handler stores the new text first, so the repaint asked for afterwards
            // reads it; its result is kept for the caller.
            const LRESULT result = DefSubclassProc(hWnd, msg, wParam, lParam);
            self->InvalidateInParent();
            return result;
        }
        default:
            return DefSubclassProc(hWnd, msg, wParam, lParam);
    }
}
