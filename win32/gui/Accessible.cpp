/*
 * Answers accessibility clients for a window whose controls partly have no window of their own.
 * AnswerGetObject wraps the system's standard object in a WindowAccessible, which describes the
 * windowless parts itself and passes most questions about the window on to the standard object.
 * Methods that take a child id run it through Resolve, which rereads the parts and child windows
 * on each call, so an id holds only while those lists stay the same. NotifyAccessible sends events
 * with the same numbering, so a client can ask back about the part an event names.
 */
#include "Accessible.h"

#include <oleacc.h>

#include <vector>

#include "Container.h"
#include "SystemDlls.h"
#include "WideText.h"
#include "WinControl.h"

namespace {

// Spelt out: mingw's oleacc import library holds a broken copy of this identifier.
constexpr IID kIidAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr IID kIidDispatch = {
    0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Empty text gives S_FALSE with a null string, the COM way of saying that there is none. Otherwise
// the caller owns the new string and frees it.
HRESULT ToBstr(const std::string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (text.empty())
        return S_FALSE;
    *out = ::SysAllocString(Widen(text).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

VARIANT I4(long value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Takes over the caller's reference to the standard object and releases it in the destructor. Its
// own count starts at 1, which belongs to whoever created it. Clients may hold it longer than the
// window lives, so it keeps a handle and looks the control up anew rather than storing a pointer
// to it.
class WindowAccessible final : public IAccessible {
  public:
    WindowAccessible(HWND window, IAccessible* standard) : window_(window), standard_(standard) {}
    ~WindowAccessible() { standard_->Release(); }
    WindowAccessible(const WindowAccessible&) = delete;
    WindowAccessible& operator=(const WindowAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three, and asking for IUnknown gives the same address each time, as COM requires.
        if (IsEqualIID(iid, kIidUnknown) || IsEqualIID(iid, kIidDispatch) ||
            IsEqualIID(iid, kIidAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = ::InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: clients of this object call it through its vtable only.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_->get_accParent(parent);
    }
    // Must count the same two lists that Resolve numbers, hidden members included, or clients
    // would miss children or ask for ids that do not exist.
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count)
            return E_POINTER;
        *count = long(Parts().size() + ChildWindows().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        Target t = Resolve(child);
        if (t.kind == Target::Part)
            return S_FALSE;  // a simple element, read through this object
        if (t.kind != Target::Window)
            return E_INVALIDARG;
        // The new object's reference passes to the client. The window itself, id 0, is not its own
        // child and was refused above.
        return WindowObject(t.window, out);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        Target t = Resolve(child);
        if (t.kind == Target::Part)
            return ToBstr(t.part->AccName(), name);
        // A nonzero AccRole means that the control describes itself; with 0, or with no
        // TWinControl behind the handle, the system's answer is used. Value, role and default
        // action follow the same rule.
        if (t.kind == Target::Self && t.owner && t.owner->AccRole())
            return ToBstr(t.owner->AccName(), name);
        return Forward(t, [&] { return standard_->get_accName(child, name); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        Target t = Resolve(child);
        if (t.kind == Target::Part)
            return ToBstr(t.part->AccValue(), value);
        if (t.kind == Target::Self && t.owner && t.owner->AccRole())
            return ToBstr(t.owner->AccValue(), value);
        return Forward(t, [&] { return standard_->get_accValue(child, value); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return Plain(child, text, [&] { return standard_->get_accDescription(child, text); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role)
            return E_POINTER;
        Target t = Resolve(child);
        if (t.kind == Target::Part) {
            *role = I4(t.part->AccRole());
            return S_OK;
        }
        if (t.kind == Target::Self && t.owner && t.owner->AccRole()) {
            *role = I4(t.owner->AccRole());
            return S_OK;
        }
        return Forward(t, [&] { return standard_->get_accRole(child, role); });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state)
            return E_POINTER;
        Target t = Resolve(child);
        // The state of the window itself comes from the system's object even when its owner has a
        // role of its own.
        if (t.kind != Target::Part)
            return Forward(t, [&] { return standard_->get_accState(child, state); });
        // Bits add up: a disabled static text reports both unavailable and read-only. Zero means a
        // visible, enabled part with nothing special to tell.
        long bits = 0;
        // A control of a hidden page is as hidden as the page.
        if (!t.part->Visible() || !::IsWindowVisible(window_))
            bits |= STATE_SYSTEM_INVISIBLE;
        if (!t.part->Enabled())
            bits |= STATE_SYSTEM_UNAVAILABLE;
        if (t.part->AccRole() == ROLE_SYSTEM_STATICTEXT)
            bits |= STATE_SYSTEM_READONLY;
        *state = I4(bits);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        return Plain(child, text, [&] { return standard_->get_accHelp(child, text); });
    }
    // For a part only the file text is cleared; topic is left as the client passed it.
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return Plain(child, file, [&] { return standard_->get_accHelpTopic(file, child, topic); });
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return Plain(child, text, [&] { return standard_->get_accKeyboardShortcut(child, text); });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        return standard_->get_accFocus(focus);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        return standard_->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        Target t = Resolve(child);
        if (t.kind == Target::Part)
            return ToBstr(t.part->AccDefaultAction(), action);
        if (t.kind == Target::Self && t.owner && t.owner->AccRole())
            return ToBstr(t.owner->AccDefaultAction(), action);
        return Forward(t, [&] { return standard_->get_accDefaultAction(child, action); });
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        Target t = Resolve(child);
        // Parts cannot be selected or given the focus through this object.
        if (t.kind == Target::Part)
            return DISP_E_MEMBERNOTFOUND;
        return Forward(t, [&] { return standard_->accSelect(flags, child); });
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height)
            return E_POINTER;
        Target t = Resolve(child);
        if (t.kind != Target::Part)
            return Forward(t,
                           [&] { return standard_->accLocation(left, top, width, height, child); });
        // The bounds are in client coordinates, so only the corner is converted. Bounds from (10,
        // 20) to (110, 45) in a client area starting at (300, 200) on the screen give left 310,
        // top 220, width 100 and height 25.
        const RECT bounds = t.part->BoundsRect();
        POINT origin{bounds.left, bounds.top};
        ::ClientToScreen(window_, &origin);
        *left = origin.x;
        *top = origin.y;
        *width = bounds.right - bounds.left;
        *height = bounds.bottom - bounds.top;
        return S_OK;
    }
    // The system's object knows only the child windows: first, last, next and previous go
    // through the list that the child count and lookup use, windowless parts first.
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end)
            return E_POINTER;
        ::VariantInit(end);
        const Target t = Resolve(start);
        if (t.kind == Target::Invalid)
            return E_INVALIDARG;
        // With two parts and one child window the ids run from 1 to 3. Next from 2 gives 3, the
        // window; next from 3 gives 4, which is past the end and returns S_FALSE with an empty
        // result.
        const long count = long(Parts().size() + ChildWindows().size());
        long to = 0;
        switch (direction) {
            case NAVDIR_FIRSTCHILD:
            case NAVDIR_LASTCHILD:
                if (t.kind != Target::Self)
                    return E_INVALIDARG;
                // Without children both ends fall outside the range: first gives 1 with a count of
                // 0, last gives 0. The check below then answers S_FALSE.
                to = direction == NAVDIR_FIRSTCHILD ? 1 : count;
                break;
            case NAVDIR_NEXT:
            case NAVDIR_PREVIOUS:
                // The siblings of the window itself lie outside this object's list, so the
                // system's object finds them.
                if (t.kind == Target::Self)
                    return standard_->accNavigate(direction, start, end);
                to = start.lVal + (direction == NAVDIR_NEXT ? 1 : -1);
                break;
            default:
                if (t.kind == Target::Self)
                    return standard_->accNavigate(direction, start, end);
                // Up, down, left and right have no meaning in a flat list of children.
                return E_NOTIMPL;
        }
        if (to < 1 || to > count)
            return S_FALSE;
        const Target found = Resolve(I4(to));
        IDispatch* object = nullptr;
        // A child window is returned as its own object where possible; if that cannot be had, its
        // number is returned, as for a part.
        if (found.kind == Target::Window && SUCCEEDED(WindowObject(found.window, &object))) {
            end->vt = VT_DISPATCH;
            end->pdispVal = object;
        } else {
            *end = I4(to);
        }
        return S_OK;
    }
    // Parts are tried before child windows: a visible part under the point wins, and other points
    // go to the system's object. The point arrives in screen coordinates, while bounds are
    // relative to the client area.
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit)
            return E_POINTER;
        POINT point{x, y};
        ::ScreenToClient(window_, &point);
        const std::vector<TControl*> parts = Parts();
        // Later controls paint over earlier ones.
        for (size_t i = parts.size(); i-- > 0;) {
            const RECT bounds = parts[i]->BoundsRect();
            // Hidden parts are passed over, so a part beneath one can still be hit. The answer is
            // a child id, hence i + 1.
            if (parts[i]->Visible() && ::PtInRect(&bounds, point)) {
                *hit = I4(long(i + 1));
                return S_OK;
            }
        }
        return standard_->accHitTest(x, y, hit);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        Target t = Resolve(child);
        if (t.kind != Target::Part)
            return Forward(t, [&] { return standard_->accDoDefaultAction(child); });
        // Posting lets the client's call return at once, even if the action opens a dialog and
        // takes long. The message carries the part's zero-based place, so child id 1 is sent as 0.
        if (t.part->AccDefaultAction().empty())
            return DISP_E_MEMBERNOTFOUND;
        ::PostMessageW(window_, AccDefaultActionMessage(), WPARAM(t.index), 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    // The result of one lookup. The pointers are meant for the current call only, since controls
    // may go away between calls. Owner is null when the handle belongs to no TWinControl.
    struct Target {
        enum Kind { Self, Part, Window, Invalid } kind = Invalid;
        TWinControl* owner = nullptr;
        TControl* part = nullptr;
        size_t index = 0;  // the part's place among the parts
        HWND window = nullptr;
    };

    TWinControl* Owner() const { return TWinControl::FromHandle(window_); }
    std::vector<TControl*> Parts() const {
        TWinControl* owner = Owner();
        return owner ? owner->AccessibleParts() : std::vector<TControl*>{};
    }
    // Lists direct children only, in z-order from the top, hidden ones included. Changing the
    // z-order therefore changes their ids.
    std::vector<HWND> ChildWindows() const {
        std::vector<HWND> windows;
        for (HWND c = ::GetWindow(window_, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            windows.push_back(c);
        return windows;
    }

    // Child id 0 is the window, 1 to n its windowless parts, then its child windows.
    Target Resolve(const VARIANT& child) const {
        Target t;
        if (child.vt != VT_I4 || !::IsWindow(window_))
            return t;
        t.owner = Owner();
        if (child.lVal == CHILDID_SELF) {
            t.kind = Target::Self;
            return t;
        }
        // Checked before the cast to size_t, which would turn a negative id into a huge one.
        if (child.lVal < 0)
            return t;
        const std::vector<TControl*> parts = Parts();
        const size_t id = size_t(child.lVal);
        if (id <= parts.size()) {
            t.kind = Target::Part;
            t.index = id - 1;
            t.part = parts[t.index];
            return t;
        }
        const std::vector<HWND> windows = ChildWindows();
        if (id - parts.size() <= windows.size()) {
            t.kind = Target::Window;
            t.window = windows[id - parts.size() - 1];
        }
        return t;
    }

    // A child window's own object, as the system makes it.
    static HRESULT WindowObject(HWND window, IDispatch** out) {
        *out = nullptr;
        // The function is looked up at run time and may be absent; callers must cope with the
        // failure.
        if (!Oleacc().AccessibleObjectFromWindow)
            return E_FAIL;
        IAccessible* acc = nullptr;
        const HRESULT hr = Oleacc().AccessibleObjectFromWindow(
            window, DWORD(OBJID_WINDOW), kIidAccessible, reinterpret_cast<void**>(&acc));
        if (FAILED(hr))
            return hr;
        *out = acc;
        return S_OK;
    }

    // The window itself is the system object's business; its child windows have objects of
    // their own, got through get_accChild.
    template <class Call>
    HRESULT Forward(const Target& t, Call call) {
        // The call is made only for the window itself, so the standard object never sees an id
        // from this object's numbering, which it would understand differently.
        if (t.kind == Target::Self)
            return call();
        return E_INVALIDARG;
    }
    // Texts that the windowless parts do not have.
    template <class Call>
    HRESULT Plain(const VARIANT& child, BSTR* text, Call call) {
        Target t = Resolve(child);
        // Empty text makes ToBstr clear the output and return S_FALSE.
        if (t.kind == Target::Part)
            return ToBstr({}, text);
        return Forward(t, call);
    }

    LONG refs_ = 1;
    HWND window_;
    IAccessible* standard_;
};

}  // namespace

LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam) {
    // The id is negative as a LONG, and in 64 bits it may arrive with or without its sign
    // extended. Cutting it to 32 bits first makes both forms equal.
    if (LONG(DWORD(lParam)) != LONG(OBJID_CLIENT))
        return 0;
    const OleaccDll& oleacc = Oleacc();
    IAccessible* standard = nullptr;
    if (!oleacc.CreateStdAccessibleObject ||
        FAILED(oleacc.CreateStdAccessibleObject(window, OBJID_CLIENT, kIidAccessible,
                                                reinterpret_cast<void**>(&standard))) ||
        !standard)
        return 0;
    // From here the wrapper owns standard, so it must not be released here as well.
    auto* object = new WindowAccessible(window, standard);
    const LRESULT result = oleacc.LresultFromObject(kIidAccessible, wParam, object);
    // Gives up the creator's reference. The client's side holds references of its own if the call
    // worked; if it failed, this deletes the object.
    object->Release();
    // A negative result is an error code, not an answer to the message, so it becomes 0 like the
    // other failures.
    return result > 0 ? result : 0;
}

// A control with a window reports under its own handle. A windowless one reports through its
// parent, with its place plus one as the child id, just as Resolve counts. Nothing is sent while
// the handle does not exist, or when the parent does not list the control among its parts.
void NotifyAccessible(DWORD event, TControl& control) {
    if (auto* windowed = dynamic_cast<TWinControl*>(&control)) {
        if (windowed->HandleAllocated())
            ::NotifyWinEvent(event, windowed->Handle(), OBJID_CLIENT, CHILDID_SELF);
        return;
    }
    TContainer* container = control.Parent();
    if (!container || !container->HandleAllocated())
        return;
    const std::vector<TControl*> parts = container->AccessibleParts();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == &control)
            ::NotifyWinEvent(event, container->Handle(), OBJID_CLIENT, LONG(i + 1));
    }
}

// Windows gives one number per name for the whole session, outside the ranges of WM_USER and
// WM_APP, so it cannot clash with private messages of a window class. The static registers it
// once, on first use.
UINT AccDefaultActionMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TWinControl.AccDefaultAction");
    return message;
}
