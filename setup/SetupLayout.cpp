/*
 * Turns the form's parent-relative places into window rectangles in one pass, each control
 * starting from the rectangle already worked out for its parent.
 */
#include "setup/SetupLayout.h"

namespace setup {

std::map<std::string, LayoutRect> LayoutTable(const TFrmMain& form, const TextWidth& width) {
    std::map<std::string, LayoutRect> table;
    for (const TControl* c : form.Controls()) {
        LayoutRect parent{0, 0, TFrmMain::kClientWidth, TFrmMain::kClientHeight};
        // Parents must come before their children in Controls(): at() throws for a parent not yet
        // placed.
        if (!c->parent.empty()) parent = table.at(c->parent);
        LayoutRect r;
        switch (c->kind) {
        case ControlKind::Page: // the page area below the tab row
            r = {parent.x, parent.y + kTabRowHeight, parent.w, parent.h - kTabRowHeight};
            break;
        case ControlKind::Label: {
            const int w = width(c->caption);
            // With left 99, a design caption 60 wide ends at 159; an 80-wide text then starts at
            // 79.
            const int right = c->left + width(c->designCaption);
            r = {parent.x + (c->rightAligned ? right - w : c->left), parent.y + c->top, w,
                 kLabelHeight};
            break;
        }
        default:
            if (c->width == 0 && c->height == 0) // fills its parent
                r = {parent.x, parent.y, parent.w, parent.h};
            else
                r = {parent.x + c->left, parent.y + c->top, c->width, c->height};
        }
        table[c->name] = r;
    }
    return table;
}

} // namespace setup
