/*
 * Runs the settings dialog without a display: a table builds the controls, and handlers move
 * values between them, the settings record, the two text files and Direct3D. FormCreate comes
 * first and loads in a fixed order, since later steps read what earlier ones set. Choosing an
 * adapter refills the display modes and may switch post-effects off; choosing a language refills
 * the texts and the lists that hold them. Item indexes link the drop-down lists to the vectors
 * beside them, so a list and its vector must be refilled together.
 */
#include "setup/setupForm.h"

#include <cstdio>

#include "platform/win/Files.h"
#include "platform/win/Locale.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"

namespace setup {

namespace {

using K = ControlKind;

// Widens char by char, so the text must be plain ASCII; bytes from 0x80 up would come out wrong.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Gives for example "1024 x 768 @ 75Hz". ConfigToControls searches the items for the start of that
// text, so the two must change together.
std::u16string ModeText(const D3DDISPLAYMODE& m) {
    return Ascii(std::to_string(m.Width) + " x " + std::to_string(m.Height) + " @ " +
                 std::to_string(m.RefreshRate) + "Hz");
}

// The dialog's controls: name, kind, parent ("" the form), place relative to
// the parent (left, top, width, height; a label takes its text's size), design
// caption, the language text that replaces it, right alignment. Drop-down
// lists are 21 pixels high, as a 13-pixel font makes them.
struct ControlSpec {
    TControl TFrmMain::*member;
    const char* name;
    ControlKind kind;
    // Must name a row further up: LayoutTable looks up the parent's rectangle before it places the
    // child.
    const char* parent;
    // Width and height both 0, on a kind other than Page or Label, make the control fill its
    // parent, as GroupBox1 does.
    int left, top, width, height;
    const char16_t* caption;
    int textNumber;
    bool rightAligned;
};

const ControlSpec kControls[] = {
    {&TFrmMain::pcMain, "pcMain", K::Pages, "", 0, 0, 462, 361, u"", 0, false},
    {&TFrmMain::MainTabSheet, "MainTabSheet", K::Page, "pcMain", 0, 0, 0, 0, u"Main", 18, false},
    {&TFrmMain::GroupBox3, "GroupBox3", K::GroupBox, "MainTabSheet", 8, 0, 438, 161, u"Video", 2,
     false},
    {&TFrmMain::VideoCardLabel, "VideoCardLabel", K::Label, "GroupBox3", 99, 18, 0, 0,
     u"Videocard:", 3, true},
    {&TFrmMain::ComboBox3, "ComboBox3", K::ComboBox, "GroupBox3", 168, 15, 257, 21, u"", 0, false},
    {&TFrmMain::FullScreenLabel, "FullScreenLabel", K::Label, "GroupBox3", 97, 47, 0, 0,
     u"Fullscreen:", 4, true},
    {&TFrmMain::CheckBox2, "CheckBox2", K::CheckBox, "GroupBox3", 164, 47, 17, 17, u"", 0, false},
    {&TFrmMain::ScreenResolutionLabel, "ScreenResolutionLabel", K::Label, "GroupBox3", 53, 70, 0, 0,
     u"Screen Resolution:", 5, true},
    {&TFrmMain::ComboBox1, "ComboBox1", K::ComboBox, "GroupBox3", 168, 67, 257, 21, u"", 0, false},
    {&TFrmMain::TextureQualityLabel, "TextureQualityLabel", K::Label, "GroupBox3", 71, 97, 0, 0,
     u"Texture quality:", 6, true},
    {&TFrmMain::ComboBox2, "ComboBox2", K::ComboBox, "GroupBox3", 168, 95, 257, 21, u"", 0, false},
    {&TFrmMain::AntialiasingLabel, "AntialiasingLabel", K::Label, "GroupBox3", 91, 125, 0, 0,
     u"Antialiasing", 7, true},
    {&TFrmMain::ComboBox4, "ComboBox4", K::ComboBox, "GroupBox3", 168, 123, 257, 21, u"", 0, false},
    {&TFrmMain::TntGroupBox2, "TntGroupBox2", K::GroupBox, "MainTabSheet", 8, 168, 438, 153,
     u"Post-FX", 12, false},
    {&TFrmMain::PPCheckBox, "PPCheckBox", K::CheckBox, "TntGroupBox2", 13, 20, 404, 17,
     u"Post-FX Shaders", 15, false},
    {&TFrmMain::AllowPFXOnLabel, "AllowPFXOnLabel", K::Label, "TntGroupBox2", 24, 40, 0, 0,
     u"Allow Post-FX On:", 13, false},
    {&TFrmMain::PFXAcceptBox, "PFXAcceptBox", K::ListBox, "TntGroupBox2", 24, 56, 161, 81, u"", 0,
     false},
    {&TFrmMain::TntButton1, "TntButton1", K::Button, "TntGroupBox2", 196, 80, 41, 17, u">>", 0,
     false},
    {&TFrmMain::TntButton2, "TntButton2", K::Button, "TntGroupBox2", 196, 96, 41, 17, u"<<", 0,
     false},
    {&TFrmMain::DenyPFXOnLabel, "DenyPFXOnLabel", K::Label, "TntGroupBox2", 248, 40, 0, 0,
     u"Disallow Post-FX On:", 14, false},
    {&TFrmMain::PFXDenyBox, "PFXDenyBox", K::ListBox, "TntGroupBox2", 248, 56, 161, 81, u"", 0,
     false},
    {&TFrmMain::TntTabSheet2, "TntTabSheet2", K::Page, "pcMain", 0, 0, 0, 0, u"Audio", 0, false},
    {&TFrmMain::GroupBox1, "GroupBox1", K::GroupBox, "TntTabSheet2", 0, 0, 0, 0, u"", 0, false},
    {&TFrmMain::CheckBox3, "CheckBox3", K::CheckBox, "GroupBox1", 8, 16, 97, 17, u"Disable Audio",
     0, false},
    {&TFrmMain::ExtraTabSheet, "ExtraTabSheet", K::Page, "pcMain", 0, 0, 0, 0, u"Extra", 19, false},
    {&TFrmMain::StaticBackgroundCheck, "StaticBackgroundCheck", K::CheckBox, "ExtraTabSheet", 8, 8,
     281, 17, u"Use Static Main Menu Background", 20, false},
    {&TFrmMain::ShowFPSCheck, "ShowFPSCheck", K::CheckBox, "ExtraTabSheet", 8, 26, 97, 17,
     u"Show FPS", 21, false},
    {&TFrmMain::EnableLogsCheck, "EnableLogsCheck", K::CheckBox, "ExtraTabSheet", 8, 45, 353, 17,
     u"Enable Logs (log.txt, errlog.txt and luatlog.txt)", 22, false},
    {&TFrmMain::tsDebug, "tsDebug", K::Page, "pcMain", 0, 0, 0, 0, u"Debug", 0, false},
    {&TFrmMain::CheckBox5, "CheckBox5", K::CheckBox, "tsDebug", 8, 8, 233, 20,
     u"Show Lowpoly (DBG)", 0, false},
    {&TFrmMain::CheckBox6, "CheckBox6", K::CheckBox, "tsDebug", 8, 35, 218, 20,
     u"Show BSpheres (DBG)", 0, false},
    {&TFrmMain::CheckBox7, "CheckBox7", K::CheckBox, "tsDebug", 8, 63, 137, 21, u"Enable log", 0,
     false},
    {&TFrmMain::CheckBox8, "CheckBox8", K::CheckBox, "tsDebug", 8, 92, 137, 20, u"Enable mem log",
     0, false},
    {&TFrmMain::CheckBox4, "CheckBox4", K::CheckBox, "tsDebug", 5, 121, 119, 17, u"Show nozzles", 0,
     false},
    {&TFrmMain::LanguageButton, "LanguageButton", K::Button, "", 8, 368, 89, 22, u"English", 0,
     false},
    {&TFrmMain::LaunchButton, "LaunchButton", K::Button, "", 128, 368, 161, 22, u"Launch", 16,
     false},
    {&TFrmMain::Sav_Ext_Btn, "Sav_Ext_Btn", K::Button, "", 296, 368, 161, 22, u"Save and Exit", 17,
     false},
};

} // namespace

TFrmMain::TFrmMain(ErrorSink errors, D3DFactory factory)
    : errors_(std::move(errors)), factory_(std::move(factory)) {
    for (const ControlSpec& spec : kControls) {
        TControl& c = this->*spec.member;
        c.name = spec.name;
        c.kind = spec.kind;
        c.parent = spec.parent;
        c.left = spec.left, c.top = spec.top, c.width = spec.width, c.height = spec.height;
        // Both start equal; ApplyLanguage replaces only caption, so designCaption keeps the text
        // that right alignment is measured from.
        c.designCaption = c.caption = spec.caption;
        c.textNumber = spec.textNumber;
        c.rightAligned = spec.rightAligned;
        // These pointers lead into this very object; a copied form would hold pointers to the
        // first one's controls.
        controls_.push_back(&c);
    }
    // Design-time states.
    CheckBox2.checked = true;
    CheckBox4.checked = true;
    TntTabSheet2.visible = false;
    tsDebug.visible = false;
    LanguagePopupMenu = {{u"English", 0, true}};
    if (!factory_) factory_ = [](uint32_t v) { return Direct3DCreate9(v); };
    if (!errors_)
        errors_ = [](const std::string& text) {
            std::fprintf(stderr, "Setup error message: %s\n", text.c_str());
        };
}

TFrmMain::~TFrmMain() = default;

TControl* TFrmMain::Control(const std::string& name) const {
    for (TControl* c : controls_)
        if (c->name == name) return c;
    return nullptr;
}

std::vector<TControl*> TFrmMain::Pages() const {
    return {const_cast<TControl*>(&MainTabSheet), const_cast<TControl*>(&TntTabSheet2),
            const_cast<TControl*>(&ExtraTabSheet), const_cast<TControl*>(&tsDebug)};
}

void TFrmMain::ShowSetupError(const std::string& text) const {
    errors_(text);
}

// --- Start-up -------------------------------------------------------------------------

void TFrmMain::FormCreate(const std::vector<std::string>& params) {
    // 1. The languages, the current one by the system's language.
    const uint16_t system = platform::GetSystemDefaultLangID();
    for (const std::string& e : LoadSetupLanguages(languages))
        ShowSetupError(e);
    const int i = languages.IndexOfLangID(system);
    // The system's language, else the first one loaded; -1 marks an empty list. ReadExtraIni may
    // still select another, so it has to run after this.
    languages.current = i >= 0 ? i : (languages.Count() > 0 ? 0 : -1);
    // 2. The post-effect set and the text settings files.
    pfxAcceptSet = kPFXStartSet;
    // Starts from the boxes' present state, so a key absent from the files leaves its box as it
    // was.
    TIniChoices choices = Choices();
    ReadLocalIni(choices);
    ReadExtraIni(choices, pfxAcceptSet, languages);
    StaticBackgroundCheck.checked = choices.staticBackground;
    ShowFPSCheck.checked = choices.showFPS;
    EnableLogsCheck.checked = choices.enableLogs;
    // 3. The multisample list and the language menu.
    multisamples.clear();
    BuildLanguageMenu();
    // 4. The mode list, a zero record, the adapters.
    displayModes.clear();
    // Cleared before EnumAdapters, which stores the first adapter's description in the record; the
    // other order would wipe it.
    config.Clear();
    EnumAdapters();
    // 5. The record; a 567-byte file ends the first launch.
    if (config.Read()) firstLaunch = false;
    // 6. The texts, then the record into the controls.
    ApplyLanguage();
    // Selects among items that must exist by now: adapters from EnumAdapters, texture and
    // antialiasing items from ApplyLanguage. ApplyLanguage in turn runs after config.Read, because
    // EnumAntialiasing depends on firstLaunch and on the record's full-screen byte.
    ConfigToControls();
    // 7. The command line.
    if (!params.empty() && platform::UpperAscii(params[0]) == "DEBUG") {
        TntTabSheet2.visible = true;
        tsDebug.visible = true;
        if (firstLaunch) caption += u" - First Launch!";
    } else if (params.empty()) {
        tsDebug.visible = false;
    }
    // 8. The first page and the post-effect lists.
    activePage = 0;
    // Comes last because it enables the two move buttons by the Post-FX box, which
    // ConfigToControls has just settled.
    FillPFXLists();
}

void TFrmMain::ApplyLanguage() {
    caption = languages.GetText(1);
    applicationTitle = caption;
    for (TControl* c : controls_)
        if (c->textNumber) c->caption = languages.GetText(uint16_t(c->textNumber));
    // ClearItems resets the selection to -1, so the index is put back afterwards. It still fits,
    // as the texts return in the same order.
    const int keep = ComboBox2.itemIndex;
    ComboBox2.ClearItems();
    for (uint16_t n : {8, 9, 10})
        ComboBox2.AddItem(languages.GetText(n));
    ComboBox2.itemIndex = keep;
    EnumAntialiasing();
}

// --- The language menu ---------------------------------------------------------------

void TFrmMain::BuildLanguageMenu() {
    if (const TLanguage* l = languages.Current()) LanguageButton.caption = l->name;
    LanguageButton.visible = languages.Count() >= 2;
    LanguagePopupMenu.clear();
    // The tag is the language's index, which English1Click takes back when the item is chosen.
    for (int i = 0; i < languages.Count(); ++i)
        LanguagePopupMenu.push_back({languages.languages[i]->name, i, i == languages.current});
}

// Counts the whole difference between outer and client size as frame on the left and top, less 4
// pixels each way. A 470 x 420 window at (100, 100) gives x = 100 + 8 + 8 - 4 = 112 and y = 100 +
// 27 + 368 + 22 - 4 = 513.
TPoint TFrmMain::LanguageButtonClick() const {
    return {formLeft + formWidth - kClientWidth + LanguageButton.left - 4,
            formTop + formHeight - kClientHeight + LanguageButton.top + LanguageButton.height - 4};
}

void TFrmMain::English1Click(int tag) {
    if (tag < 0 || tag >= languages.Count()) return;
    languages.current = tag;
    LanguageButton.caption = languages.languages[tag]->name;
    CheckLanguageItem();
    ApplyLanguage();
}

void TFrmMain::CheckLanguageItem() {
    for (TMenuItem& m : LanguagePopupMenu)
        m.checked = m.tag == languages.current;
}

// --- Post-effects --------------------------------------------------------------------

void TFrmMain::EnablePostFXControls(bool on) {
    for (TControl* c : {&AllowPFXOnLabel, &DenyPFXOnLabel, &PFXAcceptBox, &PFXDenyBox})
        c->enabled = on;
    // Each button also needs a non-empty source list: TntButton1 takes names from the accept box,
    // TntButton2 from the deny box.
    TntButton1.enabled = on && !PFXAcceptBox.items.empty();
    TntButton2.enabled = on && !PFXDenyBox.items.empty();
}

void TFrmMain::PPCheckBoxClick() {
    EnablePostFXControls(PPCheckBox.checked);
}

// Setting checked from code runs no handler, so it is called here to bring the lists and buttons
// along.
void TFrmMain::SetPostFX(bool on) {
    PPCheckBox.checked = on;
    PPCheckBoxClick();
}

// Rebuilds both boxes from pfxAcceptSet, which holds the actual choice; selections go with the old
// items. The start set has bits 1, 4, 7 and 8, so Game, Black, Cut Scene and Space are accepted,
// and Shell, Main Menu, Loading and Videos land in the deny box.
void TFrmMain::FillPFXLists() {
    PFXAcceptBox.ClearItems();
    PFXDenyBox.ClearItems();
    for (int m = 1; m <= 8; ++m) {
        const std::u16string name = Ascii(PFXModeName(m));
        (pfxAcceptSet & (1u << m) ? PFXAcceptBox : PFXDenyBox).AddItem(name);
    }
    TntButton1.enabled = PPCheckBox.checked && !PFXAcceptBox.items.empty();
    TntButton2.enabled = PPCheckBox.checked && !PFXDenyBox.items.empty();
}

void TFrmMain::TntButton1Click() {
    if (PFXAcceptBox.items.empty()) return;
    for (size_t i = 0; i < PFXAcceptBox.items.size(); ++i)
        if (PFXAcceptBox.selected[i])
            PFXDisallow(pfxAcceptSet,
                        platform::LowerAscii(platform::Utf16ToCp1251(PFXAcceptBox.items[i])));
    // Refilled after the loop, since doing it inside would change items and selected while they
    // are walked.
    FillPFXLists();
}

void TFrmMain::TntButton2Click() {
    if (PFXDenyBox.items.empty()) return;
    for (size_t i = 0; i < PFXDenyBox.items.size(); ++i)
        if (PFXDenyBox.selected[i])
            PFXAllow(pfxAcceptSet,
                     platform::LowerAscii(platform::Utf16ToCp1251(PFXDenyBox.items[i])));
    FillPFXLists();
}

// --- Adapters, modes, antialiasing ---------------------------------------------------------

void TFrmMain::EnumAdapters() {
    // The object is made once and kept for later calls. If that fails, d3d_ stays null, no modes
    // are listed and ControlsToConfig refuses to save.
    if (!d3d_) {
        d3d_ = D3DRef<IDirect3D9>::Adopt(factory_(kSDKVersion));
        if (!d3d_) {
            ShowSetupError("Failed Direct3DCreate");
            return;
        }
    }
    ComboBox3.ClearItems();
    adapterOrdinals.clear();
    adapterCount = d3d_->GetAdapterCount();
    // Adapters that give no identifier are skipped, so item index and ordinal can differ: if
    // adapter 0 fails and 1 answers, item 0 has ordinal 1.
    for (uint32_t a = 0; a < adapterCount; ++a) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (d3d_->GetAdapterIdentifier(a, 0, &id) != D3D_OK) continue;
        // strnlen stops at the array's end should the description fill it without a terminating
        // zero.
        ComboBox3.AddItem(platform::Cp1251ToUtf16(
            std::string(id.Description, strnlen(id.Description, sizeof id.Description))));
        adapterOrdinals.push_back(a);
    }
    if (ComboBox3.items.empty()) return;
    ComboBox3.itemIndex = 0;
    config.SetDescription(platform::Utf16ToCp1251(ComboBox3.Text()));
}

