// The settings program's window, driven on a virtual display: the program
// runs in a temporary game folder with the sample language files and a
// stand-in game; the test finds its window by title, clicks at the points of
// the layout table the program reports, picks items by keyboard, presses its
// buttons, and reads the files it writes. Screenshots are kept beside the
// test's build folder. Run through tests/support/with-xvfb.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A command's standard output without its last line end.
std::string Sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct Child {
    pid_t pid = -1;
    int status = -1;
    bool done = false;

    // The exit code, or -1 when the process did not end within the time
    // (it is killed then) or ended by a signal.
    int Wait(int ms = 60000) {
        for (int t = 0; !done && t < ms; t += 20) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                done = true;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                break;
            }
            Sleep(20);
        }
        if (!done) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            done = true;
        }
        return status;
    }
    bool Running() {
        if (done) return false;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            done = true;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        return !done;
    }
    ~Child() {
        if (pid > 0 && !done) Wait(0);
    }
};

// Starts a program in a folder with changes to the environment ("NAME=value"
// sets, "NAME" alone removes); its standard error goes to `err`.
void Spawn(Child& c, const std::vector<std::string>& argv, const std::string& cwd,
           const std::vector<std::string>& env, const std::string& err) {
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!err.empty()) freopen(err.c_str(), "w", stderr);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
}

struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
    bool shown = false;
    std::string caption;
};

struct Layout {
    std::string title;
    std::map<std::string, Placed> controls;
};

class SetupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under with-xvfb.sh";
        ASSERT_FALSE(Sh("command -v xdotool").empty()) << "xdotool is missing (scripts/deps.sh)";
        ASSERT_FALSE(Sh("command -v import").empty()) << "imagemagick is missing (scripts/deps.sh)";
        char tmpl[] = "/tmp/zorvsetupview-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        program_ = root_ + "/game/";
        work_ = root_ + "/work/";
        fs::create_directories(program_ + "data/local");
        fs::create_directories(work_);
        const std::string built = ZORV_PROGRAM_BUILD_DIR;
        fs::copy_file(built + "/setup", program_ + "setup");
        for (const char* lang : {"setup_eng.txt", "setup_rus.txt"})
            fs::copy_file(std::string(ZORV_DATA_DIR) + "/local/" + lang,
                          program_ + "data/local/" + lang);
        // The stand-in game records how it was started.
        WriteFile(program_ + "zorv",
                  "#!/bin/sh\n"
                  "size=$(wc -c < config.bin 2>/dev/null || echo none)\n"
                  "echo \"$0|$#|$(pwd)/|$size\" >> \"$(dirname \"$0\")/ran.txt\"\n");
        fs::permissions(program_ + "zorv", fs::perms::owner_all);
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }

    void StartSetup(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        std::vector<std::string> argv = {program_ + "setup"};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("ZORV_SETUP_LAYOUT=" + work_ + "layout.txt");
        env.push_back("LC_ALL");
        env.push_back("LC_MESSAGES");
        bool lang = false;
        for (const std::string& e : env)
            lang |= e.rfind("LANG=", 0) == 0;
        if (!lang) env.push_back("LANG=en_US.UTF-8");
        Spawn(setup_, argv, work_, env, work_ + "setup.err");
        FindWindow();
    }

    // xdotool's own wait can fail when other windows go while it looks, so
    // the search is tried again until the window is shown. A busy machine
    // can take long to bring it up: up to a minute is waited.
    void FindWindow() {
        for (int t = 0; t < 600 && window_.empty(); ++t) {
            window_ = Sh("xdotool search --onlyvisible --name 'Zorv' 2>/dev/null | head -n 1");
            if (window_.empty()) Sleep(100);
        }
        ASSERT_FALSE(window_.empty())
            << "no window came up; stderr: " << ReadFile(work_ + "setup.err");
        for (int t = 0; t < 600 && !fs::exists(work_ + "layout.txt"); ++t)
            Sleep(100);
        ASSERT_TRUE(fs::exists(work_ + "layout.txt")) << "the window wrote no layout";
        Sleep(300);
    }

    // The windows shown on the screen, a menu's among them while it is open.
    int ShownWindows() {
        const std::string ids =
            Sh("xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null");
        return ids.empty() ? 0 : int(std::count(ids.begin(), ids.end(), '\n')) + 1;
    }

    Layout ReadLayout() {
        Layout l;
        std::istringstream in(ReadFile(work_ + "layout.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                f.push_back(line.substr(start, tab - start));
            f.push_back(line.substr(start));
            if (f.size() == 2 && f[0] == "title") l.title = f[1];
            if (f.size() == 7)
                l.controls[f[0]] = {std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]),
                                    std::stoi(f[4]), f[5] == "1",     f[6]};
        }
        return l;
    }

    // Clicks the middle of the control and gives the window time to answer.
    void Click(const std::string& control) {
        const Layout l = ReadLayout();
        ASSERT_TRUE(l.controls.count(control)) << control;
        const Placed& p = l.controls.at(control);
        Sh("xdotool mousemove --window " + window_ + " " + std::to_string(p.x + p.w / 2) + " " +
           std::to_string(p.y + p.h / 2) + " click 1");
        Sleep(600);
    }
    // Clicks a control that opens a menu and waits until the menu is shown,
    // so the keys that follow reach it.
    void OpenMenu(const std::string& control) {
        const int before = ShownWindows();
        ASSERT_NO_FATAL_FAILURE(Click(control));
        int now = before;
        for (int t = 0; t < 300 && (now = ShownWindows()) <= before; ++t)
            Sleep(100);
        ASSERT_GT(now, before) << "no menu opened on " << control;
        Sleep(200);
    }
    void Keys(const std::string& keys) {
        Sh("xdotool key " + keys);
        Sleep(600);
    }
    void Close() { Sh("xdotool windowfocus --sync " + window_ + " key Escape"); }
    std::string Title() { return Sh("xdotool getwindowname " + window_); }
    // The title once it reads `want`, or what it reads after thirty seconds.
    std::string TitleBecomes(const std::string& want) {
        std::string t;
        for (int i = 0; i < 300 && (t = Title()) != want; ++i)
            Sleep(100);
        return t;
    }

    // The window's picture, kept under the test's build folder.
    std::string Screenshot(const std::string& name, std::string window = "") {
        if (window.empty()) window = window_;
        const std::string dir = std::string(ZORV_SCREENSHOT_DIR) + "/";
        fs::create_directories(dir);
        const std::string png = dir + name + ".png";
        Sh("import -window " + window + " " + png);
        return png;
    }

    std::string Record() { return ReadFile(work_ + "config.bin"); }
    static uint32_t U32(const std::string& r, size_t off) {
        return uint32_t(uint8_t(r[off])) | uint32_t(uint8_t(r[off + 1])) << 8 |
               uint32_t(uint8_t(r[off + 2])) << 16 | uint32_t(uint8_t(r[off + 3])) << 24;
    }

    std::string root_, program_, work_, window_;
    Child setup_;
};

