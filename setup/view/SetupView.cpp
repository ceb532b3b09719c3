/*
 * Shows the form model as an FLTK window and feeds the user's actions back to it. RunSetupDialog
 * checks for a display, sets up fonts and labels, creates the form and then the SetupWindow, and
 * runs the event loop. Build makes the widgets once and ties each to its control in `bound_`. From
 * then on a callback copies the widget's state into the control or calls a model handler, and
 * Refresh, where it follows, writes the model back over the widgets. A change made to a widget
 * alone is therefore lost at the next Refresh.
 */
#include "setup/view/SetupView.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/win/Text.h"
#include "setup/SetupLayout.h"
#include "setup/setupForm.h"

namespace setup::view {

namespace {

// DejaVu Sans in its condensed width stands in for Tahoma: at 13 pixels its
// texts are as wide as Tahoma's, so the right-aligned labels end before the
// controls they name, as the dialog's places expect.
constexpr const char* kFontName = "DejaVu Sans Condensed";
constexpr Fl_Fontsize kFontSize = 13;
// A label type that draws its text as it stands: FLTK's own one reads "@..."
// as symbols, and display modes are written "1024 x 768 @ 75Hz".
constexpr Fl_Labeltype kPlainLabel = FL_FREE_LABELTYPE;

void DrawPlain(const Fl_Label* l, int x, int y, int w, int h, Fl_Align align) {
    fl_font(l->font, l->size);
    fl_color(static_cast<Fl_Color>(l->color));
    fl_draw(l->value, x, y, w, h, align, l->image, 0);
}

// Has to use the same font and the same disabled symbol parsing as DrawPlain, or FLTK would
// reserve a size that differs from the drawn text.
void MeasurePlain(const Fl_Label* l, int& w, int& h) {
    fl_font(l->font, l->size);
    fl_measure(l->value, w, h, 0);
}

std::string U8(const std::u16string& s) {
    return platform::Utf16ToUtf8(s);
}

// Handed to LayoutTable as its measure. It needs an open display and the FL_HELVETICA slot already
// set to kFontName, so RunSetupDialog does both before the window is built. Widths are rounded to
// the nearest pixel: 41.5 gives 42.
int TextWidth(const std::u16string& s) {
    fl_font(FL_HELVETICA, kFontSize);
    return static_cast<int>(fl_width(U8(s).c_str()) + 0.5);
}

// A framed group with its caption on the frame's top line.
class GroupFrame : public Fl_Group {
public:
    using Fl_Group::Fl_Group;
    void draw() override {
        fl_color(color());
        fl_rectf(x(), y(), w(), h());
        // The frame starts half a caption height down, so its top line runs through the middle of
        // the caption, and its height shrinks by as much to keep the bottom edge in place.
        const int top = y() + kLabelHeight / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
        if (label() && *label()) {
            fl_font(labelfont(), labelsize());
            const int tw = static_cast<int>(fl_width(label()));
            fl_color(color());
            // Wipes the frame line behind the caption. The strip runs from x + 6 to x + tw + 10
            // and the text from x + 8 to x + tw + 8, which leaves 2 pixels free on each side.
            fl_rectf(x() + 6, y(), tw + 4, kLabelHeight);
            fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
            fl_draw(label(), x() + 8, y(), tw, kLabelHeight, FL_ALIGN_LEFT, nullptr, 0);
        }
        // Children come last because the fill above covers the whole group.
        draw_children();
    }
};

// The language button: its text, and a small arrow right of it that tells a
// menu opens below.
class MenuButton : public Fl_Button {
public:
    using Fl_Button::Fl_Button;
    void draw() override {
        // The button paints its face first, otherwise it would cover the arrow. The triangle is 8
        // pixels wide and 5 high, centred 12 pixels from the right edge.
        Fl_Button::draw();
        const int cx = x() + w() - 12, cy = y() + h() / 2;
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 3);
    }
};

// A menu of the texts (which must outlive it), drawn as they stand, ended by
// the empty item FLTK expects.
std::vector<Fl_Menu_Item> MenuOf(const std::vector<std::string>& labels) {
    // The one extra item stays zeroed, and its null text ends the menu. An empty list thus still
    // yields one valid item, so items[0] can be used.
    std::vector<Fl_Menu_Item> items(labels.size() + 1);
    for (Fl_Menu_Item& m : items)
        std::memset(&m, 0, sizeof m);
    for (size_t i = 0; i < labels.size(); ++i) {
        items[i].text = labels[i].c_str();
        items[i].labeltype_ = kPlainLabel;
        items[i].labelsize_ = kFontSize;
    }
    return items;
}

// Ties a control, which the form owns, to its widget, which its FLTK parent deletes. Fl_Choice
// keeps only a pointer to `menu`, whose items point into `labels`, so both must stay unchanged
// while the widget uses them.
struct Bound {
    TControl* control;
    Fl_Widget* widget;
    std::vector<std::u16string> items; // what the widget lists now
    std::vector<std::string> labels;   // the menu's texts, owned here
    std::vector<Fl_Menu_Item> menu;
};

class SetupWindow {
public:
    explicit SetupWindow(TFrmMain& form) : form_(form) {}

