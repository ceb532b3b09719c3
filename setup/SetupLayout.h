// The dialog's layout table: each control's rectangle in the window's client
// area (462 x 393), from the places the controls are given relative to their
// parents. The page area lies below the tab row; a group's children are
// placed from the group's corner; a label is as wide as its text, and a
// right-aligned label ends where its design caption ends, so a longer text
// grows leftward. The view places its widgets by this table and the tests
// click at its points.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "setup/setupForm.h"

namespace setup {

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
    int CenterX() const { return x + w / 2; }
    int CenterY() const { return y + h / 2; }
};

// The height of the page control's tab row and of a label's line.
constexpr int kTabRowHeight = 24;
constexpr int kLabelHeight = 16;

// The width in pixels of a text in the dialog's font.
using TextWidth = std::function<int(const std::u16string& text)>;

std::map<std::string, LayoutRect> LayoutTable(const TFrmMain& form, const TextWidth& width);

} // namespace setup
