// TFormMain, part: the controls built from the page tables and the pages' texts, fonts, the
// window's icons and its place on the desktop.
#include "main.h"

#include <stdexcept>
#include <string>

#include "Centering.h"
#include "Dpi.h"
#include "Resources.h"
#include "WideText.h"

namespace {

// Tables hold a positive character height, and Windows reads a negative font height as just that;
// a positive one would mean the cell height, leading included. So 11 becomes -11.
TFontDesc DescOf(const FontSpec& font) {
    TFontDesc desc;
    desc.Height = -font.height;
    desc.Bold = font.bold;
    desc.Color = font.color;
    return desc;
}

// Compares by value, as each row carries its own copy of its FontSpec. A field added to FontSpec
// belongs here and in DescOf, or PlaceRows would take two different fonts for the same one.
bool SameFont(const FontSpec& a, const FontSpec& b) {
    return a.height == b.height && a.bold == b.bold && a.color == b.color;
}

}  // namespace

// Parents come before children, and every position is set in 96-DPI units before the one scaling
// pass. A control added after that pass would keep its unscaled size and place.
void TFormMain::BuildControls() {
    // The window's own colour and font first: the controls follow them unless given their own.
    SetColor(clBtnFace);
    SetFont(DescOf(kRegular));

    PanelCaption.SetParent(this);
    PanelCaption.SetColor(clWhite);
    PanelCaption.SetBounds(0, 0, kClientWidth, kHeaderHeight);
    Notebook1.SetParent(this);
    // Height 283 - 81 = 202, from the header's lower edge to the bottom of the client area.
    Notebook1.SetBounds(0, kHeaderHeight, kClientWidth, kClientHeight - kHeaderHeight);
    for (int i = 0; i < kPageCount; ++i) {
        Pages[i].SetParent(&Notebook1);
        Pages[i].SetBounds(0, 0, Notebook1.Width(), Notebook1.Height());
        // All pages share one rectangle, so just the current one may be visible; ShowPage keeps it
        // that way later.
        Pages[i].SetVisible(i == page_);
    }

    PlaceRows(HeaderTable(), PanelCaption);
    for (int i = 0; i < kPageCount; ++i) PlaceRows(PageTable(i), Pages[i]);
    // A new name for each file written: each must reach the screen before the file is written.
    LabelFileName.SetPaintsAtOnce(true);

    // Everything above is in 96-DPI pixels: scale once, then let labels fit their text in the
    // scaled fonts.
    TControl::ScaleFrom96(dpi_);
    // The containers stand in no table, so TableControls does not reach them and they are scaled
    // by name.
    PanelCaption.ScaleFrom96(dpi_);
    Notebook1.ScaleFrom96(dpi_);
    for (TContainer& page : Pages) page.ScaleFrom96(dpi_);
    for (TControl* control : TableControls()) control->ScaleFrom96(dpi_);
    // The cast also finds the LumLabel rows, which PlaceRows handles as TLabel too.
    for (TControl* control : TableControls()) {
        if (auto* label = dynamic_cast<TLabel*>(control))
            label->Loaded();
    }
    CenterOnDesktop();
}

// The row's kind picks an unchecked static_cast, so it must agree with the class of the field that
// Control returns for the row. The rows must also outlive the window, because a click handler
// keeps a reference to its row.
void TFormMain::PlaceRows(std::span<const ControlRow> rows, TContainer& container) {
    for (const ControlRow& row : rows) {
        TControl& control = Control(row.control);
        control.SetParent(&container);
        // Rows in kRegular are given no font of their own and go on following the window's.
        if (!SameFont(row.font, kRegular))
            control.SetFont(DescOf(row.font));
        switch (row.kind) {
            case Kind::Label:
            case Kind::LumLabel: {
                auto& label = static_cast<TLabel&>(control);
                label.SetAutoSize(row.sizing == Sizing::ToText);
                label.SetCaption(row.caption);
                break;
            }
            case Kind::Button: {
                auto& button = static_cast<TButton&>(control);
                button.SetDefault(row.isDefault);
                button.SetText(row.caption);
                break;
            }
            case Kind::Edit:
                static_cast<TEdit&>(control).SetText(row.caption);
                break;
            case Kind::SpeedButton: {
                auto& speed = static_cast<TSpeedButton&>(control);
                speed.SetCaption(row.caption);
                speed.SetAccName(row.accName);
                // Refers to the table's own row, not a copy: RunRow looks for this very address
                // among the current page's rows and would ignore a copy.
                speed.OnClick = [this, &row] { RunRow(row); };
                break;
            }
            case Kind::Gauge:
                // Hidden until the update run has sized it.
                ProgressBar.SetVisible(false);
                ProgressBar.SetBorderStyle(bsNone);
                ProgressBar.SetForeColor1(clWhite);
                ProgressBar.SetForeColor2(clGaugeEnd);
                ProgressBar.SetText(row.caption);
                break;
            case Kind::Image:
                break;
        }
        // Set last, so the table's rectangle replaces any size that came from the font or caption,
        // and is what gets scaled.
        control.SetBounds(row.left, row.top, row.width, row.height);
    }
}