// The pixels of a PNG as 8-bit RGB, through ImageMagick.
struct Pixels {
    int w = 0, h = 0;
    std::string rgb;
    int Luma(int x, int y) const {
        const size_t i = (size_t(y) * w + x) * 3;
        return (299 * uint8_t(rgb[i]) + 587 * uint8_t(rgb[i + 1]) + 114 * uint8_t(rgb[i + 2])) /
               1000;
    }
};

Pixels ReadPixels(const std::string& png) {
    Pixels p;
    const std::string ppm = png + ".ppm";
    Sh("convert " + png + " -depth 8 ppm:" + ppm);
    std::istringstream in(ReadFile(ppm));
    std::string magic;
    int max = 0;
    in >> magic >> p.w >> p.h >> max;
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(ppm);
    if (magic != "P6" || p.rgb.size() < size_t(p.w) * p.h * 3) p.w = p.h = 0;
    return p;
}

// The share of rows along a group's left edge where the frame's line stands
// out from the grey inside the group.
double FrameShare(const Pixels& px, const Placed& g) {
    int rows = 0, framed = 0;
    for (int y = g.y + 12; y < g.y + g.h - 4; ++y, ++rows) {
        const int inside = px.Luma(g.x + 5, y);
        if (std::abs(px.Luma(g.x, y) - inside) > 30 || std::abs(px.Luma(g.x + 1, y) - inside) > 30)
            ++framed;
    }
    return rows ? double(framed) / rows : 0;
}

