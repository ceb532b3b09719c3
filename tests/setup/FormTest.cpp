/*
 * Drives the setup dialog without a window or a graphics card: headless Direct3D adapters,
 * temporary folders and a stored record go in, and control states, config.bin and the text files
 * come out. A test usually sets the adapters, writes a record if it needs one, calls Create,
 * changes controls and calls the click handlers by hand, then reads the result through Saved.
 * Whatever the dialog should find has to be in place before Create, because FormCreate reads it
 * there. A missing config.bin makes a first launch, so a save in one step changes how the next
 * Create behaves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "SetupFixtures.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Process.h"
#include "setup/setupForm.h"

using namespace setup;
using Record = setup::TConfigRecord;
namespace hd = platform::d3d9;

namespace {

D3DDISPLAYMODE Mode(uint32_t w, uint32_t h, uint32_t r) {
    return {w, h, r, D3DFMT_X8R8G8B8};
}

// Starts from the headless default adapter and replaces only what the dialog looks at. Pixel
// shader 2.0 is the default here because post effects are disabled below it.
hd::HeadlessAdapter Adapter(const std::string& name, std::vector<D3DDISPLAYMODE> modes,
                            std::vector<uint32_t> multisample = {},
                            uint32_t pixelShader = D3DPS_VERSION(2, 0)) {
    hd::HeadlessAdapter a = hd::DefaultAdapter();
    a.description = name;
    a.modes = std::move(modes);
    a.multisampleTypes = std::move(multisample);
    a.caps.PixelShaderVersion = pixelShader;
    return a;
}

// The dialog drops the 640-wide mode, so an item index in the resolution list is one less than the
// index here. 1024 x 600 comes last to tell "last mode 1024 wide" from "1024 x 768 at 75 Hz".
const std::vector<D3DDISPLAYMODE> kModes = {Mode(640, 480, 60),  Mode(800, 600, 85),
                                            Mode(1024, 768, 75), Mode(1024, 768, 85),
                                            Mode(1152, 864, 75), Mode(1024, 600, 60)};

// The fixture fixes everything the dialog takes from its surroundings: locale, adapters, language
// files and process exit. In the numbered languages the text "E 11" is English text 11 and "R 11"
// the Russian one, so an expectation shows both which text and which language was used.
class Form : public ::testing::Test {
protected:
    Form() {
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        const char* lc = std::getenv("LC_ALL");
        oldLocale_ = lc ? lc : "";
        hadLocale_ = lc != nullptr;
        // The starting language follows the locale, so it is set to English whatever the machine
        // uses.
        setenv("LC_ALL", "en_US.UTF-8", 1);
        hd::ResetHeadless();
        // Saving and launching end the process; here the exit code is recorded instead, and the
        // test goes on using the form afterwards.
        platform::SetEndProcessHandler([this](int code) { ends.push_back(code); });
        dirs.WriteLanguage("setup_eng.txt", setuptest::LanguageFile(setuptest::NumberedLanguage(
                                                "English", "409;809;", "E")));
        dirs.WriteLanguage("setup_rus.txt", setuptest::LanguageFile(setuptest::NumberedLanguage(
                                                "Russian", "419", "R")));
    }
    ~Form() override {
        // The handler holds a pointer to this fixture and must be gone before the fixture is.
        platform::SetEndProcessHandler({});
        hd::ResetHeadless();
        // An LC_ALL that was unset is unset again, not left as an empty string.
        hadLocale_ ? (void)setenv("LC_ALL", oldLocale_.c_str(), 1) : (void)unsetenv("LC_ALL");
    }

    // A record as a previous save would have left it.
    void WriteRecord(const std::string& adapter, int32_t modeIndex, int32_t multisample = 0,
                     uint8_t postFX = 0, uint8_t fullScreen = 1) {
        // Once this file exists, the next Create is no longer a first launch.
        Record r;
        r.SetDescription(adapter);
        r.SetI32(Record::kModeIndex, modeIndex);
        r.SetI32(Record::kMultisample, multisample);
        r.SetByte(Record::kPostEffects, postFX);
        r.SetByte(Record::kFullScreen, fullScreen);
        r.SetByte(Record::kSound, 1);
        r.SetI32(Record::kTextureDivider, 2);
        // A failed ASSERT leaves only this helper; the calling test continues.
        ASSERT_TRUE(r.Write(dirs.Work() + "config.bin"));
    }
    // Reads the file afresh on each call. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    Record Saved() const {
        Record r;
        EXPECT_TRUE(r.Read(dirs.Work() + "config.bin"));
        return r;
    }
    bool SavedExists() const { return std::filesystem::exists(dirs.Work() + "config.bin"); }

    // Makes a new form and runs its FormCreate with the given command line. The previous form is
    // destroyed here, so references from an earlier Create must not be used after the next one.
    // Errors add up in `errors` across all forms of a test.
    TFrmMain& Create(std::vector<std::string> params = {}) {
        form = std::make_unique<TFrmMain>([this](const std::string& e) { errors.push_back(e); });
        form->FormCreate(params);
        return *form;
    }

    // Declared before the form so that the folders are still there when the form is destroyed.
    setuptest::SetupFolders dirs;
    std::unique_ptr<TFrmMain> form;
    std::vector<std::string> errors;
    std::vector<int> ends;

private:
    std::string oldLocale_;
    bool hadLocale_ = false;
};

TEST_F(Form, ModesFrom800WideAndTheFirstLaunchMode) {
    hd::SetAdapters({Adapter("One", kModes)});
    TFrmMain& f = Create();
    EXPECT_TRUE(f.firstLaunch);
    ASSERT_EQ(f.ComboBox1.items.size(), 5u);
    EXPECT_EQ(f.ComboBox1.items[0], u"800 x 600 @ 85Hz");
    EXPECT_EQ(f.ComboBox1.items[4], u"1024 x 600 @ 60Hz");
    EXPECT_EQ(f.ComboBox1.itemIndex, 1); // the last "1024 x 768 @ 75"
    f.Sav_Ext_BtnClick();
    EXPECT_EQ(ends, std::vector<int>{0});
    const Record r = Saved();
    // The selected mode is stored as width, height, refresh rate and format, where 22 is
    // D3DFMT_X8R8G8B8, followed by its index in the filtered list.
    EXPECT_EQ(r.U32(11), 1024u);
    EXPECT_EQ(r.U32(15), 768u);
    EXPECT_EQ(r.U32(19), 75u);
    EXPECT_EQ(r.U32(23), 22u);
    EXPECT_EQ(r.I32(27), 1);
    EXPECT_EQ(r.I32(0), 1);
    EXPECT_EQ(r.I32(7), 1);
    EXPECT_EQ(r.I32(31), 75);
    EXPECT_EQ(r.Byte(4), 1);  // first launch: full screen
    EXPECT_EQ(r.I32(548), 2); // and the middle texture quality
    EXPECT_EQ(r.Description(), "One");

    f.ComboBox3Change(); // an adapter change: the last 1024-wide mode
    EXPECT_EQ(f.ComboBox1.Text(), u"1024 x 600 @ 60Hz");
}

TEST_F(Form, AntialiasingFromTheFirstAdapter) {
    const std::vector<D3DDISPLAYMODE> modes = {Mode(1024, 768, 60)};
    hd::SetAdapters({Adapter("One", modes, {4, 8}), Adapter("Two", modes, {2, 16})});
    {
        TFrmMain& f = Create();
        // Item 0 is the translated "none" (text 11); the supported sample counts follow it.
        EXPECT_EQ(f.ComboBox4.items, (std::vector<std::u16string>{u"E 11", u"4", u"8"}));
        EXPECT_EQ(f.ComboBox4.Text(), u"4"); // first launch: the lowest supported type
        f.ComboBox3.itemIndex = 1;
        f.ComboBox3Change(); // the list still describes adapter 0
        EXPECT_EQ(f.ComboBox4.items.size(), 3u);
        f.Sav_Ext_BtnClick();
        EXPECT_EQ(Saved().I32(558), 4);
        // The chosen adapter's index is saved although the sample types came from adapter 0.
        EXPECT_EQ(Saved().I32(562), 1);
    }
    // Pairs of stored and saved type. 264 is 0x108, whose low byte is 8, and 6 is not supported by
    // the adapter, so it is saved as 0.
    const std::pair<int32_t, int32_t> stored[] = {{264, 8}, {6, 0}, {8, 8}, {0, 0}};
    for (auto [value, saved] : stored) {
        WriteRecord("One", 0, value);
        TFrmMain& f = Create();
        EXPECT_FALSE(f.firstLaunch);
        f.Sav_Ext_BtnClick();
        EXPECT_EQ(Saved().I32(558), saved) << value;
    }
}

TEST_F(Form, AntialiasingAsksWindowedUnlessTheRecordIsFullScreen) {
    hd::SetAdapters({Adapter("One", {Mode(1024, 768, 60)}, {2})});
    // Only the value 1 means full screen; 2 is asked as windowed, just like 0.
    for (uint8_t full : {0, 1, 2}) {
        WriteRecord("One", 0, 0, 0, full);
        // Each pass counts its own calls, so the log is emptied before the form is made.
        hd::ClearCallLog();
        Create();
        const std::vector<hd::CallRecord> calls = hd::CallsNamed("CheckDeviceMultiSampleType");
        ASSERT_EQ(calls.size(), 15u); // types 2 to 16
        // The arguments are adapter, device type, surface format, the windowed flag and the sample
        // type.
        EXPECT_EQ(calls[0].args, std::string("0, 1, 22, ") + (full == 1 ? "0" : "1") + ", 2");
        EXPECT_EQ(calls[14].args.substr(calls[14].args.size() - 2), "16");
    }
}

TEST_F(Form, AnAdapterWithoutPixelShader2DisablesPostEffects) {
    // 0xFFFF0104 is pixel shader 1.4, just below the required 2.0.
    hd::SetAdapters({Adapter("Old", {Mode(1024, 768, 60)}, {}, 0xFFFF0104)});
    WriteRecord("Old", 0, 0, /*postFX*/ 1);
    TFrmMain& f = Create();
    EXPECT_FALSE(f.PPCheckBox.checked);
    EXPECT_FALSE(f.PPCheckBox.enabled);
    for (TControl* c : {&f.AllowPFXOnLabel, &f.DenyPFXOnLabel, &f.PFXAcceptBox, &f.PFXDenyBox,
                        &f.TntButton1, &f.TntButton2})
        EXPECT_FALSE(c->enabled) << c->name;
    EXPECT_EQ(f.PFXAcceptBox.items.size(), 4u); // the contents stay
    f.Sav_Ext_BtnClick();
    // The record asked for post effects, but the forced-off box is what gets saved.
    EXPECT_EQ(Saved().Byte(566), 0);

    hd::SetAdapters({Adapter("New", {Mode(1024, 768, 60)})});
    WriteRecord("New", 0, 0, 1);
    TFrmMain& g = Create();
    EXPECT_TRUE(g.PPCheckBox.checked);
    EXPECT_TRUE(g.PPCheckBox.enabled);
    EXPECT_TRUE(g.TntButton1.enabled);
    g.Sav_Ext_BtnClick();
    EXPECT_EQ(Saved().Byte(566), 1);
}