void TFrmMain::ComboBox3Change() {
    if (ComboBox3.itemIndex < 0 || ComboBox3.itemIndex >= int(adapterOrdinals.size())) return;
    config.SetDescription(platform::Utf16ToCp1251(ComboBox3.Text()));
    EnumDisplayModes(adapterOrdinals[ComboBox3.itemIndex]);
}

void TFrmMain::EnumDisplayModes(uint32_t adapter) {
    if (!d3d_) return;
    const uint32_t count = d3d_->GetAdapterModeCount(adapter, D3DFMT_X8R8G8B8);
    // Zeroed first: if GetDeviceCaps fails and leaves it so, version 0 counts as below 2.0 and
    // post-effects go off.
    D3DCAPS9 caps{};
    d3d_->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0)) {
        // Cleared as well as disabled, so that saving writes 0. A capable adapter chosen later
        // enables the box but does not check it.
        PPCheckBox.checked = false;
        PPCheckBox.enabled = false;
    } else {
        PPCheckBox.enabled = true;
    }
    PPCheckBoxClick();
    ComboBox1.ClearItems();
    displayModes.clear();
    int chosen = -1;
    for (uint32_t i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        if (d3d_->EnumAdapterModes(adapter, D3DFMT_X8R8G8B8, i, &m) != D3D_OK) continue;
        // Narrower modes enter neither list, so the index saved as kModeIndex counts the kept
        // modes, not Direct3D's own numbering.
        if (m.Width < 800) continue;
        // The size before the item is added is that item's index. The last mode 1024 wide wins:
        // kept widths 800, 1024, 1024, 1280 select item 2; with none the selection is -1.
        if (m.Width == 1024) chosen = int(ComboBox1.items.size());
        displayModes.push_back(m);
        ComboBox1.AddItem(ModeText(m));
    }
    ComboBox1.itemIndex = chosen;
}

