// The numbered colours that interface texts name with "#" and a digit. One
// table exists, made by the interface start-up; scripts change its entries
// through the desktop's service command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A colour text of the interface: hexadecimal digits read as "$" + text; a
// text that does not read gives all bits set (opaque white); six digits
// without alpha bits get alpha 255, eight carry their own.
uint32_t ColorFromText(const std::string& text);

struct TSysColor {
    uint32_t color;
};

class TSysColorTable {
public:
    // The ten starting entries: transparent black, red, green, blue, yellow,
    // cyan, magenta, white, black, grey.
    TSysColorTable();
    // An index without an entry is a fatal report and gives 0.
    uint32_t GetColor(int index) const;
    // Replaces an entry; the index one past the last appends one.
    void SetColor(int index, uint32_t color);
    // SetColor of the colour text; an index past the end (or below 0) is the
    // interface's "wrong color" fault and leaves the table as it is.
    void SetColorValue(int index, const std::string& text);
    int Count() const { return static_cast<int>(colors_.size()); }

private:
    std::vector<TSysColor> colors_;
};

// The table made by CreateInterfaceObjects; null before.
TSysColorTable* SysColorTable();
void CreateSysColorTable();
