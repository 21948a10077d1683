#pragma once
// The rules that every box, question and dialog of the program keeps while it is open, whatever
// message loop runs it (its own, the dialog manager's inside the system message box, the
// shell's folder browser):
// - the program's other windows take no input;
// - a quit request waits until it has closed: the system's box would close at once without the
//   user, and a question would answer in the user's place;
// - a key held since before it opened does not press its buttons: held Enter on "Начать" repeats
//   its key-down, which would close the error box of an update that failed at once unread.
// The last two are kept by a message hook of the calling thread, which sees each message that
// any loop of the thread takes.

#include <windows.h>

#include <vector>

// Keeps the thread's quit requests while it lives, the one waiting when it starts included,
// and posts the request again when the outermost hold ends. A command that lets messages run
// while it works holds one too, so that its boxes still wait for the user and the program ends
// only once the command is over.
class QuitHold {
  public:
    QuitHold();
    ~QuitHold();
    QuitHold(const QuitHold&) = delete;
    QuitHold& operator=(const QuitHold&) = delete;
};

class ModalScope {
  public:
    // Disables every visible, enabled top-level window of the calling thread and enables exactly
    // those again when it ends, whichever way the dialog ends. `dialogOwner` is left to a dialog
    // that disables its owner itself (the system message box, the folder browser): such a dialog
    // enables it again only if it found it enabled, and does so before it goes, so that the
    // system gives the activation back to the owner rather than to another program.
    explicit ModalScope(HWND dialogOwner = nullptr);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

    // Gives the windows back early, before the dialog is destroyed, so that the activation
    // returns to them rather than to another program. The other rules last until the end.
    void Restore();

  private:
    QuitHold quit_;
    std::vector<HWND> disabled_;
};

// A key-down or character that a held key sends again and that would press or close a dialog:
// Enter, Space, Esc, and F4 (Alt+F4).
bool IsHeldPress(const MSG& msg);
