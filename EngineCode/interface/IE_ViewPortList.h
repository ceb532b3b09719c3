// The interface's list of 3-D views (heads, items, ships, videos), looked up
// by name. In this form the list keeps what each view was asked to be (its
// name, kind, name prefix, rectangle, looping and visibility) without
// building the view's scene: scripts and game objects can register the
// models they will show, and tests can read what was asked.
#pragma once
#include <string>
#include <vector>

struct TViewPortRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct TViewPortEntry {
    std::string name;
    int kind = 0;       // 0 head, 1 item, 2 ship, 3 video
    std::string prefix; // "vpSelf_" or "vpExt_"
    TViewPortRect rect;
    bool loop = false;
    bool visible = false;
};

class TViewPortList {
public:
    // A hidden, looping view of kind `classWord` ("head", "item", "ship" or
    // "video") at (1, 1)-(2, 2) with the "vpSelf_" prefix. The object word
    // must be "self" or "ext"; a wrong word is a fatal report, and a wrong
    // class word gives a head after its report.
    void PreloadMesh(const std::string& name, const std::string& objectWord,
                     const std::string& classWord);
    // The view of that name, made when new (prefix selector 0 "vpSelf_",
    // 1 "vpExt_"), takes the rectangle and the visibility; its index.
    int SetViewPort(const std::string& name, const TViewPortRect& rect, bool loop, int kind,
                    int prefix, bool visible);
    // The index of the first view of that name, or -1.
    int Find(const std::string& name) const;
    const std::vector<TViewPortEntry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<TViewPortEntry> entries_;
};

TViewPortList& ViewPortList();