// Works out the outer window size from the client size, using the styles from FillCreateParams so
// that the frame matches the window. At 192 DPI the client area is 768 by 566 pixels before the
// frame is added.
void TFormMain::CenterOnDesktop() {
    RECT frame{0, 0, ::ScaleFrom96(kClientWidth, dpi_), ::ScaleFrom96(kClientHeight, dpi_)};
    CreateParams params;
    FillCreateParams(params);
    ::AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    // The adjusted rectangle starts at negative coordinates, so right and bottom alone would leave
    // out the left border and the title bar.
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    // The desktop is the area spanned by all monitors.
    const POINT origin = CenteredOrigin(
        size, {::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)});
    // These are already device pixels, so they must not go through the 96-DPI scaling again.
    SetBounds(origin.x, origin.y, size.cx, size.cy);
}

// Needs the window to exist. WM_SETICON does not hand the icons over to the window, so bigIcon_
// and smallIcon_ must keep them as long as it uses them.
void TFormMain::SetWindowIcons() {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    const auto load = [module](int size) {
        return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON,
                                               size, size, LR_DEFAULTCOLOR));
    };
    bigIcon_.reset(load(::GetSystemMetrics(SM_CXICON)));
    smallIcon_.reset(load(::GetSystemMetrics(SM_CXSMICON)));
    // A failed load leaves the holder empty, and the window then keeps the icon it has.
    if (bigIcon_)
        ::SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    if (smallIcon_) {
        ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
                       reinterpret_cast<LPARAM>(smallIcon_.get()));
    }
    // A fixed dialog: the system menu offers moving and closing only.
    if (HMENU menu = ::GetSystemMenu(Handle(), FALSE)) {
        // The menu is this window's own copy, so other windows keep their items. Deleting by
        // command rather than by position means one removal does not shift the next.
        for (UINT item : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
            ::DeleteMenu(menu, item, MF_BYCOMMAND);
        }
    }
}

// The one link between table rows and the form's fields. A new Ctl value needs a case here, or
// TableControls, and with it BuildControls, throws.
TControl& TFormMain::Control(Ctl control) {
    switch (control) {
        case Ctl::Image1:
            return Image1;
        case Ctl::LabelPrompt:
            return LabelPrompt;
        case Ctl::LumLabel1:
            return LumLabel1;
        case Ctl::Label10:
            return Label10;
        case Ctl::Label9:
            return Label9;
        case Ctl::Label1:
            return Label1;
        case Ctl::BNextWellcome:
            return BNextWellcome;
        case Ctl::BCancelWellcome:
            return BCancelWellcome;
        case Ctl::Label3:
            return Label3;
        case Ctl::EInstallPath:
            return EInstallPath;
        case Ctl::BBrowsePath:
            return BBrowsePath;
        case Ctl::BPrevSett:
            return BPrevSett;
        case Ctl::BNextSett:
            return BNextSett;
        case Ctl::BCancelSett:
            return BCancelSett;
        case Ctl::Label6:
            return Label6;
        case Ctl::LabelFileName:
            return LabelFileName;
        case Ctl::ProgressBar:
            return ProgressBar;
        case Ctl::BCancelProgress:
            return BCancelProgress;
        case Ctl::LabelFinishOk:
            return LabelFinishOk;
        case Ctl::LabelFinishBad:
            return LabelFinishBad;
        case Ctl::BCancelFinish:
            return BCancelFinish;
        case Ctl::Count:
            break;
    }
    // Reached for Count and for an integer cast to a value outside the enum.
    throw std::logic_error("no such control");
}

// Relies on the Ctl values running from 0 without gaps, with Count last. The pointers lead to
// fields of the form, so the caller must not delete them.
std::vector<TControl*> TFormMain::TableControls() {
    std::vector<TControl*> controls;
    for (int c = 0; c < int(Ctl::Count); ++c) controls.push_back(&Control(Ctl(c)));
    return controls;
}

// Searches all pages, not just the visible one, but not the header. The result points into the
// table itself, so OnFocusEntered can compare it by address.
const ControlRow* TFormMain::RowOfWindow(HWND window) {
    // GetFocus gives null when no window of this thread has the focus; that must not match a
    // control without a handle.
    if (!window)
        return nullptr;
    for (int i = 0; i < kPageCount; ++i) {
        for (const ControlRow& row : PageTable(i)) {
            // Null for controls that are not TStdControl, which are skipped.
            auto* windowed = dynamic_cast<TStdControl*>(&Control(row.control));
            if (windowed && windowed->Handle() == window)
                return &row;
        }
    }
    return nullptr;
}
