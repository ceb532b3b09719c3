// The desktop command language through which scripts build and drive the
// interface tree, and the node handles of the quick node functions.
#include <cstdio>
#include <cstdlib>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

namespace {

// A lookup through the desktop with the miss reported; null without a desktop.
TSimpleNode* Find(const std::string& name) {
    TDeskTop* desk = DeskTop();
    return desk ? desk->GetChild(name, true) : nullptr;
}

// Reports a failed lookup of the command.
void LookupFault(int code, bool& failed) {
    // Callers each pass a different code, so the reported number tells which lookup missed. Only
    // this sets failed here: an unknown command or a caught exception is reported without it.
    TiTools::Error("TDesktop.RunScript fault. " + std::to_string(code), 1);
    failed = true;
}

// The node part and the rest of "node::name"; false without "::".
bool SplitNodeWord(const std::string& word, std::string& node, std::string& rest) {
    // Splits at the first "::", so "a::b::c" gives "a" and "b::c"; on false both outputs keep what
    // they held.
    const size_t p = word.find("::");
    if (p == std::string::npos) return false;
    node = word.substr(0, p);
    rest = word.substr(p + 2);
    return true;
}

void CallMethod(TSimpleNode* node, const std::string& method) {
    if (auto* script = dynamic_cast<TScriptNode*>(node))
        script->CallMethod(method);
    else
        throw EEngineFault("not a script node: " + node->Name());
}

// node::method, or INHERITED::event run from the current node's pattern.
void RunNodeWord(const std::string& nodeName, const std::string& method, bool& failed) {
    if (platform::UpperAscii(nodeName) != "INHERITED") {
        if (TSimpleNode* node = Find(nodeName))
            CallMethod(node, method);
        else
            LookupFault(3, failed);
        return;
    }
    // No current node, a current node that is no script node and a missing pattern all end as
    // fault 2.
    auto* current = dynamic_cast<TScriptNode*>(Find(TiTools::CurrentNodeName()));
    TSimpleNode* pattern = current ? current->Pattern() : nullptr;
    if (!pattern) return LookupFault(2, failed);
    std::string script;
    // The text comes from the pattern but runs on the current node, so the inherited event acts on
    // this one. A pattern without the event is no fault.
    if (pattern->GetProperty(platform::UpperAscii(method), script)) current->RunScript(script);
}

// "insert", name, parent [, pattern [, class]]: a parent whose subtree holds
// the name already gets nothing new.
void Insert(const std::vector<std::string>& w, bool& failed) {
    TSimpleNode* parent = Find(w[2]);
    if (!parent) return LookupFault(7, failed);
    int missed = 0;
    if (parent->ChildByName(w[1], false, missed)) return;
    // A class without a pattern needs an empty fourth word, as in insert, name, parent, "", class.
    const std::string cls = w.size() > 4 ? w[4] : "TMegaButton";
    TEngineObject* made = ClassManager().CreateObject(cls);
    auto* node = dynamic_cast<TSimpleNode*>(made);
    if (!node) {
        if (made) made->Free();
        throw EEngineFault("no interface node class: " + cls);
    }
    // The parent must be set before AssignTo: TVariator::AssignTo, for one, looks up its NEXTVAR
    // through the parent of the copy.
    node->SetParent(parent);
    if (w.size() > 3 && !w[3].empty()) {
        TSimpleNode* pattern = Find(w[3]);
        if (!pattern) {
            node->SetParent(nullptr);
            node->Release();
            return LookupFault(8, failed);
        }
        pattern->AssignTo(node);
        node->SetPattern(pattern);
    }
    node->SetName(w[1]);
    parent->AddChild(node, false);
}

void RunCommand(const std::vector<std::string>& w, bool& failed) {
    const std::string& first = w.at(0);
    std::string nodeName, rest;
    if (w.size() == 1) {
        if (SplitNodeWord(first, nodeName, rest)) return RunNodeWord(nodeName, rest, failed);
        if (TSimpleNode* current = Find(TiTools::CurrentNodeName()))
            CallMethod(current, first);
        else
            LookupFault(1, failed);
        return;
    }
    // The word count decides before the command name does: two words set a property unless the
    // first is "delete", so a lone "update" or "insert" with one argument is taken as a property
    // name. Insert can therefore count on three words.
    if (w.size() == 2 && first != "delete") {
        TSimpleNode* node = nullptr;
        if (SplitNodeWord(first, nodeName, rest))
            node = Find(nodeName);
        else
            rest = first, node = Find(TiTools::CurrentNodeName());
        if (node)
            node->SetProperty(rest, w[1]);
        else
            LookupFault(4, failed);
        return;
    }
    if (first == "delete") {
        if (TSimpleNode* node = Find(w[1]))
            node->Release();
        else
            LookupFault(5, failed);
        return;
    }
    if (first == "update") {
        TSimpleNode* node = Find(w[1]);
        if (!node) return LookupFault(6, failed);
        // With update, box, LEFT, 10, TOP the first pass sets LEFT; the second asks for word 5 of
        // 5, and at() throws before TOP is touched. LEFT keeps its new value.
        for (size_t i = 2; i < w.size(); i += 2)
            node->SetProperty(w[i], w.at(i + 1)); // a property without its value ends here
        return;
    }
    if (first == "insert") return Insert(w, failed);
    ReportError("TiTools.RunScript fault - incorrect command: " + first, "m");
}

} // namespace

void TiTools::RunScript(const std::vector<std::string>& words, bool& failed) {
    try {
        RunCommand(words, failed);
    } catch (...) {
        ReportError("TiTools.RunScript fault. Unknow error. Script: " +
                        (words.empty() ? std::string() : words[0]),
                    "m");
    }
}

std::string NodeHandle(const TSimpleNode* node) {
    char text[16];
    // Reference 255 gives "$000000FF". Null gives "$00000000", which NodeOfHandle turns back into
    // null.
    std::snprintf(text, sizeof text, "$%08X", node ? static_cast<unsigned>(node->Ref()) : 0u);
    return text;
}

TSimpleNode* NodeOfHandle(const std::string& handle) {
    // One to eight digits after the "$" keep the number within 32 bits.
    if (handle.size() < 2 || handle[0] != '$' || handle.size() > 9) return nullptr;
    char* end = nullptr;
    const unsigned long ref = std::strtoul(handle.c_str() + 1, &end, 16);
    // strtoul accepts a sign or a leading blank by itself, so the first character is tested apart;
    // end shows whether something other than a digit followed.
    if (*end != '\0' || ref == 0 || handle[1] == '-' || handle[1] == '+' || handle[1] == ' ')
        return nullptr;
    auto* node = dynamic_cast<TSimpleNode*>(ObjectRegistry::Find(static_cast<uint32_t>(ref)));
    // Live, and reached from the desktop through live parents.
    const TSimpleNode* root = TiTools::DeskTopNode();
    // The queued test comes before the root test, so a queued desktop refuses its whole tree. A
    // node cut off from the desktop runs out of parents and gives null, as does a missing desktop.
    for (const TSimpleNode* n = node; n; n = n->Parent()) {
        if (n->Queued()) return nullptr;
        if (n == root) return node;
    }
    return nullptr;
}
