/*
 * Keeps the one table of numbered colours and reads colour texts into values. SysColorTable gives
 * null until CreateSysColorTable has run, and running that again replaces the table, so pointers
 * to the old one must not be kept.
 */
#include "interface/IE_SysColorTable.h"

#include <memory>

#include "core/Errors.h"
#include "core/Routines.h"
#include "interface/IE_Tools.h"

namespace {
std::unique_ptr<TSysColorTable> table;
}

uint32_t ColorFromText(const std::string& text) {
    int32_t v = 0;
    if (!TryTextToInt("$" + text, v)) return 0xFFFFFFFFu;
    uint32_t c = static_cast<uint32_t>(v);
    // "FF8000" becomes 0xFFFF8000. The length test leaves "00FF8000" alone, whose zero alpha was
    // written out.
    if (c < 0x01000000u && text.size() == 6) c |= 0xFF000000u;
    return c;
}

TSysColorTable::TSysColorTable()
    : colors_{{0x00000000u}, {0xFFFF0000u}, {0xFF00FF00u}, {0xFF0000FFu}, {0xFFFFFF00u},
              {0xFF00FFFFu}, {0xFFFF00FFu}, {0xFFFFFFFFu}, {0xFF000000u}, {0xFF7F7F7Fu}} {}

uint32_t TSysColorTable::GetColor(int index) const {
    if (index < 0 || index >= Count()) {
        ReportError("TSysColorTable.GetColor fault: invalid color index - " + std::to_string(index),
                    "mhl");
        return 0;
    }
    return colors_[index].color;
}

void TSysColorTable::SetColor(int index, uint32_t color) {
    // An index beyond Count() is ignored, so the table grows without gaps.
    if (index >= 0 && index < Count())
        colors_[index].color = color;
    else if (index == Count())
        colors_.push_back({color});
}

void TSysColorTable::SetColorValue(int index, const std::string& text) {
    if (index < 0 || index > Count()) {
        TiTools::Error("TSysColorTable.SetColorValue fault - wrong color: " + text, 2);
        return;
    }
    SetColor(index, ColorFromText(text));
}

TSysColorTable* SysColorTable() {
    return table.get();
}
void CreateSysColorTable() {
    table = std::make_unique<TSysColorTable>();
}
