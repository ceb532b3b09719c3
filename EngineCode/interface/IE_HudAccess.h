// The head-up display's units hold desktop controls by reference and write
// their properties by name; these are the small steps they share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interface/IE_SensNode.h"

namespace hudaccess {

// Looks the reference up at each access instead of keeping a pointer; 0 gives null, which the
// helpers below turn into no action or an empty result.
inline TSimpleNode* Node(uint32_t ref) {
    return ref ? KeptCast<TSimpleNode>(ObjectRegistry::Find(ref)) : nullptr;
}

// Returns 0 when the start node or the child is missing, so callers can store the result
// unchecked.
inline uint32_t Bound(TSimpleNode* from, const char* name) {
    if (!from) return 0;
    int failed = 0;
    TSimpleNode* node = from->ChildByName(name, true, failed);
    return node ? node->Ref() : 0;
}

inline void Set(uint32_t ref, const char* property, const std::string& value) {
    if (TSimpleNode* node = Node(ref)) node->SetProperty(property, value);
}
inline void Set(uint32_t ref, const char* property, int32_t value) {
    Set(ref, property, std::to_string(value));
}
inline void SetFloat(uint32_t ref, const char* property, float value) {
    char text[32];
    // Nine significant digits are enough for a float to read back as the same value, and the
    // longest such text fits the buffer.
    std::snprintf(text, sizeof text, "%.9g", value);
    Set(ref, property, text);
}
inline std::string Get(uint32_t ref, const char* property) {
    std::string value;
    if (TSimpleNode* node = Node(ref)) node->GetProperty(property, value);
    return value;
}
inline int32_t GetInt(uint32_t ref, const char* property) {
    // Reads leading digits: "12px" gives 12, and empty text or a missing node gives 0.
    return static_cast<int32_t>(std::strtol(Get(ref, property).c_str(), nullptr, 10));
}
inline float GetFloat(uint32_t ref, const char* property) {
    return std::strtof(Get(ref, property).c_str(), nullptr);
}
// Nodes that TSensNode::From doesn't accept are passed over.
inline void Show(uint32_t ref, bool visible) {
    if (auto* node = TSensNode::From(Node(ref))) node->SetVisible(visible);
}
inline bool Shown(uint32_t ref) {
    auto* node = TSensNode::From(Node(ref));
    return node && node->Visible();
}
inline void Ticked(uint32_t ref, bool on) {
    if (auto* node = TSensNode::From(Node(ref))) node->SetTicked(on);
}

} // namespace hudaccess