TEST_F(Form, DebugPagesAndTheSoundByte) {
    hd::SetAdapters({Adapter("One", kModes)});
    {
        // Nothing is saved until the third form, so all three forms here are first launches; the
        // caption tells so only in debug mode.
        TFrmMain& f = Create();
        EXPECT_TRUE(f.MainTabSheet.visible && f.ExtraTabSheet.visible);
        EXPECT_FALSE(f.TntTabSheet2.visible || f.tsDebug.visible);
        EXPECT_EQ(f.caption, u"E 1");
    }
    {
        TFrmMain& f = Create({"other", "debug"}); // only the first argument counts
        EXPECT_FALSE(f.tsDebug.visible);
    }
    // The argument is compared without regard to case.
    TFrmMain& f = Create({"DeBuG"});
    for (TControl* p : f.Pages())
        EXPECT_TRUE(p->visible) << p->name;
    EXPECT_EQ(f.caption, u"E 1 - First Launch!");
    EXPECT_FALSE(f.CheckBox3.checked); // new players keep their sound
    EXPECT_EQ(f.activePage, 0);
    f.Sav_Ext_BtnClick();
    // The check box turns sound off, so it is the inverse of byte 6: unchecked saves 1, checked
    // saves 0.
    EXPECT_EQ(Saved().Byte(6), 1);

    TFrmMain& g = Create({"debug"});
    EXPECT_FALSE(g.firstLaunch);
    EXPECT_EQ(g.caption, u"E 1");
    EXPECT_FALSE(g.CheckBox3.checked); // byte 6 was 1: sound on
    g.CheckBox3.checked = true;
    g.Sav_Ext_BtnClick();
    EXPECT_EQ(Saved().Byte(6), 0);
    TFrmMain& h = Create({"debug"});
    EXPECT_TRUE(h.CheckBox3.checked);
}

