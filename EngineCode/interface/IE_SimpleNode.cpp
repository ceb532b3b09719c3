/*
 * Keeps the tree of interface nodes: creation by class name, cloning from patterns, lookup by
 * name, release and a text dump. Parents and children refer to each other by plain pointers, so
 * each removal has to cut both directions before a node is destroyed. Release renames and queues a
 * node and releases its children; Free later removes the remaining references to it. CreateChild
 * finds a pattern from the root, copies it through AssignTo and only then attaches the new node.
 * The name cache holds plain pointers too and relies on Free to drop them.
 */
#include "interface/IE_SimpleNode.h"

#include <algorithm>
#include <cstdio>

#include "core/ClassManager.h"
#include "interface/IE_Tools.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TSimpleNode, TEngineObject)

namespace {
constexpr const char* kLineEnd = "\r\n";

// An object of the named class if it is a node; a class that is no node is
// freed again and reported, as the tree cannot hold it.
TSimpleNode* CreateNode(const std::string& className) {
    TEngineObject* obj = ClassManager().CreateObject(className);
    // A class that cannot be created passes on as null without a report from here.
    if (!obj) return nullptr;
    if (auto* node = dynamic_cast<TSimpleNode*>(obj)) return node;
    obj->Free();
    TiTools::Error("TSimpleNode.CreateChild fault: " + className + " is not an interface node", 2);
    return nullptr;
}
} // namespace

// --- Release ------------------------------------------------------------------

void TSimpleNode::Release() {
    // A repeated call must do nothing, or the name would get the prefix twice and the children
    // would be released again.
    if (Queued()) return;
    name_ = "_deleted_" + name_;
    TEngineObject::Release();
    ClearChildren();
}

void TSimpleNode::Free() {
    // These references must go before the base Free ends the object. After ClearChildren or
    // DeleteChild parent_ is already null, so the parent's list is not searched.
    TiTools::Cache().Remove(this);
    if (parent_) parent_->RemoveChild(this);
    // Children added after the release are orphaned rather than left pointing here.
    for (TSimpleNode* child : children_)
        if (child && child->parent_ == this) child->parent_ = nullptr;
    children_.clear();
    children_.shrink_to_fit();
    TEngineObject::Free();
}

void TSimpleNode::ClearChildren() {
    for (int i = ChildCount() - 1; i >= 0; --i) {
        // Release is virtual and may shorten this list, so the index is tested again on each turn.
        if (i >= ChildCount()) continue;
        TSimpleNode* child = children_[i];
        child->Release();
        // The released child is still waiting in the queue; without this its later Free would
        // reach for a parent that may already be gone.
        child->parent_ = nullptr;
    }
    children_.clear();
}

// --- Dump predicates and properties ----------------------------------------

bool TSimpleNode::IncludeInDump() {
    return true;
}
bool TSimpleNode::DumpChildren() {
    return true;
}
void TSimpleNode::WriteProperties(std::string&, const std::string&) {}

// Without lower-case letters text_ points at the caller's string, which must therefore outlive
// this object. Otherwise it points at the object's own copy_, which is why copying is forbidden in
// the class.
TPropertyName::TPropertyName(const std::string& name) : text_(&name) {
    for (char c : name)
        if (c >= 'a' && c <= 'z') {
            // The first lower-case letter settles it: "Name" is converted whole at its "a", while
            // "NAME" runs through the loop without a copy.
            copy_ = platform::UpperAscii(name);
            text_ = &copy_;
            break;
        }
}

std::string TSimpleNode::SetFault(const char* cls, const std::string& name,
                                  const std::string& value) const {
    return std::string(cls) + ".SetProperty fault: control - " + name_ + ", property - " + name +
           ", value - " + value;
}
std::string TSimpleNode::GetFault(const char* cls, const std::string& name,
                                  const std::string& value) const {
    return std::string(cls) + ".GetProperty fault: control - " + name_ + ", property - " + name +
           ", value - " + value;
}

