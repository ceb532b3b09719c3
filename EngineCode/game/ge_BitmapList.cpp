/*
 * Keeps an ordered list of bitmap files for the whole program, handed out by BitmapList(). Loading
 * checks the file and stores its size and name, and entries are then reached by index.
 */
#include "game/ge_BitmapList.h"

#include "core/Errors.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Files.h"

void TBitmapList::Add(std::unique_ptr<TBitmap> bitmap, const std::string& name) {
    items_.push_back({std::move(bitmap), name});
}

void TBitmapList::Clear() {
    items_.clear();
}

TBMap* TBitmapList::GetBMap(int index) {
    if (index < 0 || index >= Count()) {
        ReportError("TBitmapList.GetBMap fault - wrong index: " + std::to_string(index), "mhl");
        return nullptr;
    }
    // The pointer leads into the vector, so a later Add or Clear can leave it dangling.
    return &items_[index];
}

void TBitmapList::LoadBitMap(const std::string& file) {
    if (!platform::FileExists(file)) {
        ReportError("TBitmapList.LoadBitMap fault - wrong filename: " + file, "mhl");
        return;
    }
    std::string bytes;
    if (!platform::ReadWholeFile(file, bytes)) throw EEngineFault("cannot read " + file);
    namespace img = platform::image;
    img::ImageInfo info;
    std::string error;
    // The file's content decides, not its extension, and the list stays unchanged when the check
    // throws.
    if (!img::ReadImageInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info,
                            error) ||
        info.fileFormat != img::FileFormat::BMP)
        throw EEngineFault("not a bitmap: " + file);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->width = info.width;
    bitmap->height = info.height;
    Add(std::move(bitmap), file);
}

TBitmapList& BitmapList() {
    static TBitmapList list;
    return list;
}