TEST_F(Form, TheStoredAdapterAndMode) {
    // No mode is narrower than 800, so list index and position agree: index 2 is 1024 x 768 at 75
    // Hz.
    const std::vector<D3DDISPLAYMODE> modes = {Mode(800, 600, 60), Mode(1024, 768, 60),
                                               Mode(1024, 768, 75), Mode(1280, 1024, 60)};
    hd::SetAdapters({Adapter("One", modes), Adapter("Two", modes)});
    WriteRecord("Two", 2);
    {
        TFrmMain& f = Create();
        EXPECT_EQ(f.ComboBox3.itemIndex, 1);
        EXPECT_EQ(f.ComboBox1.itemIndex, 2);
        f.Sav_Ext_BtnClick();
        EXPECT_EQ(Saved().I32(562), 1);
        EXPECT_EQ(Saved().Description(), "Two");
    }
    // No adapter has this name. The first one is taken and the stored index 3, which would be 1280
    // x 1024, is ignored in favour of the default mode.
    WriteRecord("Three", 3);
    {
        TFrmMain& f = Create();
        EXPECT_EQ(f.ComboBox3.itemIndex, 0);
        EXPECT_EQ(f.ComboBox1.Text(), u"1024 x 768 @ 75Hz");
        f.Sav_Ext_BtnClick();
        EXPECT_EQ(Saved().Description(), "One");
        EXPECT_EQ(Saved().I32(562), 0);
    }
    WriteRecord("Two", 4); // past the list: nothing selected, so nothing can be saved
    TFrmMain& f = Create();
    EXPECT_EQ(f.ComboBox1.itemIndex, -1);
    // The saves above recorded exits and left a file; both are cleared so that the checks below
    // see this click alone.
    ends.clear();
    std::filesystem::remove(dirs.Work() + "config.bin");
    f.Sav_Ext_BtnClick();
    EXPECT_TRUE(ends.empty());
    EXPECT_FALSE(SavedExists());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("resolution"), std::string::npos);
}

