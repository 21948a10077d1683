// The windows as a screen reader reads them: a container's windowless controls as children of
// its client object, labels as static text, default actions run after the call returns, and
// the events that tell a reader what changed.

#include "AccReader.h"
#include "Accessible.h"
#include "Label.h"
#include "TestWindow.h"
#include "WinEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The component object library is needed by the objects' marshalling, in-process too.
class Accessibility : public testing::Test {
  protected:
    // S_FALSE, for a thread that is already initialized, passes as well and needs its
    // CoUninitialize just the same.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr))); }
    void TearDown() override { ::CoUninitialize(); }
};

// A container with a window of its own, so it is read as a child window and not by a part id.
class Page : public TContainer {
  public:
    Page(int left, int top, int width, int height) { SetBounds(left, top, width, height); }
};

// A windowless button that counts its clicks.
class Clickable : public TGraphicControl {
  public:
    int clicks = 0;
    long AccRole() const override { return ROLE_SYSTEM_PUSHBUTTON; }
    std::string AccName() const override { return "Выбрать папку"; }
    std::string AccDefaultAction() const override { return "Нажать"; }
    void AccDoDefaultAction() override { ++clicks; }
};

// Windowless and never read: an icon, say.
class Silent : public TGraphicControl {};

// An AccItem without its value, which these comparisons leave out.
struct Row {
    int depth;
    long role;
    bool visible;
    std::string name;
};

std::vector<Row> Rows(const std::vector<AccItem>& items) {
    std::vector<Row> rows;
    for (const AccItem& i : items) rows.push_back({i.depth, i.role, i.visible, i.name});
    return rows;
}

// Stands in the namespace of Row, where the comparison of two vectors looks it up.
bool operator==(const Row& a, const Row& b) {
    return a.depth == b.depth && a.role == b.role && a.visible == b.visible && a.name == b.name;
}

// Found by googletest through the namespace of Row; without it a failure would show the rows as
// raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.depth << ", " << r.role << ", " << r.visible << ", \"" << r.name << "\"}";
}

}  // namespace