bool TSimpleNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "NAME") {
        // Nothing checks for another node of the same name, and the name cache needs no update
        // because it compares current names.
        name_ = value;
        return true;
    }
    TiTools::Error("TSimpleNode.SetProperty fault: " + name_ + ", property: " + n.str() +
                       ", value: " + value,
                   2);
    return false;
}

bool TSimpleNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "NAME") {
        value = name_;
    } else if (n == "PARENT") {
        // A root answers with an empty text and still succeeds; only an unknown property returns
        // false, leaving value untouched.
        value = parent_ ? parent_->name_ : "";
    } else if (n == "PATTERN") {
        const TSimpleNode* p = Pattern();
        value = p ? p->name_ : "";
    } else if (n == "CHILDCOUNT") {
        value = std::to_string(ChildCount());
    } else {
        TiTools::Error("TSimpleNode.GetProperty fault: " + name_ + ", property: " + n.str(), 2);
        return false;
    }
    return true;
}

// --- Pattern and children -----------------------------------------------------

TSimpleNode* TSimpleNode::Pattern() const {
    // Reference 0 stands for no pattern. Looking the number up each time avoids keeping a pointer
    // to a pattern that may have been freed.
    return patternRef_ ? dynamic_cast<TSimpleNode*>(ObjectRegistry::Find(patternRef_)) : nullptr;
}
void TSimpleNode::SetPattern(TSimpleNode* pattern) {
    patternRef_ = pattern ? pattern->Ref() : 0;
}

TSimpleNode* TSimpleNode::GetChild(int index) {
    if (index < 0 || index >= ChildCount()) {
        TiTools::Error("TSimpleNode.GetChild fault: incorect index: " + std::to_string(index), 2);
        return nullptr;
    }
    return children_[index];
}

int TSimpleNode::IndexOfName(const std::string& name) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->name_ == name) return static_cast<int>(i);
    return -1;
}

void TSimpleNode::AddChild(TSimpleNode* node, bool insertFirst) {
    if (insertFirst)
        children_.insert(children_.begin(), node);
    else
        children_.push_back(node);
}

void TSimpleNode::RemoveChild(TSimpleNode* node) {
    auto it = std::find(children_.begin(), children_.end(), node);
    // A node that is not listed is ignored, so the call can be repeated.
    if (it != children_.end()) children_.erase(it);
}

namespace {
TSimpleNode* Search(TSimpleNode* node, const std::string& name) {
    // The node itself is tested before its children, and each subtree is finished before the next
    // sibling. If A and C both hold a B and A comes first, the B under A is found.
    if (node->Name() == name) return node;
    for (int i = 0; i < node->ChildCount(); ++i)
        if (TSimpleNode* hit = Search(node->GetChild(i), name)) return hit;
    return nullptr;
}
} // namespace

TSimpleNode* TSimpleNode::ChildByName(const std::string& name, bool report, int& failed) {
    if (TSimpleNode* hit = Search(this, name)) return hit;
    if (report) {
        TiTools::Error("TSimpleNode.ChildByName fault: incorect name: " + name, 1);
        // Written only on a reported miss, so the caller must set failed beforehand.
        failed = 2;
    }
    return nullptr;
}

TSimpleNode* TSimpleNode::FindFromRoot(const std::string& name, bool report) {
    TSimpleNode* root = this;
    // Climbs to the top first, so the search covers the whole tree and not just this node's
    // subtree.
    while (root->parent_)
        root = root->parent_;
    int failed = 0;
    return root->ChildByName(name, report, failed);
}

void TSimpleNode::DeleteChild(const std::string& name) {
    int failed = 0;
    TSimpleNode* node = ChildByName(name, true, failed);
    if (!node) return;
    if (TSimpleNode* parent = node->parent_) {
        const int i = parent->IndexOfName(node->name_);
        if (i >= 0) parent->children_.erase(parent->children_.begin() + i);
        // Cleared before the release, so that the node's later Free does not go back to this
        // parent.
        node->parent_ = nullptr;
    }
    node->Release();
}

