// The bitmap list of the game scripts: bitmap files loaded by name and kept in
// order. A bitmap is checked by the image reader when it is loaded; nothing
// reads its pixels afterwards.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TBMap {
    std::unique_ptr<TBitmap> bitmap;
    std::string name; // the file it was loaded from
};

class TBitmapList {
public:
    void Add(std::unique_ptr<TBitmap> bitmap, const std::string& name);
    // Frees every bitmap and empties the list.
    void Clear();
    // The entry at index; an index outside 0 … Count() − 1 is a fatal report
    // and gives null.
    TBMap* GetBMap(int index);
    // Loads the bitmap file and appends it; a missing file is a fatal report.
    // A file that is no bitmap throws EEngineFault.
    void LoadBitMap(const std::string& file);
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<TBMap> items_;
};

TBitmapList& BitmapList();
