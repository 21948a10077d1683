#pragma once
// TFormMain: the wizard's one window, its creation step, and the commands behind its buttons.

#include "UpdateHost.h"

class TFormMain : public UpdateHost {
public:
    void FormCreate();
    void FormShow();
    void BNextWellcomeClick();
    void BPrevSettClick();
    void BBrowsePathClick();
    void BNextSettClick();
    void BCancelClick();
    void close2Click();
};
