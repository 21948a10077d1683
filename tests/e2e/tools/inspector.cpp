// Looks at the windows on the display from outside, for the end-to-end tests.
//
//   inspector list [--all] [--pid N] [--class C]
//       every top-level window (visible ones unless --all) and all its child windows
//   inspector wait [--pid N] [--class C] [--text T] [--timeout MS] [--gone]
//       waits until a matching visible top-level window exists (or, with --gone, none does),
//       then lists it; exit code 1 on timeout
//   inspector settext HWND TEXT | inspector settext HWND @FILE
//       sets a window's text with WM_SETTEXT (FILE holds the text in UTF-8)
//   inspector pid
//       prints this process's id (to tell Windows ids from Unix ones)
//   inspector ping HWND [TIMEOUT_MS]
//       sends WM_NULL and prints how many milliseconds the window took to answer; exit code 1
//       when it did not answer within TIMEOUT_MS (default 1000)
//   inspector calls HWND N [--mta]
//       where a reading's time goes: the mean microseconds of N of each of a message round
//       trip (WM_NULL), an object fetched (AccessibleObjectFromWindow) and one call on it
//       (get_accChildCount), as tab-separated name=value fields; with --mta from a thread of
//       the multithreaded apartment, as a screen reader's worker thread may call
//   inspector acc HWND [--navigate] [--do NAME | --times N --gap MS]
//       the window's client as a screen reader reads it, through Active Accessibility from
//       this process: one object a line, depth first, a child window read through its client:
//         depth role visible name value action
//       role is the MSAA role number; visible is 0 when the object or one above it has the
//       invisible state. Each object's children are those AccessibleChildren lists, or with
//       --navigate those met by accNavigate from the first child to the last. With --do, runs
//       the default action of the first visible object named NAME instead; exit code 1 when
//       there is none or it fails. With --times, reads N times MS milliseconds apart (a program
//       start is too slow to follow a moving gauge), each reading followed by a line
//         end ms
//       with the milliseconds that reading took.
//
// Output: UTF-8, one window a line, tab-separated name=value fields in a fixed order:
//   hwnd parent owner pid depth class visible enabled focus active rect client text
// rect is left,top,right,bottom on the screen; client is width,height; focus and active come
// from the window's thread. In class and text a backslash is written \\, a tab \t, CR \r, LF \n.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "WideText.h"

namespace {

struct Filter {
    bool all = false;
    DWORD pid = 0;
    std::wstring cls;
    std::wstring text;
};

std::string Escape(const std::wstring& wide) {
    std::string out;
    for (char c : Narrow(wide)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::wstring TextOf(HWND window) {
    // WM_GETTEXT with a time limit: a hung window must not hang the tests.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 1000, &copied);
    text.resize(copied);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::string Handle(HWND window) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return buffer;
}

void PrintWindow(HWND window, int depth) {
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(thread, &gui);
    RECT rect{}, client{};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    std::ostringstream line;
    HWND parent = GetAncestor(window, GA_PARENT);
    if (parent == GetDesktopWindow())
        parent = nullptr;
    line << "hwnd=" << Handle(window) << "\tparent=" << Handle(parent)
         << "\towner=" << Handle(GetWindow(window, GW_OWNER)) << "\tpid=" << pid
         << "\tdepth=" << depth << "\tclass=" << Escape(ClassOf(window))
         << "\tvisible=" << (IsWindowVisible(window) ? 1 : 0)
         << "\tenabled=" << (IsWindowEnabled(window) ? 1 : 0)
         << "\tfocus=" << (gui.hwndFocus == window ? 1 : 0)
         << "\tactive=" << (gui.hwndActive == window ? 1 : 0) << "\trect=" << rect.left << ','
         << rect.top << ',' << rect.right << ',' << rect.bottom << "\tclient=" << client.right
         << ',' << client.bottom << "\ttext=" << Escape(TextOf(window)) << '\n';
    const std::string text = line.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void PrintChildren(HWND parent, int depth) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        PrintWindow(child, depth);
        PrintChildren(child, depth + 1);
    }
}

bool Matches(HWND window, const Filter& f) {
    if (!f.all && !IsWindowVisible(window))
        return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (f.pid && pid != f.pid)
        return false;
    if (!f.cls.empty() && ClassOf(window) != f.cls)
        return false;
    if (!f.text.empty() && TextOf(window) != f.text)
        return false;
    return true;
}

std::vector<HWND> TopLevel(const Filter& f) {
    struct Search {
        const Filter* filter;
        std::vector<HWND> found;
    } search{&f, {}};
    EnumWindows(
        [](HWND window, LPARAM param) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (Matches(window, *s->filter))
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void List(const std::vector<HWND>& windows) {
    for (HWND window : windows) {
        PrintWindow(window, 0);
        PrintChildren(window, 1);
    }
    std::fflush(stdout);
}

std::wstring ReadUtf8File(const std::wstring& path) {
    std::string content;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
        std::fclose(file);
    }
    return Widen(content);
}

// Spelt out: mingw's oleacc import library holds a broken copy of this identifier.
constexpr IID kIidAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct AccWalk {
    std::wstring doName;  // empty: list
    bool navigate = false;
    bool done = false;
    bool failed = false;
};

// One of the text properties, read by `get` into the string it hands back.
template <class Get>
std::wstring AccText(Get get) {
    BSTR text = nullptr;
    const HRESULT hr = get(&text);
    std::wstring out = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return out;
}

void WalkAccessible(IAccessible* acc, long id, int depth, bool shown, AccWalk& walk);

void WalkClient(HWND window, int depth, bool shown, AccWalk& walk) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), kIidAccessible,
                                          reinterpret_cast<void**>(&acc))) ||
        !acc)
        return;
    WalkAccessible(acc, CHILDID_SELF, depth, shown, walk);
    acc->Release();
}

