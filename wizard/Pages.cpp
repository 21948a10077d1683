/*
 * Holds the wizard's window as constant rows and hands them out as spans, one for the header and
 * one for each page. TFormMain builds its controls from them and later reads the same rows for tab
 * order, the default button and the command to run. The rows live as long as the program, so
 * pointers to them stay valid and can serve as identities.
 */
#include "Pages.h"

#include <array>

namespace {

using C = Command;
// Fills the last column for labels that fit their text; rows that leave it out get Sizing::Fixed.
constexpr auto Auto = Sizing::ToText;

// clang-format off
constexpr ControlRow kHeader[] = {
//   control           class            left top width height caption        font          tab     default command
    {Ctl::Image1,      Kind::Image,       16, 22,  32, 32, "",               kRegular,     kNoTab, false, C::None},
    {Ctl::LabelPrompt, Kind::LumLabel,    56, 26, 167, 25, "Квенлар",        kPromptFont,  kNoTab, false, C::None, Auto},
    {Ctl::LumLabel1,   Kind::LumLabel,   234, 32,  99, 19, "v" QU_VERSION,   kVersionFont, kNoTab, false, C::None, Auto},
};

// Tab order is independent of row order: Cancel is 0 and comes first, which is why FormShow puts
// the focus on BNextWellcome itself.
constexpr ControlRow kWellcome[] = {
    {Ctl::Label10,         Kind::Label,   28,  28, 245, 13, "Добро пожаловать в мастер обновления.",     kBold,    kNoTab, false, C::None, Auto},
    {Ctl::Label9,          Kind::Label,   28,  56, 153, 13, "Для начала нажмите \"Далее\".",              kRegular, kNoTab, false, C::None, Auto},
    {Ctl::Label1,          Kind::Label,   28,  84, 265, 13, "Убедитесь, что программа Квенлар закрыта.", kRegular, kNoTab, false, C::None, Auto},
    {Ctl::BNextWellcome,   Kind::Button, 196, 168,  75, 25, "Далее",                                     kRegular, 1,      true,  C::NextWellcome},
    {Ctl::BCancelWellcome, Kind::Button, 280, 168,  75, 25, "Отмена",                                    kRegular, 0,      false, C::Cancel},
};

// Tab goes from "Начать" (0) to "Отмена" (1), "Назад" (2), the folder field (3) and round again.
// TabOrder casts every row with a tab number to TStdControl, so only such controls may have one.
constexpr ControlRow kSettings[] = {
    {Ctl::Label3,       Kind::Label,        28,  56, 221, 13, "Укажите путь к установленной программе:", kRegular, kNoTab, false, C::None, Auto},
    {Ctl::EInstallPath, Kind::Edit,         40,  74, 301, 21, "",                                        kRegular, 3,      false, C::None},
    {Ctl::BBrowsePath,  Kind::SpeedButton, 344,  72,  23, 22, "...",                                     kRegular, kNoTab, false, C::BrowsePath, Sizing::Fixed, "Выбрать папку"},
    {Ctl::BPrevSett,    Kind::Button,      112, 168,  75, 25, "Назад",                                   kRegular, 2,      false, C::PrevSett},
    {Ctl::BNextSett,    Kind::Button,      196, 168,  75, 25, "Начать",                                  kRegular, 0,      true,  C::NextSett},
    {Ctl::BCancelSett,  Kind::Button,      280, 168,  75, 25, "Отмена",                                  kRegular, 1,      false, C::Cancel},
};

// No row is the default, so Enter acts only while the cancel button has the focus. LabelFileName
// keeps a fixed width because its caption changes during the run.
constexpr ControlRow kProgress[] = {
    {Ctl::Label6,          Kind::Label,   28,  28, 124, 13, "Процесс обновления.", kBold,      kNoTab, false, C::None, Auto},
    {Ctl::LabelFileName,   Kind::Label,   28,  56, 333, 13, "Подготовка...",       kRegular,   kNoTab, false, C::None},
    {Ctl::ProgressBar,     Kind::Gauge,   26,  74, 333, 20, "%d%%",                kGaugeFont, kNoTab, false, C::None},
    {Ctl::BCancelProgress, Kind::Button, 280, 168,  75, 25, "Прервать",            kRegular,   0,      false, C::Cancel},
};

// The two labels share one position; BNextSettClick makes exactly one of them visible before it
// shows this page.
constexpr ControlRow kFinish[] = {
    {Ctl::LabelFinishOk,  Kind::Label,   28,  28, 210, 13, "Обновление программы завершено.", kBold,    kNoTab, false, C::None, Auto},
    {Ctl::LabelFinishBad, Kind::Label,   28,  28, 157, 13, "Обновление не завершено.",        kBold,    kNoTab, false, C::None, Auto},
    {Ctl::BCancelFinish,  Kind::Button, 280, 168,  75, 25, "Закрыть",                         kRegular, 0,      false, C::Cancel},
};
// clang-format on

constexpr std::array<std::span<const ControlRow>, kPageCount> kPages = {kWellcome, kSettings,
                                                                        kProgress, kFinish};
// Indexed by PageIndex, like kPages, so both lists must follow its order.
constexpr std::array<const char*, kPageCount> kPageNames = {"Wellcome", "Settings", "Progress",
                                                            "Finish"};

}  // namespace

std::span<const ControlRow> HeaderTable() { return kHeader; }

// A page out of range throws std::out_of_range; a negative one does too, since it converts to a
// huge index.
std::span<const ControlRow> PageTable(int page) { return kPages.at(page); }

const char* PageName(int page) { return kPageNames.at(page); }
