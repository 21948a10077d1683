#pragma once
// Reads a window as a screen reader does, through Active Accessibility: the client object the
// window answers with, its children by AccessibleChildren, a child window through its client.

#include <windows.h>

#include <oleacc.h>

#include <string>
#include <utility>
#include <vector>

#include "WideText.h"

// Spelt out: mingw's oleacc import library holds a broken copy of this identifier.
inline constexpr IID kIidAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct AccItem {
    int depth = 0;
    long role = 0;
    bool visible = false;  // neither it nor an object above it has the invisible state
    std::string name;
    std::string value;
    bool operator==(const AccItem&) const = default;
};

// Owns one reference to an accessible object.
class AccRef {
  public:
    AccRef() = default;
    explicit AccRef(IAccessible* acc) : acc_(acc) {}
    ~AccRef() {
        if (acc_)
            acc_->Release();
    }
    AccRef(const AccRef&) = delete;
    AccRef& operator=(const AccRef&) = delete;
    AccRef(AccRef&& other) noexcept : acc_(other.acc_) { other.acc_ = nullptr; }
    AccRef& operator=(AccRef&& other) noexcept {
        std::swap(acc_, other.acc_);
        return *this;
    }
    IAccessible* operator->() const { return acc_; }
    IAccessible* get() const { return acc_; }
    explicit operator bool() const { return acc_ != nullptr; }

  private:
    IAccessible* acc_ = nullptr;
};

inline AccRef ClientObject(HWND window) {
    IAccessible* acc = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), kIidAccessible,
                                            reinterpret_cast<void**>(&acc))))
        acc = nullptr;
    return AccRef(acc);
}

inline VARIANT ChildId(long id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// One of the text properties, read by `get` into the string it hands back.
template <class Get>
std::string AccText(Get get) {
    BSTR text = nullptr;
    const HRESULT hr = get(&text);
    std::string out = SUCCEEDED(hr) && text ? Narrow(std::wstring(text, ::SysStringLen(text))) : "";
    ::SysFreeString(text);
    return out;
}

inline std::string AccName(IAccessible* acc, long id) {
    return AccText([&](BSTR* text) { return acc->get_accName(ChildId(id), text); });
}

inline std::string AccValue(IAccessible* acc, long id) {
    return AccText([&](BSTR* text) { return acc->get_accValue(ChildId(id), text); });
}

inline std::string AccDefaultAction(IAccessible* acc, long id) {
    return AccText([&](BSTR* text) { return acc->get_accDefaultAction(ChildId(id), text); });
}

inline long AccLong(HRESULT hr, const VARIANT& v) {
    return SUCCEEDED(hr) && v.vt == VT_I4 ? v.lVal : -1;
}

inline long AccRole(IAccessible* acc, long id) {
    VARIANT v;
    ::VariantInit(&v);
    return AccLong(acc->get_accRole(ChildId(id), &v), v);
}

inline long AccState(IAccessible* acc, long id) {
    VARIANT v;
    ::VariantInit(&v);
    return AccLong(acc->get_accState(ChildId(id), &v), v);
}

// A child as a reader meets it: a windowless part by its id, a child window by its object.
struct AccChild {
    long id = 0;            // 0 for a child window
    HWND window = nullptr;  // the child window
    bool operator==(const AccChild&) const = default;
};

// Takes what `child` holds (a part's id or a window's object) and clears it.
inline AccChild TakeChild(VARIANT& child) {
    AccChild found;
    if (child.vt == VT_I4) {
        found.id = child.lVal;
    } else if (child.vt == VT_DISPATCH && child.pdispVal) {
        IAccessible* windowAcc = nullptr;
        if (SUCCEEDED(child.pdispVal->QueryInterface(kIidAccessible,
                                                     reinterpret_cast<void**>(&windowAcc)))) {
            ::WindowFromAccessibleObject(windowAcc, &found.window);
            windowAcc->Release();
        }
    }
    ::VariantClear(&child);
    return found;
}

// The children of a client object as AccessibleChildren lists them.
inline std::vector<AccChild> ListedChildren(IAccessible* acc) {
    long count = 0;
    if (FAILED(acc->get_accChildCount(&count)) || count <= 0)
        return {};
    std::vector<VARIANT> children(static_cast<size_t>(count));
    long got = 0;
    if (FAILED(::AccessibleChildren(acc, 0, count, children.data(), &got)))
        return {};
    std::vector<AccChild> out;
    for (long i = 0; i < got; ++i) out.push_back(TakeChild(children[size_t(i)]));
    return out;
}

// The children met by accNavigate: the first child, then the next until there is none (or the
// last, then the previous, `backwards`). A child window comes as its own object: the reader
// steps on from its place, the id after (or before) the one it came from.
inline std::vector<AccChild> NavigatedChildren(IAccessible* acc, bool backwards = false) {
    long count = 0;
    acc->get_accChildCount(&count);
    std::vector<AccChild> out;
    long id = CHILDID_SELF;
    long direction = backwards ? NAVDIR_LASTCHILD : NAVDIR_FIRSTCHILD;
    // One step more than there are children: a list that never ends shows as a longer one.
    for (long steps = 0; steps <= count; ++steps) {
        VARIANT end;
        ::VariantInit(&end);
        if (acc->accNavigate(direction, ChildId(id), &end) != S_OK)
            break;
        const AccChild child = TakeChild(end);
        out.push_back(child);
        if (child.id)
            id = child.id;
        else
            id = !backwards ? id + 1 : id == CHILDID_SELF ? count : id - 1;
        direction = backwards ? NAVDIR_PREVIOUS : NAVDIR_NEXT;
    }
    return out;
}

enum class AccWalk { Children, Navigation };

inline void ReadAccessible(IAccessible* acc, long id, int depth, bool shown, AccWalk walk,
                           std::vector<AccItem>& out);

inline void ReadClient(HWND window, int depth, bool shown, AccWalk walk,
                       std::vector<AccItem>& out) {
    AccRef acc = ClientObject(window);
    if (acc)
        ReadAccessible(acc.get(), CHILDID_SELF, depth, shown, walk, out);
}

inline void ReadAccessible(IAccessible* acc, long id, int depth, bool shown, AccWalk walk,
                           std::vector<AccItem>& out) {
    if (AccState(acc, id) & STATE_SYSTEM_INVISIBLE)
        shown = false;
    out.push_back({depth, AccRole(acc, id), shown, AccName(acc, id), AccValue(acc, id)});
    if (id != CHILDID_SELF)
        return;
    const std::vector<AccChild> children =
        walk == AccWalk::Children ? ListedChildren(acc) : NavigatedChildren(acc);
    for (const AccChild& child : children) {
        if (child.window)
            ReadClient(child.window, depth + 1, shown && ::IsWindowVisible(child.window), walk,
                       out);
        else if (child.id > 0)
            ReadAccessible(acc, child.id, depth + 1, shown, walk, out);
    }
}

// The whole tree under a window's client, depth first, each object's children as
// AccessibleChildren lists them or as accNavigate steps through them.
inline std::vector<AccItem> ReadWindow(HWND window, AccWalk walk = AccWalk::Children) {
    std::vector<AccItem> out;
    ReadClient(window, 0, ::IsWindowVisible(window) != FALSE, walk, out);
    return out;
}

// The names of the visible objects of one role, in reading order.
inline std::vector<std::string> VisibleNames(const std::vector<AccItem>& items, long role) {
    std::vector<std::string> names;
    for (const AccItem& item : items) {
        if (item.visible && item.role == role)
            names.push_back(item.name);
    }
    return names;
}
