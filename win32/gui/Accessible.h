#pragma once
// The windows' side of Microsoft Active Accessibility. A window of ours answers WM_GETOBJECT
// for its client with one generic object: the window as its control describes it (role, name,
// value), whose children are first the windowless controls it paints, in reading order, then
// its child windows; navigation among them follows that list. State, place, focus and the
// window's place among its own siblings come from the system's object for it, so only what the
// system cannot know is written here.

#include <windows.h>

class TControl;

// The answer to WM_GETOBJECT; 0 when it is not asked for the client or no object could be
// made (the default handling answers then).
LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam);

// Tells screen readers that a control changed (EVENT_OBJECT_NAMECHANGE, ...VALUECHANGE, ...):
// a window as its own client, a windowless control as a child of its container's client.
// Nothing while the window in question does not exist.
void NotifyAccessible(DWORD event, TControl& control);

// The message that runs a windowless control's default action: an accessibility client's call
// must return before a box or dialog the action opens is closed.
UINT AccDefaultActionMessage();