VARIANT Self(long id) {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = id;
    return self;
}

void WalkAccessible(IAccessible* acc, long id, int depth, bool shown, AccWalk& walk) {
    const VARIANT self = Self(id);
    VARIANT role, state;
    VariantInit(&role);
    VariantInit(&state);
    acc->get_accRole(self, &role);
    acc->get_accState(self, &state);
    const std::wstring name = AccText([&](BSTR* t) { return acc->get_accName(self, t); });
    const std::wstring value = AccText([&](BSTR* t) { return acc->get_accValue(self, t); });
    const std::wstring action =
        AccText([&](BSTR* t) { return acc->get_accDefaultAction(self, t); });
    if (state.vt == VT_I4 && (state.lVal & STATE_SYSTEM_INVISIBLE))
        shown = false;
    if (!walk.doName.empty()) {
        if (!walk.done && shown && name == walk.doName) {
            walk.done = true;
            walk.failed = FAILED(acc->accDoDefaultAction(self));
            return;
        }
    } else {
        std::ostringstream line;
        line << "depth=" << depth << "\trole=" << (role.vt == VT_I4 ? role.lVal : 0)
             << "\tvisible=" << (shown ? 1 : 0) << "\tname=" << Escape(name)
             << "\tvalue=" << Escape(value) << "\taction=" << Escape(action) << '\n';
        const std::string out = line.str();
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (id != CHILDID_SELF)
        return;  // a simple element has no children
    long count = 0;
    if (FAILED(acc->get_accChildCount(&count)) || count <= 0)
        return;
    std::vector<VARIANT> children(static_cast<size_t>(count));
    long got = 0;
    if (walk.navigate) {
        // A child window comes as its own object: the next step starts from the id after.
        for (long at = CHILDID_SELF; got < count; ++got) {
            if (acc->accNavigate(got ? NAVDIR_NEXT : NAVDIR_FIRSTCHILD, Self(at),
                                 &children[size_t(got)]) != S_OK)
                break;
            const VARIANT& child = children[size_t(got)];
            at = child.vt == VT_I4 ? child.lVal : at + 1;
        }
    } else if (FAILED(AccessibleChildren(acc, 0, count, children.data(), &got))) {
        return;
    }
    for (long i = 0; i < got; ++i) {
        VARIANT& child = children[size_t(i)];
        if (child.vt == VT_I4) {
            WalkAccessible(acc, child.lVal, depth + 1, shown, walk);
        } else if (child.vt == VT_DISPATCH && child.pdispVal) {
            // A child window: read through its client, as its own object would be.
            IAccessible* windowAcc = nullptr;
            HWND window = nullptr;
            if (SUCCEEDED(child.pdispVal->QueryInterface(kIidAccessible,
                                                         reinterpret_cast<void**>(&windowAcc)))) {
                WindowFromAccessibleObject(windowAcc, &window);
                windowAcc->Release();
            }
            if (window)
                WalkClient(window, depth + 1, shown && IsWindowVisible(window), walk);
        }
        VariantClear(&child);
    }
}

// The mean microseconds of `count` runs of `step`.
template <class Step>
long long MeanMicroseconds(long count, Step step) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < count; ++i)
        step();
    QueryPerformanceCounter(&end);
    return (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart / count;
}

int Calls(HWND window, long count, bool mta) {
    if (!IsWindow(window) || count <= 0)
        return 1;
    CoInitializeEx(nullptr, mta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
    const auto fetch = [window] {
        IAccessible* acc = nullptr;
        if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), kIidAccessible,
                                              reinterpret_cast<void**>(&acc))))
            return static_cast<IAccessible*>(nullptr);
        return acc;
    };
    IAccessible* acc = fetch();
    if (!acc) {
        CoUninitialize();
        return 1;
    }
    const long long message = MeanMicroseconds(count, [window] {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    });
    const long long fetched = MeanMicroseconds(count, [&fetch] {
        if (IAccessible* other = fetch())
            other->Release();
    });
    const long long call = MeanMicroseconds(count, [acc] {
        long children = 0;
        acc->get_accChildCount(&children);
    });
    acc->Release();
    CoUninitialize();
    std::printf("message=%lld\tfetch=%lld\tcall=%lld\n", message, fetched, call);
    return 0;
}