    void Build() {
        const auto table = LayoutTable(form_, TextWidth);
        Fl_Group::current(nullptr);
        window_ =
            std::make_unique<Fl_Double_Window>(TFrmMain::kClientWidth, TFrmMain::kClientHeight);
        window_->end();
        // Equal minimum and maximum sizes keep the user from resizing the window.
        window_->size_range(window_->w(), window_->h(), window_->w(), window_->h());
        window_->callback([](Fl_Widget* w, void*) { w->hide(); }); // closing saves nothing
        // Controls with an empty parent name go straight into the window. A parent has to come
        // before its children in Controls(), because a group can be found here only after it was
        // made.
        std::map<std::string, Fl_Group*> groups{{"", window_.get()}};
        for (TControl* c : form_.Controls()) {
            auto parent = groups.find(c->parent);
            if (parent == groups.end()) continue; // inside a page that is not shown
            // Visibility of a page is read only here. A page left out gets no entry in `groups`,
            // so its children are skipped too and none of them enters `bound_`.
            if (c->kind == ControlKind::Page && !c->visible) continue;
            const LayoutRect r = table.at(c->name);
            // FLTK adds a new widget to the current group by itself, and g->end() below makes the
            // parent group current again. Clearing it each round leaves the explicit add() as the
            // only one.
            Fl_Group::current(nullptr);
            Fl_Widget* w = Make(*c, r);
            w->labeltype(kPlainLabel);
            w->labelsize(kFontSize);
            parent->second->add(w);
            // This also matches the list box, since Fl_Multi_Browser is a group in FLTK.
            if (auto* g = dynamic_cast<Fl_Group*>(w)) {
                g->end();
                groups[c->name] = g;
            }
            bound_.push_back({c, w, {}, {}, {}});
        }
        Fl_Group::current(nullptr);
        // Centres the window: 600 pixels wide on a 1920 pixel screen gives x = (1920 - 600) / 2 =
        // 660.
        window_->position((Fl::w() - window_->w()) / 2, (Fl::h() - window_->h()) / 2);
        if (auto* tabs = dynamic_cast<Fl_Tabs*>(Widget("pcMain")))
            if (Fl_Widget* first = Widget(form_.Pages().at(form_.activePage)->name))
                tabs->value(first);
        Refresh();
    }

    void Show() { window_->show(); }

private:
    // Creates the widget for a control's kind, without caption or items, which Refresh fills in.
    // The callbacks are captureless lambdas, as FLTK takes plain function pointers, so `this`
    // travels as the user data. The control must be the form's own object, because special cases
    // are told apart by address.
    Fl_Widget* Make(TControl& c, const LayoutRect& r) {
        switch (c.kind) {
        case ControlKind::Pages:
            return new Fl_Tabs(r.x, r.y, r.w, r.h);
        case ControlKind::Page:
            return new Fl_Group(r.x, r.y, r.w, r.h);
        case ControlKind::GroupBox: {
            auto* g = new GroupFrame(r.x, r.y, r.w, r.h);
            g->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT); // drawn by the frame itself
            return g;
        }
        case ControlKind::Label: {
            auto* b = new Fl_Box(r.x, r.y, r.w, r.h);
            b->align(FL_ALIGN_INSIDE | (c.rightAligned ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT));
            return b;
        }
        case ControlKind::CheckBox: {
            auto* b = new Fl_Check_Button(r.x, r.y, r.w, r.h);
            b->callback(
                [](Fl_Widget* w, void* p) {
                    auto* self = static_cast<SetupWindow*>(p);
                    TControl* c = self->ControlOf(w);
                    // The model is updated before its handler runs, so the handler sees the new
                    // state. The combo box below keeps the same order.
                    c->checked = static_cast<Fl_Check_Button*>(w)->value() != 0;
                    if (c == &self->form_.PPCheckBox) self->form_.PPCheckBoxClick();
                    self->Refresh();
                },
                this);
            return b;
        }
        case ControlKind::ComboBox: {
            auto* ch = new Fl_Choice(r.x, r.y, r.w, r.h);
            ch->textsize(kFontSize);
            ch->callback(
                [](Fl_Widget* w, void* p) {
                    auto* self = static_cast<SetupWindow*>(p);
                    TControl* c = self->ControlOf(w);
                    // The menu has one entry per item in the same order, so its index is the item
                    // index.
                    c->itemIndex = static_cast<Fl_Choice*>(w)->value();
                    if (c == &self->form_.ComboBox3) self->form_.ComboBox3Change();
                    self->Refresh();
                },
                this);
            return ch;
        }
        case ControlKind::ListBox: {
            auto* b = new Fl_Multi_Browser(r.x, r.y, r.w, r.h);
            // Turns off the browser's own "@" format codes, so that lines appear as written.
            b->format_char(0);
            b->textsize(kFontSize);
            b->callback(
                [](Fl_Widget* w, void* p) {
                    auto* self = static_cast<SetupWindow*>(p);
                    TControl* c = self->ControlOf(w);
                    auto* br = static_cast<Fl_Multi_Browser*>(w);
                    // Browser lines count from 1 and `selected` from 0. No model handler is called
                    // and no Refresh follows, as nothing else is updated here.
                    for (size_t i = 0; i < c->selected.size(); ++i)
                        c->selected[i] = br->selected(int(i) + 1) != 0;
                },
                this);
            return b;
        }
        case ControlKind::Button:
            break;
        }
        Fl_Button* b = &c == &form_.LanguageButton ? new MenuButton(r.x, r.y, r.w, r.h)
                                                   : new Fl_Button(r.x, r.y, r.w, r.h);
        b->callback([](Fl_Widget* w, void* p) { static_cast<SetupWindow*>(p)->Clicked(w); }, this);
        return b;
    }