TEST_F(SetupWindow, AFirstLaunchShowsTheMainPageAndItsTwoGroups) {
    ASSERT_NO_FATAL_FAILURE(StartSetup());
    EXPECT_EQ(Title(), "Zorv Setup"); // text 1 of setup_eng.txt
    EXPECT_NE(Sh("xdotool getwindowgeometry " + window_).find("Geometry: 462x393"),
              std::string::npos);
    const Layout l = ReadLayout();
    EXPECT_EQ(l.title, "Zorv Setup");
    EXPECT_TRUE(l.controls.at("MainTabSheet").shown);
    EXPECT_TRUE(l.controls.at("ExtraTabSheet").shown);
    EXPECT_FALSE(l.controls.at("TntTabSheet2").shown);
    EXPECT_FALSE(l.controls.at("tsDebug").shown);
    EXPECT_EQ(l.controls.at("MainTabSheet").caption, "Main");

    const Pixels px = ReadPixels(Screenshot("first_launch"));
    ASSERT_EQ(px.w, 462);
    ASSERT_EQ(px.h, 393);
    for (const char* group : {"GroupBox3", "TntGroupBox2"})
        EXPECT_GT(FrameShare(px, l.controls.at(group)), 0.9) << group;
    // Away from any frame the grey is even.
    const Placed plain{20, 60, 0, 40, false, ""};
    EXPECT_LT(FrameShare(px, plain), 0.1);
    // The group's caption is written on its frame.
    const Placed& video = l.controls.at("GroupBox3");
    int dark = 0;
    for (int y = video.y; y < video.y + 14; ++y)
        for (int x = video.x + 8; x < video.x + 40; ++x)
            dark += px.Luma(x, y) < 100;
    EXPECT_GT(dark, 20);

    Close();
    EXPECT_EQ(setup_.Wait(), 0);
    EXPECT_FALSE(fs::exists(work_ + "config.bin")); // closing saves nothing
    EXPECT_FALSE(fs::exists(program_ + "local.ini"));
}

TEST_F(SetupWindow, SaveAndExitWritesTheChoices) {
    ASSERT_NO_FATAL_FAILURE(StartSetup());
    Click("CheckBox2");                             // Fullscreen off
    ASSERT_NO_FATAL_FAILURE(OpenMenu("ComboBox2")); // the list opens on its item 2 of 3
    Keys("Up Return");
    EXPECT_EQ(ReadLayout().controls.count("ComboBox2"), 1u);
    Click("Sav_Ext_Btn");
    EXPECT_EQ(setup_.Wait(), 0);
    EXPECT_FALSE(fs::exists(program_ + "ran.txt")); // no game started
    const std::string r = Record();
    ASSERT_EQ(r.size(), 567u);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(U32(r, 548), 4u); // the first item: divider 4
    EXPECT_EQ(r[6], 1);         // sound on
    EXPECT_EQ(U32(r, 11), 1024u);
    EXPECT_EQ(U32(r, 15), 768u); // the virtual screen's mode
    EXPECT_TRUE(fs::exists(program_ + "local.ini"));
    EXPECT_NE(ReadFile(program_ + "zorv_extra.ini").find("setuplang=1033"), std::string::npos);
}

TEST_F(SetupWindow, LaunchStartsTheGameOnceAndEnds) {
    ASSERT_NO_FATAL_FAILURE(StartSetup());
    Screenshot("before_launch");
    Click("LaunchButton");
    EXPECT_EQ(setup_.Wait(), 0);
    for (int t = 0; t < 600 && ReadFile(program_ + "ran.txt").empty(); ++t)
        Sleep(50);
    Sleep(200);
    EXPECT_EQ(ReadFile(program_ + "ran.txt"),
              program_ + "zorv|0|" + fs::canonical(work_).string() + "/|567\n");
}

TEST_F(SetupWindow, RussianUntilEnglishIsChosenInTheMenu) {
    ASSERT_NO_FATAL_FAILURE(StartSetup({}, {"LANG=ru_RU.UTF-8"}));
    EXPECT_EQ(Title(), "Настройка Zorv"); // text 1 of setup_rus.txt
    EXPECT_EQ(ReadLayout().controls.at("LanguageButton").caption, "Русский");
    Screenshot("russian");
    ASSERT_NO_FATAL_FAILURE(OpenMenu("LanguageButton")); // the menu opens below the button
    Keys("Down Return");                                 // its first item: English
    EXPECT_EQ(TitleBecomes("Zorv Setup"), "Zorv Setup");
    const Layout l = ReadLayout();
    EXPECT_EQ(l.controls.at("LanguageButton").caption, "English");
    EXPECT_EQ(l.controls.at("Sav_Ext_Btn").caption, "Save and Exit");
    Close();
    EXPECT_EQ(setup_.Wait(), 0);
}

