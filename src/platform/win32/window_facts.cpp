// Reading the main window and its controls back from the system: what
// tests and screenshot tools check, taken from the real windows rather than
// from the WindowSpec they were made from.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/window.h"
#include "platform/win32/app_window_impl.h"
#include "platform/win32/gdi.h"

namespace folivex {
namespace {

// Each wchar_t is copied as one char16_t unit with no conversion; on Windows both are 16-bit
// UTF-16 units, so the text passes unchanged.
std::u16string ToU16(const std::wstring& wide) { return std::u16string(wide.begin(), wide.end()); }

std::string ClassNameOf(HWND hwnd) {
  wchar_t name[256] = {};
  // GetClassNameW returns 0 on failure, which gives an empty name, and it cuts a longer name to
  // fit the 256-unit buffer.
  const int length = GetClassNameW(hwnd, name, 256);
  std::string ascii;
  // ASCII units are kept and each unit at or above 0x80 becomes '?', so a non-ASCII name keeps its
  // length but not its letters.
  for (int i = 0; i < length; ++i) ascii.push_back(name[i] < 0x80 ? static_cast<char>(name[i]) : '?');
  return ascii;
}

Rgb FromColorRef(COLORREF colour) { return Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

// The colour at a point of a window (frame included, window coordinates),
// painted afresh into a bitmap of its own: works on hidden windows too.
std::optional<Rgb> PaintedWindowPixel(HWND hwnd, int x, int y) {
  RECT rect;
  // The window rectangle is in screen coordinates and is used only for its size; x and y are then
  // checked against that size in window coordinates.
  GetWindowRect(hwnd, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  // The bitmap is made compatible with the screen DC, not with the new memory DC, because a fresh
  // memory DC holds only a one-pixel monochrome bitmap and would give a colourless canvas.
  const HDC screen = GetDC(nullptr);
  MemoryDc dc(CreateCompatibleDC(screen));
  BitmapHandle canvas(CreateCompatibleBitmap(screen, width, height));
  // The screen DC is only needed to make the DC and the bitmap, so it is released before any early
  // return.
  ReleaseDC(nullptr, screen);
  if (!dc || !canvas) return std::nullopt;
  // WM_PRINT and GetPixel act on the bitmap selected into dc, so the canvas must be selected
  // before the window prints.
  Selected selected(dc.get(), canvas.get());
  // PRF_NONCLIENT draws the frame too, so (0, 0) is the window's top-left corner. PRF_CHECKVISIBLE
  // is not passed, so a hidden window still paints.
  SendMessageW(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc.get()), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
  const COLORREF colour = GetPixel(dc.get(), x, y);
  // GetPixel gives CLR_INVALID when the point lies outside the DC's clipping region; that becomes
  // no colour rather than a false one.
  if (colour == CLR_INVALID) return std::nullopt;
  return FromColorRef(colour);
}

// The control's border: the style bits that draw one, else what an edit
// box paints itself.
void ReadBorder(HWND child, HWND parent, const ControlSpec& spec, DWORD style, DWORD ex_style, ControlFacts& facts) {
  // How far the client area sits inside the window on the left and top
  // (scroll bars sit on the right and at the bottom).
  POINT origin{0, 0};
  // The child's client origin is mapped into the parent's client coordinates, where facts.left and
  // facts.top already are. Example: a control at (10, 20) with a 2-pixel edge maps to (12, 22), an
  // inset of 2.
  MapWindowPoints(child, parent, &origin, 1);
  // The smaller of the left and top insets is used, so an inset of exactly 1 reads as a single
  // line even when no style bit asks for one.
  const int inset = std::min(origin.x - facts.left, origin.y - facts.top);
  // The cases are tried from the heaviest edge down, and only the first match is kept.
  // Border_count was already counted from these bits by the caller, so only the painted case below
  // adds to it.
  if (ex_style & WS_EX_CLIENTEDGE) {
    facts.border = Border::Sunken;
  } else if (ex_style & WS_EX_STATICEDGE) {
    facts.border = Border::ThinSunken;
  } else if ((style & WS_BORDER) || inset == 1) {
    facts.border = Border::Single;
  } else if (spec.kind == ControlKind::Edit) {
    // An edit box takes WS_BORDER off its style and draws that line itself,
    // inside or around its client area: look at what it paints.
    const std::optional<Rgb> edge = PaintedWindowPixel(child, 0, facts.height / 2);
    const std::optional<Rgb> inside = PaintedWindowPixel(child, 3, facts.height / 2);
    // Column 0 is the frame edge and column 3 lies inside, both at half height. Example: grey
    // (128,128,128) at the edge against white inside gives Single and one more border. If either
    // pixel cannot be read, no border is set.
    if (edge && inside && !(edge->r == inside->r && edge->g == inside->g && edge->b == inside->b)) {
      facts.border = Border::Single;
      ++facts.border_count;
    }
  }
}

// The text and background colours the window gives the control.
void ReadColours(HWND child, HWND parent, ControlKind kind, ControlFacts& facts) {
  // Ask the window for the colours, as the control itself does when drawing.
  if (kind == ControlKind::Edit || kind == ControlKind::Label || kind == ControlKind::TransparentLabel) {
    // A DC compatible with the screen is enough here: it only has to carry the text colour and
    // background mode that the parent's handler sets.
    MemoryDc dc(CreateCompatibleDC(nullptr));
    if (dc) {
      // The mode is set to OPAQUE first, so a TRANSPARENT mode read afterwards can only come from
      // the parent's handler.
      SetBkMode(dc.get(), OPAQUE);
      const UINT message = kind == ControlKind::Edit ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
      // The parent is sent the same message the control sends while painting. The returned value
      // is the brush it wants painted behind the control.
      const auto brush = reinterpret_cast<HBRUSH>(
          SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(child)));
      facts.text_colour = FromColorRef(GetTextColor(dc.get()));
      // Either sign of transparency is enough: a transparent background mode, or the stock null
      // brush returned as the background.
      facts.transparent =
          GetBkMode(dc.get()) == TRANSPARENT || brush == static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
      LOGBRUSH logical{};
      // A background colour is recorded only for a solid brush that GetObjectW can describe.
      // Otherwise facts.background keeps its default.
      if (!facts.transparent && brush && GetObjectW(brush, sizeof(logical), &logical) != 0 &&
          logical.lbStyle == BS_SOLID) {
        facts.background = FromColorRef(logical.lbColor);
      }
    }
  }
}

}  // namespace

std::wstring WindowTextOf(HWND hwnd) {
  // The length excludes the closing zero, so the buffer gets one extra unit. A zero or negative
  // length returns empty text without reading.
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
  // GetWindowTextW may copy fewer units than the length promised, so the text is cut to what it
  // returned; a negative count is treated as 0.
  buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
  return buffer;
}

WindowFacts AppWindow::Facts() const {
  WindowFacts facts;
  // The handle is loaded once, so every field below comes from the same window. With no window,
  // the returned facts are all default values.
  const HWND hwnd = impl_->window.load();
  if (!hwnd) return facts;
  facts.class_name = ClassNameOf(hwnd);
  facts.title = ToU16(WindowTextOf(hwnd));
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  facts.left = outer.left;
  facts.top = outer.top;
  facts.width = outer.right - outer.left;
  facts.height = outer.bottom - outer.top;
  // A client rectangle always starts at (0, 0), so its right and bottom are the client width and
  // height.
  facts.client_width = client.right;
  facts.client_height = client.bottom;
  facts.screen_width = GetSystemMetrics(SM_CXSCREEN);
  facts.screen_height = GetSystemMetrics(SM_CYSCREEN);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  facts.visible = (style & WS_VISIBLE) != 0;
  // WS_CAPTION is two bits (WS_BORDER and WS_DLGFRAME), so both must be set; a plain border alone
  // is not a caption.
  facts.caption = (style & WS_CAPTION) == WS_CAPTION;
  facts.system_menu = (style & WS_SYSMENU) != 0;
  facts.minimise_box = (style & WS_MINIMIZEBOX) != 0;
  facts.maximise_box = (style & WS_MAXIMIZEBOX) != 0;
  facts.resizable = (style & WS_THICKFRAME) != 0;
  return facts;
}

std::optional<ControlFacts> AppWindow::Facts(ControlId control) const {
  const HWND child = impl_->Handle(control);
  const ControlSpec* control_spec = impl_->Spec(control);
  // A control needs both a live handle and a spec; lacking either, there are no facts.
  if (!child || !control_spec) return std::nullopt;
  ControlFacts facts;
  facts.class_name = ClassNameOf(child);
  const HWND parent = GetParent(child);
  facts.parent = impl_->ControlOf(parent);
  RECT rect;
  GetWindowRect(child, &rect);
  // The RECT is read as two POINTs and mapped from screen to the parent's client coordinates.
  // Example: a child at screen (310, 220) in a parent whose client area starts at (300, 200) gives
  // left 10, top 20. ReadBorder depends on these coordinates.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  facts.left = rect.left;
  facts.top = rect.top;
  facts.width = rect.right - rect.left;
  facts.height = rect.bottom - rect.top;
  RECT client;
  GetClientRect(child, &client);
  facts.client_width = client.right;
  facts.client_height = client.bottom;
  facts.text = ToU16(WindowTextOf(child));

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
  facts.visible = (style & WS_VISIBLE) != 0;
  facts.enabled = (style & WS_DISABLED) == 0;
  facts.tab_stop = (style & WS_TABSTOP) != 0;
  // This compares font handles, so a separately created font that looks the same reads as false.
  facts.gui_font = SendMessageW(child, WM_GETFONT, 0, 0) == reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  const bool borders[] = {(style & WS_BORDER) != 0, (ex_style & WS_EX_CLIENTEDGE) != 0,
                          (ex_style & WS_EX_STATICEDGE) != 0, (style & WS_DLGFRAME) != 0};
  // Counts the style bits that each draw an edge. Example: WS_BORDER with WS_EX_CLIENTEDGE gives
  // 2.
  facts.border_count = static_cast<int>(std::count(std::begin(borders), std::end(borders), true));
  ReadBorder(child, parent, *control_spec, style, ex_style, facts);

  switch (control_spec->kind) {
    case ControlKind::Edit:
      facts.align = (style & ES_CENTER) ? Align::Centre : Align::Left;
      facts.multi_line = (style & ES_MULTILINE) != 0;
      facts.want_return = (style & ES_WANTRETURN) != 0;
      facts.vertical_scroll_bar = (style & WS_VSCROLL) != 0;
      facts.scrolls_horizontally = (style & ES_AUTOHSCROLL) != 0;
      facts.read_only = (style & ES_READONLY) != 0;
      facts.hides_input = (style & ES_PASSWORD) != 0;
      facts.text_limit = static_cast<std::size_t>(SendMessageW(child, EM_GETLIMITTEXT, 0, 0));
      break;
    case ControlKind::Label:
    case ControlKind::TransparentLabel: facts.align = (style & SS_CENTER) ? Align::Centre : Align::Left; break;
    case ControlKind::ProgressBar: {
      facts.smooth = (style & PBS_SMOOTH) != 0;
      facts.vertical = (style & PBS_VERTICAL) != 0;
      PBRANGE range{};
      // With wParam TRUE, PBM_GETRANGE fills the PBRANGE with both the low and the high limit.
      SendMessageW(child, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
      facts.range_low = range.iLow;
      facts.range_high = range.iHigh;
      facts.position = static_cast<int>(SendMessageW(child, PBM_GETPOS, 0, 0));
      break;
    }
    case ControlKind::Picture:
      // The bitmap is the one the program holds for this control, not one read from the control
      // itself. has_picture is set even when GetObjectW fails, in which case the sizes keep their
      // defaults.
      if (const HBITMAP picture = impl_->pictures[Index(control)].get()) {
        BITMAP held{};
        facts.has_picture = true;
        if (GetObjectW(picture, sizeof(held), &held) != 0) {
          facts.picture_width = held.bmWidth;
          facts.picture_height = held.bmHeight;
        }
      }
      break;
    case ControlKind::Button: break;
  }

  // Colours are read last. They depend only on the kind, the parent and the child.
  ReadColours(child, parent, control_spec->kind, facts);
  return facts;
}

std::optional<Rgb> AppWindow::PaintedPixel(ControlId control, int x, int y) const {
  const HWND child = impl_->Handle(control);
  const ControlSpec* control_spec = impl_->Spec(control);
  // Only picture controls are sampled; any other kind, or an unknown control, gives no colour.
  if (!child || !control_spec || control_spec->kind != ControlKind::Picture) return std::nullopt;
  RECT client;
  GetClientRect(child, &client);
  if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return std::nullopt;
  const HDC screen = GetDC(nullptr);
  MemoryDc dc(CreateCompatibleDC(screen));
  BitmapHandle canvas(CreateCompatibleBitmap(screen, client.right, client.bottom));
  ReleaseDC(nullptr, screen);
  if (!dc || !canvas) return std::nullopt;
  Selected selected(dc.get(), canvas.get());
  // WM_PRINTCLIENT paints only the client area, so x and y are client coordinates here, unlike
  // PaintedWindowPixel's window coordinates that include the frame.
  SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
  const COLORREF colour = GetPixel(dc.get(), x, y);
  if (colour == CLR_INVALID) return std::nullopt;
  return FromColorRef(colour);
}

}  // namespace folivex
