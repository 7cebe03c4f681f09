// The Win32 owner-drawn controls on a real window (under Wine on a virtual display in make
// test): what they paint, read back pixel by pixel from the screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
// clang-format off
#include <commctrl.h>
// clang-format on

#include "controls/win32/OwnerDrawnWin32.h"

namespace {

constexpr COLORREF PARENT_BACKGROUND = RGB(0, 128, 0);
constexpr COLORREF OUT_OF_RANGE_GREY = RGB(203, 205, 203);
constexpr COLORREF BAR_BACKGROUND = RGB(200, 205, 220);

CBitButtonWin32* g_pButton = nullptr;

LRESULT CALLBACK HostProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(hWnd, &rc);
            HBRUSH brush = CreateSolidBrush(PARENT_BACKGROUND);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_DRAWITEM:
            if (g_pButton) g_pButton->DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        default:
            return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

// A top-level window at the screen's corner, above everything, with one control in it.
class OwnerDrawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OwnerDrawnTestHost";
        RegisterClassW(&wc);
        m_hHost =
            CreateWindowExW(WS_EX_TOPMOST, L"OwnerDrawnTestHost", L"host", WS_POPUP | WS_VISIBLE, 0,
                            0, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(m_hHost, nullptr);
    }
    void TearDown() override {
        g_pButton = nullptr;
        DestroyWindow(m_hHost);
    }
    HWND Child(const wchar_t* cls, DWORD style, int x, int y, int w, int h,
               const wchar_t* text = L"") {
        return CreateWindowW(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_hHost, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }
    // Paints everything now and reads one pixel of `hWnd` (client coordinates).
    COLORREF Pixel(HWND hWnd, int x, int y) {
        RedrawWindow(m_hHost, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        GdiFlush();
        HDC dc = GetDC(hWnd);
        const COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(hWnd, dc);
        return colour;
    }
    HWND m_hHost = nullptr;
};

TEST_F(OwnerDrawnTest, ProgressBarIsGreyOutOfRangeAndAGradientWithinIt) {
    HWND hBar = Child(PROGRESS_CLASSW, 0, 10, 10, 200, 20);
    CGradientProgressWin32 bar;
    bar.Attach(hBar);

    bar.SetRange(0, 2);  // position 0: at the lower bound
    EXPECT_EQ(Pixel(hBar, 0, 5), OUT_OF_RANGE_GREY);
    EXPECT_EQ(Pixel(hBar, 199, 5), OUT_OF_RANGE_GREY);
    bar.SetPos(3);  // above the upper bound
    EXPECT_EQ(Pixel(hBar, 100, 5), OUT_OF_RANGE_GREY);

    // Full: red at the start, blue towards the end, no background. On a bar narrower than the
    // 255 bands some bands have no width, so the first column is nearly, not exactly, red.
    bar.SetPos(2);
    const COLORREF start = Pixel(hBar, 0, 5);
    EXPECT_GT(GetRValue(start), 250);
    EXPECT_LT(GetBValue(start), 5);
    EXPECT_EQ(GetGValue(start), 0);
    const COLORREF end = Pixel(hBar, 198, 5);
    EXPECT_LT(GetRValue(end), 5);
    EXPECT_GT(GetBValue(end), 250);

    bar.SetRange(0, 100);
    bar.SetPos(50);  // half: the bands stop past 100 pixels, the rest is the background
    EXPECT_GT(GetRValue(Pixel(hBar, 0, 5)), 250);
    EXPECT_NE(Pixel(hBar, 99, 5), BAR_BACKGROUND);
    EXPECT_EQ(Pixel(hBar, 150, 5), BAR_BACKGROUND);
    EXPECT_EQ(Pixel(hBar, 199, 5), BAR_BACKGROUND);
}

TEST_F(OwnerDrawnTest, GroupBoxFrameTakesItsColoursAndTheSystemsForZero) {
    HWND hBox = Child(L"BUTTON", BS_GROUPBOX | BS_CENTER, 10, 10, 200, 100, L"");
    CSxGroupBoxWin32 box;
    box.Attach(hBox);
    // The left line of the frame, halfway down.
    EXPECT_EQ(Pixel(hBox, 0, 50), RGB(0, 0, 0)) << "black before any colours are set";
    box.SetColors(RGB(255, 0, 1), RGB(255, 0, 1), true);
    EXPECT_EQ(Pixel(hBox, 0, 50), RGB(255, 0, 1));
    box.SetColors(0, 0, true);
    EXPECT_EQ(Pixel(hBox, 0, 50), GetSysColor(COLOR_BTNSHADOW));
    // Inside the frame the parent's background shows.
    EXPECT_EQ(Pixel(hBox, 100, 50), PARENT_BACKGROUND);
}

// How far the pixels of a rectangle of `hWnd` stand off the parent's background, summed:
// the ink of what is painted there. Read after the pending paints, as they come, and
// without a repaint of its own.
long InkOf(HWND hWnd, const RECT& rc) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    GdiFlush();
    HDC dc = GetDC(hWnd);
    long ink = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            ink += std::abs(GetRValue(c) - GetRValue(PARENT_BACKGROUND)) +
                   std::abs(GetGValue(c) - GetGValue(PARENT_BACKGROUND)) +
                   std::abs(GetBValue(c) - GetBValue(PARENT_BACKGROUND));
        }
    ReleaseDC(hWnd, dc);
    return ink;
}