void TFrmMain::EnumAntialiasing() {
    ComboBox4.ClearItems();
    multisamples.clear();
    ComboBox4.AddItem(languages.GetText(11));
    multisamples.push_back(0);
    ComboBox4.itemIndex = 0;
    if (!d3d_) return;
    const bool windowed = config.Byte(TConfigRecord::kFullScreen) != 1;
    // Type 1 is left out: in Direct3D 9 it is the non-maskable type, not a sample count.
    for (uint32_t t = 2; t <= 16; ++t) {
        if (d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, windowed,
                                             D3DMULTISAMPLE_TYPE(t), nullptr) != D3D_OK)
            continue;
        ComboBox4.AddItem(Ascii(std::to_string(t)));
        multisamples.push_back(int32_t(t));
        // Selects the lowest supported type: once the index has left 0, later types no longer
        // replace it. With 2 and 4 supported, item 1 ("2") is chosen.
        if (firstLaunch && ComboBox4.itemIndex == 0)
            ComboBox4.itemIndex = int(ComboBox4.items.size()) - 1;
    }
}

// --- The record and the controls --------------------------------------------------------

void TFrmMain::ConfigToControls() {
    using R = TConfigRecord;
    if (firstLaunch) {
        CheckBox2.checked = true;
        CheckBox3.checked = false; // sound stays on for new players
        config.SetI32(R::kTextureDivider, 2);
    } else {
        CheckBox2.checked = config.Byte(R::kFullScreen) != 0;
        CheckBox3.checked = config.Byte(R::kSound) == 0;
    }
    ComboBox2.itemIndex = TextureItemFromDivider(config.I32(R::kTextureDivider));
    // Must come before ComboBox3Change, which tests the adapter's pixel shaders and may clear the
    // box again whatever the record says.
    SetPostFX(config.Byte(R::kPostEffects) != 0);
    for (auto [box, offset] : RecordBoxes())
        box->checked = config.Byte(offset) != 0;

    // Item texts are turned back to code page 1251 to compare with the record. Of adapters with
    // equal descriptions the first is taken.
    int match = -1;
    const std::string stored = config.Description();
    for (size_t i = 0; i < ComboBox3.items.size(); ++i)
        if (platform::Utf16ToCp1251(ComboBox3.items[i]) == stored) {
            match = int(i);
            break;
        }
    // The stored mode index belongs to another adapter's list or to no saved record, so it is not
    // used here. The last item matching the text below is selected; without one, the 1024-wide
    // pick of EnumDisplayModes stays.
    if (match < 0 || firstLaunch) {
        if (!ComboBox3.items.empty()) {
            ComboBox3.itemIndex = 0;
            ComboBox3Change();
        }
        for (size_t i = 0; i < ComboBox1.items.size(); ++i)
            if (ComboBox1.items[i].find(u"1024 x 768 @ 75") != std::u16string::npos)
                ComboBox1.itemIndex = int(i);
    } else {
        ComboBox3.itemIndex = match;
        ComboBox3Change();
        const int32_t index = config.I32(R::kModeIndex);
        // An index outside the present list leaves nothing selected, and ControlsToConfig then
        // refuses to save until a mode is picked.
        ComboBox1.itemIndex = index >= 0 && index < int32_t(ComboBox1.items.size()) ? index : -1;
    }
    if (!firstLaunch)
        ComboBox4.itemIndex =
            AntialiasingItemFromRecord(config.I32(R::kMultisample), ComboBox4.items);
}