// A single mark is dropped, also at the end, and a double one is read as one character: in "&&&x"
// the first two give "&" and the third goes, leaving "&x".
TEST(AccessibleText, AcceleratorMarksAreNotRead) {
    const struct {
        const char* caption;
        const char* read;
    } cases[] = {
        {"&Далее", "Далее"}, {"Сохранить && выйти", "Сохранить & выйти"},
        {"Пап&ка", "Папка"}, {"конец&", "конец"},
        {"&&&x", "&x"},      {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutAccelMarks(c.caption), c.read) << c.caption;
}

// Places follow the order of the SetParent calls. Of the eight objects, seven give rows: the icon
// is left out altogether, while the hidden label stays in the list and is marked invisible.
TEST_F(Accessibility, WindowlessControlsAreChildrenInPlacingOrderThenChildWindows) {
    TestWindow window(300, 200);
    TLabel first, hidden, marked, inner;
    Silent icon;
    Clickable button;
    Page page(10, 100, 200, 60);
    first.SetParent(&window);
    first.SetCaption("Первая строка");
    icon.SetParent(&window);
    hidden.SetParent(&window);
    hidden.SetCaption("Не показана");
    hidden.SetVisible(false);
    marked.SetParent(&window);
    marked.SetCaption("&Папка");
    button.SetParent(&window);
    page.SetParent(&window);
    inner.SetParent(&page);
    inner.SetCaption("На странице");
    window.Show();

    // Depth 0 is the window itself. The page comes after the windowless controls, and its label
    // follows at depth 2 because ReadAccessible goes into a child window at once.
    const std::vector<Row> expected = {
        {0, ROLE_SYSTEM_CLIENT, true, ""},
        {1, ROLE_SYSTEM_STATICTEXT, true, "Первая строка"},
        {1, ROLE_SYSTEM_STATICTEXT, false, "Не показана"},
        {1, ROLE_SYSTEM_STATICTEXT, true, "Папка"},
        {1, ROLE_SYSTEM_PUSHBUTTON, true, "Выбрать папку"},
        {1, ROLE_SYSTEM_CLIENT, true, ""},
        {2, ROLE_SYSTEM_STATICTEXT, true, "На странице"},
    };
    EXPECT_EQ(Rows(ReadWindow(window.Handle())), expected);

    // Hiding the page hides what is on it.
    page.SetVisible(false);
    Settle();
    // The label's own visibility was not touched. ReadAccessible finds the page's window hidden
    // and passes that down, so the label counts as invisible whatever its own state says.
    const std::vector<AccItem> items = ReadWindow(window.Handle());
    // The hidden page and its label must still be listed; the check also guards the back() calls
    // below.
    ASSERT_EQ(items.size(), expected.size());
    EXPECT_EQ(items.back().name, "На странице");
    EXPECT_FALSE(items.back().visible);
}

// Outside the unnamed namespace on purpose: googletest looks for it where AccChild is declared, in
// the global one.
void PrintTo(const AccChild& c, std::ostream* os) {
    *os << (c.window ? "window " : "part ") << (c.window ? long(LONG_PTR(c.window)) : c.id);
}

// The three labels and buttons have ids 1 to 3. The child windows have no id in the list but do
// have places, the page 4 and the edit field 5, from which a reader can step on.
TEST_F(Accessibility, NavigationStepsThroughTheSameListAsTheChildrenPartsFirst) {
    TestWindow window(300, 200);
    TLabel first, hidden;
    Clickable button;
    Page page(10, 100, 200, 60);
    first.SetParent(&window);
    first.SetCaption("Первая строка");
    hidden.SetParent(&window);
    hidden.SetCaption("Не показана");
    hidden.SetVisible(false);
    button.SetParent(&window);
    page.SetParent(&window);
    window.Show();
    // A second child window, so that a step can lead from one window to another.
    const HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 170, 100, 20,
                                        window.Handle(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(edit);
    AccRef acc = ClientObject(window.Handle());
    ASSERT_TRUE(acc);

    const std::vector<AccChild> listed = {
        {1, nullptr}, {2, nullptr}, {3, nullptr}, {0, page.Handle()}, {0, edit}};
    // The walks below are compared with the same list, so a wrong one here stops the test.
    ASSERT_EQ(ListedChildren(acc.get()), listed);
    EXPECT_EQ(NavigatedChildren(acc.get()), listed);
    // Backwards, the first step yields the edit field without an id, so NavigatedChildren takes
    // its place from the count, 5. It goes on to the page at 4 and then to part 3.
    EXPECT_EQ(NavigatedChildren(acc.get(), true),
              std::vector<AccChild>(listed.rbegin(), listed.rend()));

    // One step from each place, as a reader that holds a child's id takes it.
    const struct {
        long direction;
        // The place stepped from: a part's id or a child window's place, and for some rows a
        // number that belongs to no child.
        long from;
        HRESULT result;
        AccChild to;
    } steps[] = {
        {NAVDIR_NEXT, 3, S_OK, {0, page.Handle()}},  // the last part to the first window
        {NAVDIR_PREVIOUS, 4, S_OK, {3, nullptr}},    // and back
        {NAVDIR_NEXT, 4, S_OK, {0, edit}},           // from a window to a window
        {NAVDIR_PREVIOUS, 5, S_OK, {0, page.Handle()}},
        {NAVDIR_NEXT, 5, S_FALSE, {}},  // past either end: nothing
        {NAVDIR_PREVIOUS, 1, S_FALSE, {}},
        {NAVDIR_NEXT, 6, E_INVALIDARG, {}},  // no such child
        {NAVDIR_NEXT, -2, E_INVALIDARG, {}},
        {NAVDIR_FIRSTCHILD, 2, E_INVALIDARG, {}},  // a part has no children of its own
        {NAVDIR_LASTCHILD, 4, E_INVALIDARG, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "direction " << step.direction << " from " << step.from);
        VARIANT end;
        ::VariantInit(&end);
        EXPECT_EQ(acc->accNavigate(step.direction, ChildId(step.from), &end), step.result);
        // A step that finds nothing must leave the result empty, not just return another code.
        if (step.result != S_OK) {
            EXPECT_EQ(end.vt, VT_EMPTY);
        }
        // Also clears the VARIANT and so releases a window's object. An empty one gives a default
        // AccChild, which matches the empty targets in the table.
        EXPECT_EQ(TakeChild(end), step.to);
    }

    // Without children there is no first one.
    TestWindow empty(100, 50);
    empty.Show();
    AccRef none = ClientObject(empty.Handle());
    ASSERT_TRUE(none);
    // The very first step must fail here, or the list would hold an entry.
    EXPECT_TRUE(NavigatedChildren(none.get()).empty());
    ::DestroyWindow(edit);
}

// The label is the sole control and so has id 1. Its bounds are given relative to the client area,
// while accLocation and accHitTest work in screen coordinates.
TEST_F(Accessibility, ALabelIsWhereItIsDrawnAndFoundThereByHitTest) {
    TestWindow window(300, 200);
    TLabel label;
    label.SetParent(&window);
    label.SetCaption("Текст");
    label.SetBounds(40, 30, 80, 16);
    label.SetAutoSize(false);
    window.Show();
    AccRef acc = ClientObject(window.Handle());
    ASSERT_TRUE(acc);

    // The client area's corner on the screen: the label at 40, 30 is expected at that corner plus
    // 40 and 30.
    POINT origin{0, 0};
    ::ClientToScreen(window.Handle(), &origin);
    long left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(acc->accLocation(&left, &top, &width, &height, ChildId(1)), S_OK);
    EXPECT_EQ(left, origin.x + 40);
    EXPECT_EQ(top, origin.y + 30);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 16);
    EXPECT_TRUE(AccState(acc.get(), 1) & STATE_SYSTEM_READONLY);

    VARIANT hit;
    ::VariantInit(&hit);
    // 45, 35 lies in the label, which spans 40 to 120 across and 30 to 46 down.
    ASSERT_EQ(acc->accHitTest(origin.x + 45, origin.y + 35, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, 1);
    ::VariantClear(&hit);
    // 200, 150 lies outside the label, so the window answers for itself instead of reporting no
    // hit.
    ASSERT_EQ(acc->accHitTest(origin.x + 200, origin.y + 150, &hit), S_OK);
    // The type is tested first because lVal means something only for VT_I4.
    EXPECT_TRUE(hit.vt == VT_I4 && hit.lVal == CHILDID_SELF);
    ::VariantClear(&hit);
}

// The ids follow the SetParent calls and not the declarations: the label is 1, the button 2.
TEST_F(Accessibility, ADefaultActionRunsAfterTheCallReturnsAndNotOnAHiddenControl) {
    TestWindow window(300, 200);
    Clickable button;
    TLabel label;
    label.SetParent(&window);
    label.SetCaption("Подпись");
    button.SetParent(&window);
    window.Show();
    AccRef acc = ClientObject(window.Handle());
    ASSERT_TRUE(acc);

    EXPECT_EQ(AccDefaultAction(acc.get(), 2), "Нажать");
    ASSERT_EQ(acc->accDoDefaultAction(ChildId(2)), S_OK);
    // The action may open a box: the client's call has returned before it runs.
    EXPECT_EQ(button.clicks, 0);
    Settle();
    EXPECT_EQ(button.clicks, 1);

    EXPECT_EQ(acc->accDoDefaultAction(ChildId(1)), DISP_E_MEMBERNOTFOUND);  // a label
    // Accepted while the button is still visible, then the button is hidden before the action has
    // run. The count staying at 1 shows that visibility is checked again at that later moment.
    ASSERT_EQ(acc->accDoDefaultAction(ChildId(2)), S_OK);
    button.SetVisible(false);
    Settle();
    EXPECT_EQ(button.clicks, 1);
}

// The label "still" is child 1 and "changing" is child 2, so an event sent for the wrong child
// shows up in the checks.
TEST_F(Accessibility, ACaptionChangeAndShowingOrHidingAreAnnouncedForThatChild) {
    TestWindow window(300, 200);
    TLabel still, changing;
    still.SetParent(&window);
    still.SetCaption("Обновление");
    changing.SetParent(&window);
    changing.SetCaption("Подготовка...");
    window.Show();
    AccRef acc = ClientObject(window.Handle());
    ASSERT_TRUE(acc);

    std::vector<std::string> heard;
    // Made after the window is shown, so the first captions and the showing are not recorded. The
    // range from SHOW to NAMECHANGE takes in HIDE as well. Declared after heard and acc, which its
    // callback uses, it is destroyed before them.
    WinEventRecorder events(EVENT_OBJECT_SHOW, EVENT_OBJECT_NAMECHANGE, [&](const WinEvent& e) {
        if (e.event == EVENT_OBJECT_NAMECHANGE && e.window == window.Handle())
            heard.push_back(AccName(acc.get(), e.child));
    });
    ASSERT_TRUE(events.Hooked());
    // A reader reads the name when the event reaches it: the messages run between files.
    changing.SetCaption("C:\\Q\\quenlar.exe");
    // Settling after each change matters: the callback asks for the name when the event arrives,
    // so two changes in a row could both be heard with the later text.
    Settle();
    changing.SetCaption("C:\\Q\\quenlar.exe");  // the same text: nothing to say
    Settle();
    changing.SetCaption("C:\\Q\\readme.txt");
    Settle();
    // Two entries for three SetCaption calls, as the repeated text announces nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"C:\\Q\\quenlar.exe", "C:\\Q\\readme.txt"}));
    for (const WinEvent& e : events.Of(EVENT_OBJECT_NAMECHANGE, window.Handle())) {
        EXPECT_EQ(e.object, OBJID_CLIENT);
        EXPECT_EQ(e.child, 2);
    }

    // Both changes come without a pause between them, yet each must bring its own event; they are
    // not merged or dropped because the label ends up visible again.
    still.SetVisible(false);
    still.SetVisible(true);
    Settle();
    const auto hidden = events.Of(EVENT_OBJECT_HIDE, window.Handle());
    const auto shown = events.Of(EVENT_OBJECT_SHOW, window.Handle());
    // Fatal checks, because the first elements are read right after.
    ASSERT_EQ(hidden.size(), 1u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(hidden[0].child, 1);
    EXPECT_EQ(shown[0].child, 1);
}

TEST_F(Accessibility, TheObjectOutlivingItsWindowAnswersWithAnError) {
    // Declared outside the block so that this reference outlives the window. It is released when
    // the test body ends, before TearDown closes the library.
    AccRef acc;
    {
        TestWindow window(100, 50);
        TLabel label;
        label.SetParent(&window);
        label.SetCaption("Текст");
        window.Show();
        acc = ClientObject(window.Handle());
        ASSERT_TRUE(acc);
        // Shows that the object worked while the window lived, so the failure below comes from the
        // window's end.
        EXPECT_EQ(AccName(acc.get(), 1), "Текст");
    }
    BSTR name = nullptr;
    EXPECT_TRUE(FAILED(acc->get_accName(ChildId(1), &name)));
    // Starts at -1 so that the 0 below must have been written by the call. The count succeeds
    // where the name fails: a reader that asks for it finds no children left to visit.
    long count = -1;
    EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}