// A link's connect and disconnect recolour its group's frame; the caption, painted without a
// background of its own, must come out as it was, not drawn over itself.
TEST_F(OwnerDrawnTest, GroupBoxCaptionKeepsItsInkThroughColourChanges) {
    HWND hBox = Child(L"BUTTON", BS_GROUPBOX | BS_LEFT, 10, 10, 240, 100, L"Network link");
    CSxGroupBoxWin32 box;
    box.Attach(hBox);
    box.SetColors(RGB(0, 0, 1), RGB(0, 0, 1), false);  // a disconnected link's colours
    Pixel(hBox, 0, 50);  // the first paint, on an erased ground
    const RECT caption{4, 0, 200, 14};
    const long before = InkOf(hBox, caption);
    ASSERT_GT(before, 0) << "no caption painted";
    for (int i = 0; i < 3; ++i) {
        box.SetColors(RGB(255, 0, 1), RGB(255, 0, 1), true);
        InkOf(hBox, caption);
        box.SetColors(RGB(0, 0, 1), RGB(0, 0, 1), true);
    }
    EXPECT_EQ(InkOf(hBox, caption), before) << "the caption darkened";
}

TEST_F(OwnerDrawnTest, TransparentLabelShowsTheParentAroundItsText) {
    HWND hLabel = Child(L"STATIC", SS_LEFT, 10, 10, 200, 30, L"IP");
    CTransparentStaticWin32 label;
    label.Attach(hLabel);
    label.SetFontHeight(15);
    EXPECT_EQ(Pixel(hLabel, 150, 15), PARENT_BACKGROUND);
    SetWindowTextW(hLabel, L"");  // the old text leaves no trace
    EXPECT_EQ(Pixel(hLabel, 2, 7), PARENT_BACKGROUND);
}

// A pixel where two of the program's bitmaps differ, and each one's colour there.
struct Difference {
    POINT pt{-1, -1};
    COLORREF first = 0, second = 0;
};

Difference FindDifference(UINT first, UINT second) {
    Difference d;
    HINSTANCE module = GetModuleHandleW(nullptr);
    HBITMAP a = LoadBitmapW(module, MAKEINTRESOURCEW(first));
    HBITMAP b = LoadBitmapW(module, MAKEINTRESOURCEW(second));
    if (!a || !b) return d;
    BITMAP info{};
    GetObjectW(a, sizeof info, &info);
    HDC screen = GetDC(nullptr);
    HDC da = CreateCompatibleDC(screen), db = CreateCompatibleDC(screen);
    HGDIOBJ oa = SelectObject(da, a), ob = SelectObject(db, b);
    for (int y = 0; y < info.bmHeight && d.pt.x < 0; y += 3)
        for (int x = 0; x < info.bmWidth; x += 3)
            if (GetPixel(da, x, y) != GetPixel(db, x, y)) {
                d = {{x, y}, GetPixel(da, x, y), GetPixel(db, x, y)};
                break;
            }
    SelectObject(da, oa);
    SelectObject(db, ob);
    DeleteDC(da);
    DeleteDC(db);
    ReleaseDC(nullptr, screen);
    DeleteObject(a);
    DeleteObject(b);
    return d;
}