bool TFrmMain::ControlsToConfig() {
    using R = TConfigRecord;
    const int mode = ComboBox1.itemIndex;
    // Tested before the record is touched, so a refused save leaves it unchanged.
    if (mode < 0 || mode >= int(displayModes.size())) {
        ShowSetupError(d3d_ ? "No screen resolution is selected; nothing was saved."
                            : "Failed Direct3DCreate: there is no display to save settings for.");
        return false;
    }
    config.SetU32(R::kAdapterValue, 1);
    config.SetByte(R::kFullScreen, CheckBox2.checked);
    config.SetU32(R::kDeviceType, D3DDEVTYPE_HAL);
    config.SetU32(R::kDepthFormat, D3DFMT_D24S8);
    // The game plays sound when the byte is not 0: a checked "Disable Audio" writes 0.
    config.SetByte(R::kSound, CheckBox3.checked ? 0 : 1);
    const D3DDISPLAYMODE& m = displayModes[mode];
    config.SetU32(R::kWidth, m.Width);
    config.SetU32(R::kHeight, m.Height);
    config.SetU32(R::kRefreshRate, m.RefreshRate);
    config.SetU32(R::kFormat, m.Format);
    config.SetI32(R::kModeIndex, mode);
    if (ComboBox3.itemIndex >= 0 && ComboBox3.itemIndex < int(adapterOrdinals.size()))
        config.SetU32(R::kAdapterOrdinal, adapterOrdinals[ComboBox3.itemIndex]);
    // Works from the selected text, so the three texts passed must be in the language
    // ApplyLanguage last filled the list with.
    config.SetI32(R::kTextureDivider,
                  TextureDividerFromText(ComboBox2.Text(), languages.GetText(8),
                                         languages.GetText(9), languages.GetText(10),
                                         config.I32(R::kTextureDivider)));
    config.SetByte(R::kPostEffects, PPCheckBox.checked);
    for (auto [box, offset] : RecordBoxes())
        config.SetByte(offset, box->checked);
    const int aa = ComboBox4.itemIndex;
    // Stores the Direct3D type, not the item index: with entries 0, 2 and 4, item 2 gives 4. No
    // selection gives 0.
    config.SetI32(R::kMultisample, aa >= 0 && aa < int(multisamples.size()) ? multisamples[aa] : 0);
    return true;
}

