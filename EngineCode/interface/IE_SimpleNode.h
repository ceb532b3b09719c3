// The base of every interface node: a name, a parent, a pattern (the node it
// was cloned from) and ordered children; the property protocol through which
// scripts set and read settings as text; cloning; release; the tree dump.
//
// Names need not be unique: every lookup by name gives the first match of a
// depth-first search. The child order is the drawing order. A node ends only
// through Release: its name gets the prefix "_deleted_" (lookups by the old
// name miss from then on), it is queued for destruction and its children are
// released; when it is freed it leaves the name cache and its parent's list.
// The pattern is held by its reference number, so a released pattern is
// simply no longer there.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/eClasses.h"

// A property's name as one level of the property protocol reads it: upper
// case. A name without a lower-case letter, as every name a level passes on
// to its base is, is read where it lies; any other is read from an
// upper-cased copy. A comparison with a literal compares the lengths first,
// then the bytes in line: a head-up display writes some thirty properties a
// frame, each asked of every level from the node's class down to the one
// that owns it.
class TPropertyName {
public:
    explicit TPropertyName(const std::string& name);
    TPropertyName(const TPropertyName&) = delete;
    TPropertyName& operator=(const TPropertyName&) = delete;

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    bool operator==(std::string_view s) const {
        return text_->size() == s.size() && std::memcmp(text_->data(), s.data(), s.size()) == 0;
    }
    char operator[](size_t i) const { return (*text_)[i]; }
    size_t size() const { return text_->size(); }
    bool empty() const { return text_->empty(); }

private:
    std::string copy_;
    const std::string* text_;
};

class TSimpleNode : public TEngineObject {
    ZORV_ENGINE_CLASS(TSimpleNode)
public:
    TSimpleNode() = default;
    void Release() override;
    void Free() override;

    // Whether the node's own line goes into a tree dump, and whether the dump
    // descends into its children.
    virtual bool IncludeInDump();
    virtual bool DumpChildren();
    // Writes the node's property lines into a dump: nothing, at every level.
    virtual void WriteProperties(std::string& file, const std::string& indent);
    // Removes the first occurrence of the node from the child list; the node
    // is not released.
    virtual void RemoveChild(TSimpleNode* node);
    // Copies this node's settings into the destination and appends clones of
    // its children (whole subtrees, built by class name) after the
    // destination's own; the destination's pattern becomes this node's
    // pattern, its name is left alone.
    virtual void AssignTo(TSimpleNode* dest);
    // The property protocol: the name is upper-cased, each level handles its
    // own names and passes the others to its base; a name no level knows is
    // reported and answers false.
    virtual bool SetProperty(const std::string& name, const std::string& value);
    virtual bool GetProperty(const std::string& name, std::string& value);
    // Releases every child, last to first, clears their parent, empties the list.
    virtual void ClearChildren();

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TSimpleNode* Parent() const { return parent_; }
    void SetParent(TSimpleNode* parent) { parent_ = parent; }
    // The pattern while it lives, else null.
    TSimpleNode* Pattern() const;
    void SetPattern(TSimpleNode* pattern);

    int ChildCount() const { return static_cast<int>(children_.size()); }
    // A bad index is reported and gives null.
    TSimpleNode* GetChild(int index);
    // The index of the first child of exactly that name, -1 if none.
    int IndexOfName(const std::string& name) const;
    // Appends (or inserts first); the caller sets the parent.
    void AddChild(TSimpleNode* node, bool insertFirst);
    // Depth-first from this node itself; a miss with `report` is reported at
    // level 1 and sets `failed` to 2.
    TSimpleNode* ChildByName(const std::string& name, bool report, int& failed);
    TSimpleNode* FindFromRoot(const std::string& name, bool report);
    // Finds the node (reporting a miss), takes it out of its parent's list
    // and releases it.
    void DeleteChild(const std::string& name);
    // A new child of a registered class, cloned from the named pattern when
    // one is given; the caller names it. Null when the class cannot be made.
    TSimpleNode* CreateChild(const std::string& className, const std::string& patternName,
                             bool insertFirst);
    // Appends the node's dump line and its subtree's to `file`, counting lines.
    void WriteTree(std::string& file, int depth, int& counter);

    // The node classes the per-frame walks ask about without a cast: each of
    // those classes sets its bit in its constructor and clears it in its
    // destructor, so the answer is the one a cast to it would give.
    enum NodeKind : uint8_t { nkSens = 1, nkRect = 2, nkOpacity = 4 };
    bool IsKind(NodeKind kind) const { return (kinds_ & kind) != 0; }

protected:
    void SetKind(NodeKind kind, bool on) {
        kinds_ = static_cast<uint8_t>(on ? kinds_ | kind : kinds_ & ~kind);
    }
    // The text of a failed conversion of one of a level's own properties.
    std::string SetFault(const char* cls, const std::string& name, const std::string& value) const;
    std::string GetFault(const char* cls, const std::string& name, const std::string& value) const;

private:
    std::string name_;
    TSimpleNode* parent_ = nullptr;
    uint32_t patternRef_ = 0;
    std::vector<TSimpleNode*> children_;
    uint8_t kinds_ = 0;
};

// A property value of the boolean kind: "1" is true, any other text false.
inline bool PropertyBool(const std::string& value) {
    return value == "1";
}
inline std::string PropertyText(bool flag) {
    return flag ? "1" : "0";
}

// The cache of nodes found by name: up to 20 references, newest first; a hit
// trades places with the first entry. Entries are matched by their current
// name, so a released node is not found under its old one. It owns nothing.
class THashEngine {
public:
    static constexpr size_t kSize = 20;
    TSimpleNode* Find(const std::string& name);
    void Add(TSimpleNode* node);
    void Remove(TSimpleNode* node);
    void Clear() { list_.clear(); }
    const std::vector<TSimpleNode*>& Entries() const { return list_; }

private:
    std::vector<TSimpleNode*> list_;
};

// The name of a tree dump at the local time: "DesktopTree_<flag>_<hhnnss>.txt".
std::string TreeDumpFileName(const std::string& flag);
// Writes the dump of the tree under `root` (null: an empty tree) to
// TreeDumpFileName(flag) in the working folder, replacing a file of that name.
void WriteTreeDump(TSimpleNode* root, const std::string& flag);