TEST_F(Form, TextureQualityAndLanguageChanges) {
    hd::SetAdapters({Adapter("One", kModes, {2, 4})});
    WriteRecord("One", 1, /*multisample*/ 4);
    {
        // WriteRecord stores divider 2, so the record is read back and changed to 0, a value that
        // has no item of its own.
        Record r = Saved();
        r.SetI32(Record::kTextureDivider, 0);
        r.Write(dirs.Work() + "config.bin");
    }
    TFrmMain& f = Create();
    EXPECT_EQ(f.ComboBox2.Text(), u"E 10"); // divider 0 reads as the third item
    EXPECT_EQ(f.ComboBox4.Text(), u"4");
    EXPECT_TRUE(f.LanguageButton.visible);
    EXPECT_EQ(f.LanguageButton.caption, u"English");
    ASSERT_EQ(f.LanguagePopupMenu.size(), 2u);
    EXPECT_TRUE(f.LanguagePopupMenu[0].checked);

    // The menu point follows the form's position and size; with these numbers it is (110, 465).
    f.formLeft = 100, f.formTop = 50, f.formWidth = 468, f.formHeight = 422;
    const TPoint p = f.LanguageButtonClick();
    EXPECT_EQ(p.x, 100 + 468 - 462 + 8 - 4);
    EXPECT_EQ(p.y, 50 + 422 - 393 + 368 + 22 - 4);

    // Index 1 is the Russian menu entry. The texts are replaced in the open form, without a new
    // Create.
    f.English1Click(1);
    EXPECT_EQ(f.caption, u"R 1");
    EXPECT_EQ(f.applicationTitle, u"R 1");
    EXPECT_EQ(f.LanguageButton.caption, u"Russian");
    EXPECT_EQ(f.Sav_Ext_Btn.caption, u"R 17");
    EXPECT_EQ(f.ComboBox2.Text(), u"R 10"); // the item is kept
    EXPECT_EQ(f.ComboBox4.itemIndex, 0);    // the antialiasing choice is reset
    EXPECT_TRUE(f.LanguagePopupMenu[1].checked && !f.LanguagePopupMenu[0].checked);
    f.Sav_Ext_BtnClick();
    // The divider read as 0 is written back as 1, the value of the third item.
    EXPECT_EQ(Saved().I32(548), 1);
    EXPECT_EQ(Saved().I32(558), 0);
    // 1049 is 0x419, the ID on the second line of the Russian file, written in decimal.
    EXPECT_NE(dirs.ReadProgramFile("zorv_extra.ini").find("setuplang=1049\r\n"), std::string::npos);
}