// Loading and saving both walk this list, so a box added here is handled in both directions.
std::vector<std::pair<TControl*, size_t>> TFrmMain::RecordBoxes() {
    using R = TConfigRecord;
    return {{&CheckBox4, R::kShowNozzles},
            {&CheckBox5, R::kLowPolyDebug},
            {&CheckBox6, R::kShowBSpheres},
            {&CheckBox7, R::kEnableLog},
            {&CheckBox8, R::kMemLog}};
}

// The values go in by position and are all bool, so a wrong order against the fields of
// TIniChoices would still compile.
TIniChoices TFrmMain::Choices() const {
    return {StaticBackgroundCheck.checked, ShowFPSCheck.checked, EnableLogsCheck.checked};
}

// The record is filled first because that step can refuse, and it must do so before a file is
// written.
bool TFrmMain::SaveAll() {
    if (!ControlsToConfig()) return false;
    config.Write();
    const TIniChoices choices = Choices();
    WriteLocalIni(choices);
    WriteExtraIni(choices, pfxAcceptSet, languages);
    return true;
}

void TFrmMain::Sav_Ext_BtnClick() {
    if (SaveAll()) platform::EndProcess(0);
}

void TFrmMain::LaunchButtonClick() {
    // The game is started only after the save, so that it reads the new settings.
    if (!SaveAll()) return;
    const std::string game = platform::ProgramFolder() + "zorv";
    if (!platform::StartProgram(game, {})) {
        std::fprintf(stderr, "setup: the game %s could not be started\n",
                     platform::ResolvePath(game).c_str());
        // Exit code 1 reports the failed start; the settings stay saved. The return keeps
        // EndProcess(0) from following.
        platform::EndProcess(1);
        return;
    }
    platform::EndProcess(0);
}

} // namespace setup