    void Clicked(Fl_Widget* w) {
        TControl* c = ControlOf(w);
        // The window may have been moved since the last click, and LanguageButtonClick places its
        // menu from these values, so they are reported first.
        ReportGeometry();
        if (c == &form_.LanguageButton) {
            PopupLanguages();
        } else if (c == &form_.TntButton1) {
            form_.TntButton1Click();
        } else if (c == &form_.TntButton2) {
            form_.TntButton2Click();
        } else if (c == &form_.LaunchButton) {
            form_.LaunchButtonClick();
        } else if (c == &form_.Sav_Ext_Btn) {
            form_.Sav_Ext_BtnClick();
        }
        Refresh();
    }

    void PopupLanguages() {
        const TPoint at = form_.LanguageButtonClick();
        std::vector<std::string> labels;
        for (const TMenuItem& m : form_.LanguagePopupMenu)
            labels.push_back(U8(m.caption));
        std::vector<Fl_Menu_Item> items = MenuOf(labels);
        for (size_t i = 0; i < labels.size(); ++i)
            items[i].flags =
                FL_MENU_RADIO | (form_.LanguagePopupMenu[i].checked ? FL_MENU_VALUE : 0);
        window_->make_current();
        const Fl_Menu_Item* picked =
            items[0].pulldown(at.x - window_->x(), at.y - window_->y(), 0, 0);
        // Null means the menu was closed without a choice. Otherwise the distance from the first
        // item is the index of the model's menu item, whose tag is passed on.
        if (picked) form_.English1Click(form_.LanguagePopupMenu[picked - items.data()].tag);
    }

    // The model works out the menu's place from the window's outer rectangle.
    void ReportGeometry() {
        form_.formLeft = window_->x();
        form_.formTop = window_->y();
        form_.formWidth = window_->w();
        form_.formHeight = window_->h();
    }

    // Callbacks use the result unchecked, which holds because Build enters every widget it makes
    // into `bound_`.
    TControl* ControlOf(Fl_Widget* w) {
        for (Bound& b : bound_)
            if (b.widget == w) return b.control;
        return nullptr;
    }
    Fl_Widget* Widget(const std::string& name) {
        for (Bound& b : bound_)
            if (b.control->name == name) return b.widget;
        return nullptr;
    }

    void SetItems(Bound& b) {
        TControl& c = *b.control;
        // Skips the rebuild when nothing changed, which also spares a list box from being emptied
        // and filled at each Refresh.
        if (b.items == c.items) return;
        b.items = c.items;
        b.labels.clear();
        for (const std::u16string& s : c.items)
            b.labels.push_back(U8(s));
        if (c.kind == ControlKind::ListBox) {
            auto* br = static_cast<Fl_Multi_Browser*>(b.widget);
            br->clear();
            for (const std::string& l : b.labels)
                br->add(l.c_str());
            return;
        }
        // Built only after all labels are in place, since a later push_back could move the strings
        // the items point to.
        b.menu = MenuOf(b.labels);
        static_cast<Fl_Choice*>(b.widget)->menu(b.menu.data());
    }