TEST_F(Form, OneOrNoLanguage) {
    hd::SetAdapters({Adapter("One", kModes)});
    // The button needs at least two languages to choose from.
    std::filesystem::remove(dirs.Program() + "data/local/setup_rus.txt");
    EXPECT_FALSE(Create().LanguageButton.visible);
    std::filesystem::remove(dirs.Program() + "data/local/setup_eng.txt");
    TFrmMain& f = Create();
    EXPECT_FALSE(f.LanguageButton.visible);
    // With no language loaded the form is still created, and each text shows its number instead.
    EXPECT_EQ(f.caption, u"NOT FOUND 1");
    EXPECT_EQ(f.ComboBox4.items[0], u"NOT FOUND 11");
}

TEST_F(Form, AMalformedLanguageFileIsShownAndTheOtherLanguageUsed) {
    hd::SetAdapters({Adapter("One", kModes)});
    dirs.WriteLanguage("setup_eng.txt", "\xFF");
    TFrmMain& f = Create();
    // The error reaches the callback and the form still opens; Russian is used despite the English
    // locale because it is the only language left.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("setup_eng.txt"), std::string::npos);
    EXPECT_EQ(f.caption, u"R 1");
}

TEST_F(Form, PostEffectModesMoveBetweenTheLists) {
    hd::SetAdapters({Adapter("One", kModes)});
    WriteRecord("One", 0, 0, 1);
    TFrmMain& f = Create();
    using V = std::vector<std::u16string>;
    EXPECT_EQ(f.PFXAcceptBox.items, (V{u"Game", u"Black", u"Cut Scene", u"Space"}));
    EXPECT_EQ(f.PFXDenyBox.items, (V{u"Shell", u"Main Menu", u"Loading", u"Videos"}));
    // Selection goes by index in the list as it stands now. The moved item lands between Black and
    // Cut Scene, so the lists keep a fixed order and do not append.
    f.PFXDenyBox.selected[2] = true; // Loading
    f.TntButton2Click();
    EXPECT_EQ(f.PFXAcceptBox.items, (V{u"Game", u"Black", u"Loading", u"Cut Scene", u"Space"}));
    f.PFXAcceptBox.selected.assign(5, true);
    f.TntButton1Click();
    EXPECT_TRUE(f.PFXAcceptBox.items.empty());
    // A move button is disabled while the list it takes from is empty.
    EXPECT_FALSE(f.TntButton1.enabled);
    EXPECT_TRUE(f.TntButton2.enabled);
    // Setting the field does not run the handler, so the click is called by hand.
    f.PPCheckBox.checked = false;
    f.PPCheckBoxClick();
    EXPECT_FALSE(f.TntButton2.enabled || f.PFXDenyBox.enabled || f.DenyPFXOnLabel.enabled);
    EXPECT_EQ(f.PFXDenyBox.items.size(), 8u);
    f.Sav_Ext_BtnClick();
    // An empty list still writes its key, with nothing after the equals sign.
    EXPECT_NE(dirs.ReadProgramFile("zorv_extra.ini").find("pfxacceptlist=\r\n"), std::string::npos);
}