int Usage() {
    std::fputs(
        "usage: inspector list [--all] [--pid N] [--class C]\n"
        "       inspector wait [--pid N] [--class C] [--text T] [--timeout MS] [--gone]\n"
        "       inspector settext HWND TEXT|@FILE\n"
        "       inspector pid\n"
        "       inspector ping HWND [TIMEOUT_MS]\n"
        "       inspector calls HWND N [--mta]\n"
        "       inspector acc HWND [--navigate] [--do NAME | --times N --gap MS]\n",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return Usage();
    const std::wstring command = argv[1];
    if (command == L"pid") {
        std::printf("%lu\n", GetCurrentProcessId());
        return 0;
    }
    if (command == L"ping") {
        if (argc != 3 && argc != 4)
            return Usage();
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 0)));
        const UINT timeoutMs = argc == 4 ? UINT(wcstoul(argv[3], nullptr, 10)) : 1000;
        const DWORD start = GetTickCount();
        DWORD_PTR result = 0;
        const bool answered =
            IsWindow(window) &&
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result);
        std::printf("%lu\n", GetTickCount() - start);
        return answered ? 0 : 1;
    }
    if (command == L"calls") {
        const bool mta = argc == 5 && std::wstring(argv[4]) == L"--mta";
        if (argc != 4 && !mta)
            return Usage();
        return Calls(reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 0))),
                     wcstol(argv[3], nullptr, 10), mta);
    }
    if (command == L"acc") {
        if (argc < 3)
            return Usage();
        AccWalk walk;
        long times = 1;
        DWORD gap = 0;
        bool repeated = false, gapGiven = false;
        for (int i = 3; i < argc; ++i) {
            const std::wstring arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == L"--navigate") {
                walk.navigate = true;
            } else if (arg == L"--do" && hasValue) {
                walk.doName = argv[++i];
            } else if (arg == L"--times" && hasValue) {
                times = wcstol(argv[++i], nullptr, 10);
                repeated = true;
            } else if (arg == L"--gap" && hasValue) {
                gap = DWORD(wcstoul(argv[++i], nullptr, 10));
                gapGiven = true;
            } else {
                return Usage();
            }
        }
        if (repeated != gapGiven || (repeated && !walk.doName.empty()))
            return Usage();
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 0)));
        if (!IsWindow(window))
            return 1;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        for (long i = 0; i < times && IsWindow(window); ++i) {
            if (i > 0)
                Sleep(gap);
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            WalkClient(window, 0, IsWindowVisible(window), walk);
            QueryPerformanceCounter(&end);
            if (repeated)
                std::printf("end\t%lld\n",
                            (end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
            std::fflush(stdout);
        }
        CoUninitialize();
        return walk.doName.empty() || (walk.done && !walk.failed) ? 0 : 1;
    }
    if (command == L"settext") {
        if (argc != 4)
            return Usage();
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 0)));
        std::wstring text = argv[3];
        if (!text.empty() && text[0] == L'@')
            text = ReadUtf8File(text.substr(1));
        DWORD_PTR result = 0;
        if (!IsWindow(window) ||
            !SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                 SMTO_ABORTIFHUNG, 2000, &result)) {
            std::fputs("inspector: cannot set the text\n", stderr);
            return 1;
        }
        return 0;
    }

    Filter filter;
    int timeoutMs = 10000;
    bool gone = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--all") {
            filter.all = true;
        } else if (arg == L"--gone") {
            gone = true;
        } else if (arg == L"--pid" && hasValue) {
            filter.pid = DWORD(wcstoul(argv[++i], nullptr, 0));
        } else if (arg == L"--class" && hasValue) {
            filter.cls = argv[++i];
        } else if (arg == L"--text" && hasValue) {
            filter.text = argv[++i];
        } else if (arg == L"--timeout" && hasValue) {
            timeoutMs = int(wcstol(argv[++i], nullptr, 10));
        } else {
            return Usage();
        }
    }

    if (command == L"list") {
        List(TopLevel(filter));
        return 0;
    }
    if (command == L"wait") {
        const DWORD deadline = GetTickCount() + DWORD(timeoutMs);
        for (;;) {
            const std::vector<HWND> found = TopLevel(filter);
            if (gone ? found.empty() : !found.empty()) {
                List(found);
                return 0;
            }
            if (GetTickCount() > deadline)
                return 1;
            Sleep(50);
        }
    }
    return Usage();
}