    // Copies the whole model to the widgets. Setting values from code does not fire FLTK
    // callbacks, so this cannot call itself again.
    void Refresh() {
        window_->copy_label(U8(form_.caption).c_str());
        const auto table = LayoutTable(form_, TextWidth);
        for (Bound& b : bound_) {
            TControl& c = *b.control;
            Fl_Widget* w = b.widget;
            // The layout is worked out anew because it depends on text widths, which change with
            // the captions. Only labels are moved; other widgets stay where Build put them.
            if (c.kind == ControlKind::Label) {
                const LayoutRect r = table.at(c.name);
                w->resize(r.x, r.y, r.w, r.h);
            }
            if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::ListBox)
                w->copy_label(U8(c.caption).c_str());
            c.enabled ? w->activate() : w->deactivate();
            // Pages are left to Fl_Tabs, which shows the selected one and hides the rest; showing
            // them here would put them on top of each other.
            if (c.kind != ControlKind::Page) c.visible ? w->show() : w->hide();
            switch (c.kind) {
            case ControlKind::CheckBox:
                static_cast<Fl_Check_Button*>(w)->value(c.checked);
                break;
            case ControlKind::ComboBox: {
                SetItems(b);
                auto* ch = static_cast<Fl_Choice*>(w);
                // The menu holds one more entry than there are items: 3 items give size 4, so
                // indexes 0 to 2 pass. A menu not filled yet has size 0, and casting before the
                // subtraction gives -1 instead of a huge unsigned number.
                if (c.itemIndex >= 0 && c.itemIndex < int(b.menu.size()) - 1)
                    ch->value(c.itemIndex);
                else
                    ch->value(static_cast<const Fl_Menu_Item*>(nullptr));
                break;
            }
            case ControlKind::ListBox: {
                SetItems(b);
                auto* br = static_cast<Fl_Multi_Browser*>(w);
                // Has to follow SetItems, because refilling the browser drops its selection.
                for (size_t i = 0; i < c.selected.size(); ++i)
                    br->select(int(i) + 1, c.selected[i] ? 1 : 0);
                break;
            }
            default:
                break;
            }
        }
        window_->redraw();
        WriteLayout(table);
    }

    // ZORV_SETUP_LAYOUT: the title, then one line per control: name, x, y,
    // width, height, shown (1 or 0) and caption, separated by tabs.
    void WriteLayout(const std::map<std::string, LayoutRect>& table) {
        const char* path = std::getenv("ZORV_SETUP_LAYOUT");
        if (!path || !*path) return;
        std::string text = "title\t" + U8(form_.caption) + "\n";
        for (const TControl* c : form_.Controls()) {
            const LayoutRect r = table.at(c->name);
            bool shown = false;
            for (Bound& b : bound_)
                if (b.control == c) shown = c->kind == ControlKind::Page || b.widget->visible();
            text += c->name + "\t" + std::to_string(r.x) + "\t" + std::to_string(r.y) + "\t" +
                    std::to_string(r.w) + "\t" + std::to_string(r.h) + "\t" + (shown ? "1" : "0") +
                    "\t" + U8(c->caption) + "\n";
        }
        const std::string tmp = std::string(path) + ".tmp";
        // The temporary stream is closed at the end of this statement, so the text is flushed
        // before the rename. Readers of the path therefore do not meet a half-written file. A
        // failed rename only sets `ec` and the dialog goes on.
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
        std::error_code ec;
        std::filesystem::rename(tmp, path, ec);
    }

    TFrmMain& form_;
    std::unique_ptr<Fl_Double_Window> window_;
    std::vector<Bound> bound_;
};

// Installed as Fl::fatal, which must not return. It exits with 1, the same result RunSetupDialog
// gives when DISPLAY is not set.
[[noreturn]] void NoDisplay(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "setup: the settings dialog needs a display: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::exit(1);
}

void ShowError(const std::string& text) {
    // FLTK uses this title for the next message only, so it is set each time.
    fl_message_title("Setup error message");
    // The "%s" keeps percent signs in the text from being read as format codes.
    fl_alert("%s", text.c_str());
}

} // namespace

int RunSetupDialog(const std::vector<std::string>& params) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "setup: the settings dialog needs a display and DISPLAY is not set\n");
        return 1;
    }
    // Set before the display is opened, so that a failure there ends in NoDisplay.
    Fl::fatal = NoDisplay;
    fl_open_display();
    // Fonts, sizes and the label type come before any widget, since widgets take FL_NORMAL_SIZE
    // when they are constructed.
    Fl::set_labeltype(kPlainLabel, DrawPlain, MeasurePlain);
    Fl::set_font(FL_HELVETICA, kFontName);
    FL_NORMAL_SIZE = kFontSize;
    fl_message_font(FL_HELVETICA, kFontSize);

    TFrmMain form(ShowError);
    // Runs before Build, which reads the form's controls and active page. The form is declared
    // ahead of the window, so it outlives the reference the window holds.
    form.FormCreate(params);
    SetupWindow window(form);
    window.Build();
    window.Show();
    // Returns once no window is shown, which the close callback brings about by hiding this one.
    Fl::run();
    return 0;
}

} // namespace setup::view