TEST_F(Form, WithoutADirect3DObjectTheListsStayEmptyAndNothingIsSaved) {
    // Has to come before Create, which makes the Direct3D object.
    hd::FailNextCall("Direct3DCreate9");
    TFrmMain& f = Create();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Failed Direct3DCreate");
    EXPECT_EQ(f.Direct3D(), nullptr);
    EXPECT_TRUE(f.ComboBox3.items.empty());
    EXPECT_TRUE(f.ComboBox1.items.empty());
    EXPECT_EQ(f.ComboBox4.items.size(), 1u); // "none" only
    // Both buttons must refuse: no exit code, no record and no local.ini.
    f.LaunchButtonClick();
    f.Sav_Ext_BtnClick();
    EXPECT_TRUE(ends.empty());
    EXPECT_FALSE(SavedExists());
    EXPECT_FALSE(std::filesystem::exists(dirs.Program() + "local.ini"));
}

TEST_F(Form, LaunchSavesAndStartsTheGameOnce) {
    hd::SetAdapters({Adapter("One", kModes)});
    const std::string ran = dirs.Program() + "ran.txt";
    // The script stands in for the game and appends one line per run: its path, argument count,
    // working folder and the size of config.bin found there. A second start would add a second
    // line.
    dirs.WriteProgramFile("zorv", "#!/bin/sh\necho \"$0|$#|$(pwd)/|$(wc -c < config.bin)\" >> '" +
                                      ran + "'\n");
    std::filesystem::permissions(dirs.Program() + "zorv", std::filesystem::perms::owner_all);
    TFrmMain& f = Create();
    // A first launch accepts Game, Black, Cut Scene and Space, so indexes 1 and 3 leave Game and
    // Cut Scene.
    f.PFXAcceptBox.selected[1] = true; // Black
    f.PFXAcceptBox.selected[3] = true; // Space
    f.TntButton1Click();
    f.LaunchButtonClick();
    EXPECT_EQ(ends, std::vector<int>{0});
    // The game runs on its own, so its output is polled for up to 200 times 20 ms, about 4
    // seconds. The extra 50 ms below gives an unwanted second start time to show.
    for (int i = 0; i < 200 && testsupport::ReadFile(ran).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The folder is compared in canonical form because pwd may print it with symbolic links
    // resolved. The size 567 shows that the whole record was on disk before the game started.
    EXPECT_EQ(testsupport::ReadFile(ran), dirs.Program() + "zorv|0|" +
                                              std::filesystem::canonical(dirs.Work()).string() +
                                              "/|567\n");
    EXPECT_EQ(Saved().I32(27), 1);
    EXPECT_NE(dirs.ReadProgramFile("zorv_extra.ini").find("pfxacceptlist=Game;Cut Scene;\r\n"),
              std::string::npos);
    EXPECT_EQ(dirs.ReadProgramFile("local.ini"), "nocinimaticmenuback=false\r\nfps=0\r\n");
    // The record belongs in the work folder, not beside the program.
    EXPECT_FALSE(std::filesystem::exists(dirs.Program() + "config.bin"));
}

TEST_F(Form, AGameThatCannotStartEndsWithOne) {
    hd::SetAdapters({Adapter("One", kModes)});
    // No "zorv" was put in the program folder, so the start fails: the exit code is 1 and the name
    // appears on stderr.
    TFrmMain& f = Create();
    testing::internal::CaptureStderr();
    f.LaunchButtonClick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_NE(err.find("zorv"), std::string::npos);
    EXPECT_TRUE(SavedExists()); // the settings were saved first
}

TEST_F(Form, TheTextFilesSetTheExtraPage) {
    hd::SetAdapters({Adapter("One", kModes)});
    // Keys may come in any order, and both files must exist before Create reads them.
    dirs.WriteProgramFile("local.ini", "fps=1\r\nnocinimaticmenuback=true\r\n");
    dirs.WriteProgramFile("zorv_extra.ini", "log_enable=true\r\nsetuplang=1049\r\n");
    TFrmMain& f = Create();
    EXPECT_TRUE(f.ShowFPSCheck.checked);
    EXPECT_TRUE(f.StaticBackgroundCheck.checked);
    EXPECT_TRUE(f.EnableLogsCheck.checked);
    // The stored language 1049 (0x419, Russian) takes precedence over the English locale.
    EXPECT_EQ(f.caption, u"R 1");
    EXPECT_EQ(f.ShowFPSCheck.caption, u"R 21");
}

} // namespace
