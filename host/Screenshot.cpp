/*
 * Copies a window's client area off the screen and writes it out as a BMP file. The settling
 * routine joins the two steps: it pumps messages, captures, compares with the previous capture and
 * saves the last one. Rows keep the DIB's padded layout throughout, so saving needs no conversion.
 */
#include "host/Screenshot.h"
#include "tests/support/BedTime.h"

#include <cstdio>

namespace host {

bool CaptureWindow(HWND window, ScreenPicture* picture)
{
    RECT rc;
    if (!GetClientRect(window, &rc))
        return false;
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return false;

    // What the player sees: the screen, not the window's own DC, so that
    // whatever presents into the window (GDI or a device) is captured.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h; // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY) != FALSE;
        // GDI may batch the blit; the flush completes it before the code reads the DIB's memory
        // directly.
        GdiFlush();
        SelectObject(mem, old);
    }
    if (ok) {
        // DIB rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels
        // and a stride of 16.
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
        const std::uint8_t* first = static_cast<const std::uint8_t*>(bits);
        picture->width = w;
        picture->height = h;
        // Copied out because the bits go when the bitmap is deleted below.
        picture->rows.assign(first, first + stride * static_cast<size_t>(h));
    }
    if (dib)
        DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool SaveBmp(const ScreenPicture& picture, const char* path)
{
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof(ih);
    ih.biWidth = picture.width;
    ih.biHeight = picture.height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    // The headers take 14 + 40 = 54 bytes; a 4 x 2 picture adds two rows of 12, giving 78.
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(picture.rows.size());
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(&fh, sizeof(fh), 1, f) == 1 && std::fwrite(&ih, sizeof(ih), 1, f) == 1 &&
        std::fwrite(picture.rows.data(), 1, picture.rows.size(), f) == picture.rows.size();
    // Closing flushes buffered data, so its failure also fails the save.
    if (f)
        ok = (std::fclose(f) == 0) && ok;
    return ok;
}

namespace {

// Pumps at least once; the unsigned difference survives a wrap of the tick count.
void PumpFor(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

} // namespace

bool SaveSettledWindowScreenshot(HWND window, const char* path, int* captures)
{
    // A loaded machine can take a while to bring a present to the screen;
    // two equal captures 100 ms apart (times the bed's factor) are taken as
    // the settled picture.
    const int kMaxCaptures = 50;
    ScreenPicture previous, current;
    *captures = 0;
    bool settled = false;
    while (*captures < kMaxCaptures && !settled) {
        PumpFor(testsupport::BedMs(100));
        if (!CaptureWindow(window, &current))
            return false;
        ++*captures;
        // The first capture has nothing to compare with. The swap below leaves the newest picture
        // in previous, ready for the next comparison or for saving.
        settled = *captures > 1 && current.rows == previous.rows;
        previous.rows.swap(current.rows);
        previous.width = current.width;
        previous.height = current.height;
    }
    // Saving comes before the test of settled, or an unsettled picture would not be written.
    return SaveBmp(previous, path) && settled;
}

} // namespace host
