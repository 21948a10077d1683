#pragma once
// The window as data. Each table lists a page's controls line by line: class, position and
// size in 96-DPI pixels relative to the page (or the header), caption, font, tab order,
// default button and the command a click runs. The window scales them once, when it is created.

#include <span>

#include "Color.h"

// The header's lettering and the gauge's far colour.
inline constexpr TColor clLightBlue = 16764057;  // 0x00FFCC99
inline constexpr TColor clGaugeEnd = 16744576;   // 0x00FF8080

enum class Kind { Image, LumLabel, Label, Button, SpeedButton, Edit, Gauge };

// Tahoma in every case; the height is the character height in pixels at 96 DPI.
struct FontSpec {
    int height;
    bool bold;
    TColor color;
};
inline constexpr FontSpec kRegular{11, false, clWindowText};
inline constexpr FontSpec kBold{11, true, clWindowText};
inline constexpr FontSpec kPromptFont{21, true, clLightBlue};
inline constexpr FontSpec kVersionFont{16, true, clLightBlue};
inline constexpr FontSpec kGaugeFont{11, false, clBlack};

// The window's controls, one per field of TFormMain that a table row creates.
enum class Ctl {
    Image1, LabelPrompt, LumLabel1,
    Label10, Label9, Label1, BNextWellcome, BCancelWellcome,
    Label3, EInstallPath, BBrowsePath, BPrevSett, BNextSett, BCancelSett,
    Label6, LabelFileName, ProgressBar, BCancelProgress,
    LabelFinishOk, LabelFinishBad, BCancelFinish,
    Count
};

// What a click, Enter or a shortcut asks of the window; TFormMain::Run maps each to the
// method of the same name.
enum class Command { None, NextWellcome, PrevSett, BrowsePath, NextSett, Cancel, Close2 };

inline constexpr int kNoTab = -1;
enum class Sizing { Fixed, ToText };

struct ControlRow {
    Ctl control;
    Kind kind;
    int left, top, width, height;
    const char* caption;
    FontSpec font;
    int tabOrder;  // kNoTab for controls that never take the focus
    bool isDefault;
    Command onClick;
    Sizing sizing = Sizing::Fixed;
    // What a screen reader calls the control where its caption does not say what it does.
    const char* accName = "";
};

enum PageIndex : int { kPageWellcome, kPageSettings, kPageProgress, kPageFinish, kPageCount };

inline constexpr int kClientWidth = 384;
inline constexpr int kClientHeight = 283;
inline constexpr int kHeaderHeight = 81;  // PanelCaption; Notebook1 takes the rest

// The header panel, positions relative to it.
std::span<const ControlRow> HeaderTable();
// One page of Notebook1, positions relative to the page.
std::span<const ControlRow> PageTable(int page);
const char* PageName(int page);
