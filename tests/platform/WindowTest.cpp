/*
 * Checks the main window's message queue, focus state and frame size, and the recording of message
 * boxes. A test creates a window from a shared set of parameters, posts or sends messages, and
 * looks at what its window procedure received. Posted messages wait for PumpMessages, while sent
 * ones reach the procedure at once and return its result. The switch that makes a creation fail
 * and the list of message boxes are shared by the whole process, so the tests that use them leave
 * them reset.
 */
#include "platform/win/Window.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Recorder {
    std::vector<Message> got;
    WindowProc Proc() {
        // The lambda keeps a pointer to this Recorder, so the Recorder must outlive the window.
        // Returning the message number plus one lets a test see that the result of Send came from
        // the procedure.
        return [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            got.push_back({msg, w, l});
            return static_cast<intptr_t>(msg) + 1;
        };
    }
};

WindowCreateParams Params(WindowProc proc) {
    WindowCreateParams p;
    p.className = "ZorvMainWindow";
    p.caption = "Zorv";
    p.style = WS_POPUP;
    p.exStyle = WS_EX_APPWINDOW;
    p.width = 800;
    p.height = 600;
    p.proc = std::move(proc);
    return p;
}

} // namespace

TEST(MainWindow, CreationCanBeMadeToFailOnce) {
    MainWindow w;
    // The flag is static and is used up by the next Create, so the second attempt on the same
    // window succeeds.
    MainWindow::failNextCreate = true;
    EXPECT_FALSE(w.Create(Params({})));
    EXPECT_FALSE(w.Exists());
    EXPECT_FALSE(MainWindow::failNextCreate);
    ASSERT_TRUE(w.Create(Params({})));
    EXPECT_TRUE(w.Exists());
    EXPECT_EQ(w.Params().caption, "Zorv");
    EXPECT_EQ(w.Params().width, 800);
    EXPECT_EQ(w.Params().style, WS_POPUP);
}

TEST(MainWindow, PumpDeliversInOrderUntilDestroyed) {
    Recorder rec;
    MainWindow w;
    // The fourth message is posted from inside the procedure while the pump runs. It joins the end
    // of the queue and is delivered by the same PumpMessages call, after the three posted earlier.
    ASSERT_TRUE(w.Create(Params([&](uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
        rec.got.push_back({msg, wp, lp});
        if (msg == WM_SYSCOMMAND && wp == SC_SCREENSAVE) w.Post(WM_KILLFOCUS); // posted mid-pump
        return 0;
    })));
    w.Post(WM_ACTIVATE, 1);
    w.Post(WM_SYSCOMMAND, SC_SCREENSAVE, 5);
    w.Post(WM_SYSCOMMAND, SC_MONITORPOWER);
    EXPECT_TRUE(rec.got.empty()); // nothing before the pump
    w.PumpMessages();
    ASSERT_EQ(rec.got.size(), 4u);
    EXPECT_EQ(rec.got[0].msg, WM_ACTIVATE);
    EXPECT_EQ(rec.got[1].wparam, SC_SCREENSAVE);
    EXPECT_EQ(rec.got[1].lparam, 5);
    EXPECT_EQ(rec.got[2].wparam, SC_MONITORPOWER);
    EXPECT_EQ(rec.got[3].msg, WM_KILLFOCUS);

    rec.got.clear();
    // Destruction is queued like a message: the window still exists until the pump reaches it, and
    // what was posted behind it is dropped.
    w.RequestDestroy();
    w.Post(WM_ACTIVATE, 1); // after the destruction: never delivered
    EXPECT_TRUE(w.Exists());
    w.PumpMessages();
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].msg, WM_DESTROY);
    EXPECT_FALSE(w.Exists());
    // On a destroyed window a post is ignored and Send returns 0 without calling the procedure, so
    // the count stays at 1.
    w.Post(WM_ACTIVATE, 1);
    w.PumpMessages();
    EXPECT_EQ(w.Send(WM_ACTIVATE, 1), 0);
    EXPECT_EQ(rec.got.size(), 1u);
}