TEST_F(SetupWindow, DebugShowsFourPagesOnAFirstLaunch) {
    ASSERT_NO_FATAL_FAILURE(StartSetup({"Debug"}));
    EXPECT_EQ(Title(), "Zorv Setup - First Launch!");
    const Layout l = ReadLayout();
    for (const char* page : {"MainTabSheet", "TntTabSheet2", "ExtraTabSheet", "tsDebug"})
        EXPECT_TRUE(l.controls.at(page).shown) << page;
    Close();
    EXPECT_EQ(setup_.Wait(), 0);
}

TEST_F(SetupWindow, ALanguageFileFaultIsShownInTheErrorBox) {
    WriteFile(program_ + "data/local/setup_eng.txt", "\xFF"); // shorter than its mark
    Spawn(setup_, {program_ + "setup"}, work_,
          {"LANG=en_US.UTF-8", "LC_ALL", "ZORV_SETUP_LAYOUT=" + work_ + "layout.txt"},
          work_ + "setup.err");
    std::string box;
    for (int t = 0; t < 300 && box.empty(); ++t) {
        box = Sh("xdotool search --name '^Setup error message$' 2>/dev/null | head -n 1");
        if (box.empty()) Sleep(100);
    }
    ASSERT_FALSE(box.empty()) << "no error box; stderr: " << ReadFile(work_ + "setup.err");
    Sleep(300);
    Screenshot("error_box", box);
    Sh("xdotool windowfocus --sync " + box + " key Return");
    // The dialog goes on with the language that loaded.
    ASSERT_NO_FATAL_FAILURE(FindWindow());
    EXPECT_EQ(Title(), "Настройка Zorv");
    EXPECT_FALSE(ReadLayout().controls.at("LanguageButton").shown); // one language only
    Close();
    EXPECT_EQ(setup_.Wait(), 0);
}

TEST_F(SetupWindow, WithoutADisplayItSaysSoAndEnds) {
    Child c;
    Spawn(c, {program_ + "setup"}, work_, {"DISPLAY"}, work_ + "err.txt");
    EXPECT_EQ(c.Wait(), 1);
    EXPECT_NE(ReadFile(work_ + "err.txt").find("display"), std::string::npos);
}

// The game, headless, in a folder without a settings record starts the
// settings program and ends; Launch there starts the game again, which now
// reads the record and runs its frames.
TEST_F(SetupWindow, TheGameBringsUpSetupAndLaunchRunsTheGame) {
    const std::string built = ZORV_PROGRAM_BUILD_DIR;
    fs::remove(program_ + "zorv");
    fs::copy_file(built + "/zorv", program_ + "zorv.bin");
    fs::remove_all(program_ + "data");
    fs::create_directory_symlink(std::string(ZORV_DATA_DIR), program_ + "data");
    for (const char* f : {"local.ini", "zorv_extra.ini"})
        fs::copy_file(std::string(ZORV_SOURCE_DIR) + "/data/program/" + f, program_ + f);
    // The interface text face the build stages beside the program.
    if (fs::exists(built + "/verdana.ttf"))
        fs::copy_file(built + "/verdana.ttf", program_ + "verdana.ttf",
                      fs::copy_options::overwrite_existing);
    // The game's program folder is the real binary's, so it starts this
    // folder's setup; the wrapper notes each run and how it ended.
    WriteFile(program_ + "zorv", "#!/bin/sh\n"
                                 "[ -f config.bin ] && r=record || r=none\n"
                                 "\"$(dirname \"$0\")/zorv.bin\" \"$@\"\n"
                                 "echo \"$r $?\" >> \"$(dirname \"$0\")/runs.txt\"\n");
    fs::permissions(program_ + "zorv", fs::perms::owner_all);

    Child game;
    Spawn(game, {program_ + "zorv"}, work_,
          {"ZORV_HEADLESS=1", "ZORV_HEADLESS_FRAMES=20",
           "ZORV_SETUP_LAYOUT=" + work_ + "layout.txt", "LANG=en_US.UTF-8", "LC_ALL"},
          work_ + "game.err");
    EXPECT_EQ(game.Wait(30000), 0) << ReadFile(work_ + "game.err");
    ASSERT_NO_FATAL_FAILURE(FindWindow());
    EXPECT_EQ(Title(), "Zorv Setup");
    Click("LaunchButton");
    for (int t = 0; t < 600 && ReadFile(program_ + "runs.txt").find("record") == std::string::npos;
         ++t)
        Sleep(50);
    EXPECT_EQ(ReadFile(program_ + "runs.txt"), "none 0\nrecord 0\n")
        << ReadFile(work_ + "game.err");
    EXPECT_EQ(Record().size(), 567u);
}

} // namespace