TEST_F(OwnerDrawnTest, BitmapButtonTakesItsImagesSizeAndShowsTheFaceOfItsStateAndOfDisabled) {
    HWND hButton = Child(L"BUTTON", BS_PUSHBUTTON, 10, 10, 60, 30);
    CBitButtonWin32 button;
    g_pButton = &button;
    button.Attach(hButton);
    button.SetBitmaps(133, 134, 135, 136, 137, 138);  // the switch: A->C faces, then B->C
    button.SetDisabledBitmaps(2010, 2010);

    const Difference ab = FindDifference(133, 136);
    ASSERT_GE(ab.pt.x, 0) << "the switch's two faces are alike";
    EXPECT_EQ(Pixel(hButton, ab.pt.x, ab.pt.y), ab.first);
    RECT rc;
    GetWindowRect(hButton, &rc);
    EXPECT_EQ(rc.right - rc.left, 180);
    EXPECT_EQ(rc.bottom - rc.top, 132);
    POINT corner{rc.left, rc.top};
    ScreenToClient(m_hHost, &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 10);

    button.SetState(1);
    EXPECT_EQ(Pixel(hButton, ab.pt.x, ab.pt.y), ab.second);

    button.SetBitmaps(2011, 2013, 2012, 2014, 2016, 2015);  // a connect button
    const Difference off = FindDifference(2011, 2010);
    ASSERT_GE(off.pt.x, 0);
    button.SetState(0);
    EXPECT_EQ(Pixel(hButton, off.pt.x, off.pt.y), off.first);
    EnableWindow(hButton, FALSE);
    EXPECT_EQ(Pixel(hButton, off.pt.x, off.pt.y), off.second);
}

TEST_F(OwnerDrawnTest, BitmapButtonShowsHoverAndPressedFacesWhileTheMouseIsOverIt) {
    HWND hButton = Child(L"BUTTON", BS_PUSHBUTTON, 10, 10, 60, 30);
    CBitButtonWin32 button;
    g_pButton = &button;
    button.Attach(hButton);
    button.SetBitmaps(133, 134, 135);
    const Difference hover = FindDifference(133, 134);
    const Difference pressed = FindDifference(133, 135);
    ASSERT_GE(hover.pt.x, 0);
    ASSERT_GE(pressed.pt.x, 0);
    Pixel(hButton, 0, 0);  // the first paint sizes the button to its image

    // The pointer over the button: the hover face; the left button held: the pressed face.
    POINT centre{90, 66};
    ClientToScreen(hButton, &centre);
    SetCursorPos(centre.x, centre.y);
    SendMessageW(hButton, WM_MOUSEMOVE, 0, MAKELPARAM(90, 66));
    EXPECT_EQ(Pixel(hButton, hover.pt.x, hover.pt.y), hover.second);
    SendMessageW(hButton, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(90, 66));
    EXPECT_EQ(Pixel(hButton, pressed.pt.x, pressed.pt.y), pressed.second);
    // Over the button the cursor is the hand, not the arrow.
    SendMessageW(hButton, WM_SETCURSOR, reinterpret_cast<WPARAM>(hButton),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_NE(GetCursor(), nullptr);

    // Still held, the pointer leaves: the normal face.
    SendMessageW(hButton, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Pixel(hButton, pressed.pt.x, pressed.pt.y), pressed.first);
    SendMessageW(hButton, WM_LBUTTONUP, 0, MAKELPARAM(300, 300));
}

TEST_F(OwnerDrawnTest, BitmapButtonFillsWithTheFaceColourWithoutImagesAndTakesAHandCursor) {
    HWND hButton = Child(L"BUTTON", BS_PUSHBUTTON, 10, 10, 60, 30);
    CBitButtonWin32 button;
    g_pButton = &button;
    button.Attach(hButton);
    EXPECT_EQ(GetWindowLongPtrW(hButton, GWL_STYLE) & 0xF, BS_OWNERDRAW);
    // No image ids: the face is the system's button colour, in either state.
    EXPECT_EQ(Pixel(hButton, 30, 2), GetSysColor(COLOR_BTNFACE));
    button.SetState(5);
    EXPECT_EQ(SendMessageW(hButton, BBM_GETSTATE_MQ, 0, 0), 5);
    EXPECT_EQ(Pixel(hButton, 30, 2), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