TEST(MainWindow, SendDeliversAtOnce) {
    Recorder rec;
    MainWindow w;
    ASSERT_TRUE(w.Create(Params(rec.Proc())));
    w.Post(WM_KILLFOCUS);
    // Overtakes the WM_KILLFOCUS posted before it, which stays in the queue because nothing pumps
    // here.
    EXPECT_EQ(w.Send(WM_SYSCOMMAND, SC_SCREENSAVE), intptr_t(WM_SYSCOMMAND + 1));
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].msg, WM_SYSCOMMAND);

    MainWindow bare; // no procedure: messages are consumed
    ASSERT_TRUE(bare.Create(Params({})));
    bare.Post(WM_ACTIVATE, 1);
    bare.PumpMessages();
    // A window without a procedure still carries out the destruction itself.
    EXPECT_EQ(bare.Send(WM_DESTROY), 0);
    EXPECT_FALSE(bare.Exists());
}

TEST(MainWindow, FocusAndMinimisedState) {
    MainWindow w;
    ASSERT_TRUE(w.Create(Params({})));
    EXPECT_FALSE(w.Focused());
    w.Show();
    EXPECT_TRUE(w.Focused());
    EXPECT_FALSE(w.Minimised());
    w.Minimise();
    EXPECT_TRUE(w.Minimised());
    w.RemoveFocus();
    EXPECT_FALSE(w.Focused());
    w.Show();
    EXPECT_FALSE(w.Minimised());
    EXPECT_TRUE(w.Focused());

    w.Post(WM_ACTIVATE, 0); // inactive
    w.PumpMessages();
    EXPECT_FALSE(w.Focused());
    // The low word, 2, decides that the window is active; the set high word must not turn that
    // into a loss of focus.
    w.Post(WM_ACTIVATE, 0x00010002); // activated by a click, minimised flag in the high word
    w.PumpMessages();
    EXPECT_TRUE(w.Focused());
    w.Send(WM_KILLFOCUS);
    EXPECT_FALSE(w.Focused());
}

TEST(AdjustWindowRect, FrameForWindowedStyleOnly) {
    struct Case {
        uint32_t style, exStyle;
        int width, height;
    };
    // The frame adds 6 to the width and 28 to the height, giving 806 by 628. WS_POPUP suppresses
    // it even together with WS_SYSMENU, and the extended style changes nothing.
    const Case cases[] = {
        {WS_POPUP, WS_EX_APPWINDOW, 800, 600},
        {WS_POPUP | WS_SYSMENU, 0, 800, 600},
        {WS_SYSMENU, WS_EX_WINDOWEDGE, 806, 628},
        {WS_SYSMENU, 0, 806, 628},
    };
    for (const Case& c : cases) {
        int w = 800, h = 600;
        AdjustWindowRect(w, h, c.style, c.exStyle);
        EXPECT_EQ(w, c.width) << c.style;
        EXPECT_EQ(h, c.height) << c.style;
    }
}

TEST(MessageBox, RecordedAndWrittenAsUtf8) {
    ClearMessageBoxes();
    testing::internal::CaptureStderr();
    // Text and caption are handed over and recorded in Windows-1251, while the line written to
    // stderr is UTF-8 with the caption first.
    ShowMessageBox(Utf8ToCp1251("Не найден файл"), "Zorv");
    ShowMessageBox("second", Utf8ToCp1251("Ошибка"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Zorv: Не найден файл\nОшибка: second\n");
    ASSERT_EQ(MessageBoxes().size(), 2u);
    EXPECT_EQ(MessageBoxes()[0].text, Utf8ToCp1251("Не найден файл"));
    EXPECT_EQ(MessageBoxes()[0].caption, "Zorv");
    EXPECT_EQ(MessageBoxes()[1].caption, Utf8ToCp1251("Ошибка"));
    ClearMessageBoxes();
    EXPECT_TRUE(MessageBoxes().empty());
}