TSimpleNode* TSimpleNode::CreateChild(const std::string& className, const std::string& patternName,
                                      bool insertFirst) {
    TSimpleNode* node = CreateNode(className);
    if (!node) return nullptr;
    if (!patternName.empty()) {
        // A missing pattern is reported by the search and again below, yet the child is still
        // created, just without copied settings.
        if (TSimpleNode* pattern = FindFromRoot(patternName, true)) {
            pattern->AssignTo(node);
            // Must follow AssignTo, which gives the node the pattern's own pattern; this replaces
            // it with the pattern itself.
            node->SetPattern(pattern);
        } else {
            TiTools::Error("TSimpleNode.CreateChild fault: pattern " + patternName + " not found",
                           2);
        }
    }
    // Attached only after cloning: if this node lies inside the pattern's subtree, an earlier
    // attachment would make the new node part of what is being copied.
    node->parent_ = this;
    AddChild(node, insertFirst);
    return node;
}

void TSimpleNode::AssignTo(TSimpleNode* dest) {
    for (int i = 0; i < ChildCount(); ++i) {
        TSimpleNode* child = children_[i];
        TSimpleNode* copy = CreateNode(child->ClassName());
        // A child whose class cannot be created is left out together with its subtree, and the
        // copying goes on.
        if (!copy) continue;
        copy->parent_ = dest;
        // The virtual call lets each class copy its own settings and recurses through the subtree.
        child->AssignTo(copy);
        // Clones keep the names of their originals, so a search from the root may meet the
        // original first.
        copy->name_ = child->name_;
        copy->patternRef_ = child->patternRef_;
        dest->AddChild(copy, false);
    }
    dest->patternRef_ = patternRef_;
}

// --- Tree dump ----------------------------------------------------------------

void TSimpleNode::WriteTree(std::string& file, int depth, int& counter) {
    // The root has no parent and so gets no line, but its children are still visited. A child Ok
    // of Desk with pattern P begins its line with addControl("Desk->Ok(P)".
    if (parent_ && IncludeInDump()) {
        const std::string outer(depth > 1 ? depth - 1 : 0, '\t');
        file += outer + "addControl(\"" + parent_->name_ + "->" + name_;
        if (const TSimpleNode* p = Pattern()) file += "(" + p->name_ + ")";
        file += std::string("\",\"") + ClassName() + "\",{ ";
        WriteProperties(file, std::string(depth > 0 ? depth : 0, '\t'));
        file += outer + "}) " + kLineEnd;
        ++counter;
    }
    // Depth grows even when the node's own line was left out, so descendants are indented by their
    // true place in the tree.
    if (DumpChildren())
        for (int i = 0; i < ChildCount(); ++i)
            children_[i]->WriteTree(file, depth + 1, counter);
}

std::string TreeDumpFileName(const std::string& flag) {
    const platform::LocalDateTime t = platform::LocalNow();
    char stamp[16];
    // Each part is padded to two digits: 9:05:07 becomes 090507. A second dump with the same flag
    // within one second gets the same name and replaces the first.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", t.hour, t.minute, t.second);
    return "DesktopTree_" + flag + "_" + stamp + ".txt";
}

void WriteTreeDump(TSimpleNode* root, const std::string& flag) {
    std::string file = "-- Desktop controls list. WriteFlag = " + flag + kLineEnd;
    int counter = 0;
    if (root) root->WriteTree(file, 0, counter);
    file += "-- Controls counter = " + std::to_string(counter) + kLineEnd;
    platform::WriteWholeFile(TreeDumpFileName(flag), file);
}

// --- Name cache ---------------------------------------------------------------

TSimpleNode* THashEngine::Find(const std::string& name) {
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i]->Name() == name) {
            // A swap avoids shifting the entries between: finding C in A, B, C leaves C, B, A.
            std::swap(list_[i], list_[0]);
            return list_[0];
        }
    return nullptr;
}

void THashEngine::Add(TSimpleNode* node) {
    // Makes room first, so the list never exceeds kSize; the last entry is dropped. A node should
    // be listed only once, since Remove takes out a single entry.
    if (list_.size() >= kSize) list_.pop_back();
    list_.insert(list_.begin(), node);
}

void THashEngine::Remove(TSimpleNode* node) {
    auto it = std::find(list_.begin(), list_.end(), node);
    if (it != list_.end()) list_.erase(it);
}
