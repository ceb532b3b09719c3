#include "interface/IE_ViewPortList.h"

#include "core/Errors.h"

void TViewPortList::PreloadMesh(const std::string& name, const std::string& objectWord,
                                const std::string& classWord) {
    if (objectWord != "self" && objectWord != "ext")
        ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Object: " + objectWord,
                    "mhl");
    static const char* const kinds[] = {"head", "item", "ship", "video"};
    int kind = -1;
    for (int i = 0; i < 4; ++i)
        if (classWord == kinds[i]) kind = i;
    if (kind < 0) {
        ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Class: " + classWord,
                    "mhl");
        kind = 0;
    }
    SetViewPort(name, {1, 1, 2, 2}, true, kind, 0, false);
}

int TViewPortList::SetViewPort(const std::string& name, const TViewPortRect& rect, bool loop,
                               int kind, int prefix, bool visible) {
    int i = Find(name);
    if (i < 0) {
        TViewPortEntry e;
        e.name = name;
        e.kind = kind;
        e.prefix = prefix == 0 ? "vpSelf_" : "vpExt_";
        e.loop = loop;
        entries_.push_back(e);
        i = static_cast<int>(entries_.size()) - 1;
    }
    entries_[i].rect = rect;
    entries_[i].visible = visible;
    return i;
}

int TViewPortList::Find(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name) return static_cast<int>(i);
    return -1;
}

TViewPortList& ViewPortList() {
    static TViewPortList list;
    return list;
}
