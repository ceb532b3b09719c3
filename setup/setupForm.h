// The settings dialog as a model with no display: every control of the
// dialog by name with its caption, check, enabled and visible state, items
// and selection, the lists kept beside them (display modes, multisample
// types, adapter ordinals), the settings record and the dialog's handlers.
// The view (setup/view) shows these controls, calls the handlers on the
// player's actions and refreshes itself from the model after each one.
//
// The model also holds what the program keeps beside its one form: the
// languages, the post-effect set, the first-launch flag and the Direct3D
// object it enumerates through.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "setup/ConfigRecord.h"
#include "setup/SettingsFiles.h"
#include "setup/setup_language.h"

namespace setup {

enum class ControlKind { Pages, Page, GroupBox, Label, CheckBox, ComboBox, ListBox, Button };

// One control. Its place is left, top, width, height relative to its parent
// (a label's width and height are 0: it takes its text's size).
struct TControl {
    std::string name;
    ControlKind kind;
    std::string parent; // "" for the form
    int left = 0, top = 0, width = 0, height = 0;
    std::u16string designCaption;
    bool rightAligned = false; // labels: the text ends where the design caption ends
    int textNumber = 0;        // the language text that replaces the caption, 0 none

    std::u16string caption;
    bool checked = false, enabled = true, visible = true;
    std::vector<std::u16string> items; // drop-down and list boxes
    int itemIndex = -1;                // drop-down lists: the selected item
    std::vector<bool> selected;        // list boxes: the selected items

    void ClearItems() {
        items.clear();
        selected.clear();
        itemIndex = -1;
    }
    void AddItem(const std::u16string& text) {
        items.push_back(text);
        selected.push_back(false);
    }
    // The selected item's text; empty when none is selected.
    std::u16string Text() const {
        return itemIndex >= 0 && itemIndex < int(items.size()) ? items[itemIndex] : u"";
    }
};

struct TMenuItem {
    std::u16string caption;
    int tag = 0;
    bool checked = false;
};

struct TPoint {
    int x = 0, y = 0;
};

class TFrmMain {
public:
    static constexpr int kClientWidth = 462, kClientHeight = 393;
    static constexpr uint32_t kSDKVersion = 0x80000020;

    // Where ShowSetupError goes ("Setup error message"); UTF-8 text.
    using ErrorSink = std::function<void(const std::string& text)>;
    // Makes the Direct3D object; Direct3DCreate9 unless a test says otherwise.
    using D3DFactory = std::function<IDirect3D9*(uint32_t sdkVersion)>;

    explicit TFrmMain(ErrorSink errors = {}, D3DFactory factory = {});
    ~TFrmMain();
    TFrmMain(const TFrmMain&) = delete;
    TFrmMain& operator=(const TFrmMain&) = delete;

    // --- Controls ----------------------------------------------------------------------
    TControl pcMain, MainTabSheet, GroupBox3, VideoCardLabel, ComboBox3, FullScreenLabel, CheckBox2,
        ScreenResolutionLabel, ComboBox1, TextureQualityLabel, ComboBox2, AntialiasingLabel,
        ComboBox4, TntGroupBox2, PPCheckBox, AllowPFXOnLabel, PFXAcceptBox, TntButton1, TntButton2,
        DenyPFXOnLabel, PFXDenyBox, TntTabSheet2, GroupBox1, CheckBox3, ExtraTabSheet,
        StaticBackgroundCheck, ShowFPSCheck, EnableLogsCheck, tsDebug, CheckBox5, CheckBox6,
        CheckBox7, CheckBox8, CheckBox4, LanguageButton, LaunchButton, Sav_Ext_Btn;
    std::vector<TMenuItem> LanguagePopupMenu;
    // Every control, parents before their children, in the order above.
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The control of that name, or null.
    TControl* Control(const std::string& name) const;
    // The pages in order: Main, Audio, Extra, Debug.
    std::vector<TControl*> Pages() const;

    std::u16string caption;          // the form's caption
    std::u16string applicationTitle; // the program's title, taken from the caption
    int activePage = 0;              // index into Pages()
    // The form's outer rectangle on screen, as the view reports it.
    int formLeft = 0, formTop = 0, formWidth = kClientWidth, formHeight = kClientHeight;

    // --- State beside the controls -----------------------------------------------------
    std::vector<D3DDISPLAYMODE> displayModes; // one per item of ComboBox1
    std::vector<int32_t> multisamples;        // one per item of ComboBox4
    uint32_t adapterCount = 0;
    std::vector<uint32_t> adapterOrdinals; // one per item of ComboBox3
    TConfigRecord config;
    bool firstLaunch = true;
    TLanguages languages;
    TPFXAcceptSet pfxAcceptSet = kPFXStartSet;
    IDirect3D9* Direct3D() const { return d3d_.Get(); }

    // --- Handlers ----------------------------------------------------------------------
    // Start-up in its eight steps; `params` are the command-line arguments
    // after the program's name.
    void FormCreate(const std::vector<std::string>& params);
    void ApplyLanguage();
    void BuildLanguageMenu();
    // The screen point where the language menu opens: just below the button.
    TPoint LanguageButtonClick() const;
    // A language menu item was chosen.
    void English1Click(int tag);
    void CheckLanguageItem();

    void EnablePostFXControls(bool on);
    void PPCheckBoxClick();
    // Sets the Post-FX box from code; the post-effect controls follow it.
    void SetPostFX(bool on);
    void FillPFXLists();
    void TntButton1Click();
    void TntButton2Click();

    void EnumAdapters();
    void ComboBox3Change();
    void EnumDisplayModes(uint32_t adapter);
    void EnumAntialiasing();

    void ConfigToControls();
    // Fills the record from the controls; false (with the error shown) when
    // no display mode is selected.
    bool ControlsToConfig();
    // The record, "local.ini" and "zorv_extra.ini" written; false when the
    // record could not be filled (nothing is written then).
    bool SaveAll();
    // Save and Exit: saves and ends the program; with nothing saved the
    // dialog stays.
    void Sav_Ext_BtnClick();
    // Launch: saves, starts the game (program folder + "zorv", no
    // arguments, in this working folder) and ends the program.
    void LaunchButtonClick();

    void ShowSetupError(const std::string& text) const;

private:
    TIniChoices Choices() const;
    // The check boxes kept in bytes of the record, with their offsets.
    std::vector<std::pair<TControl*, size_t>> RecordBoxes();

    std::vector<TControl*> controls_;
    ErrorSink errors_;
    D3DFactory factory_;
    D3DRef<IDirect3D9> d3d_;
};

} // namespace setup
