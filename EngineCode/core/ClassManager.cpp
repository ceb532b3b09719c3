/*
 * Keeps two parallel vectors in which index i pairs a name with its class, and searches them from
 * the front ignoring ASCII letter case. CreateObject looks up through GetClass and that through
 * FindClass, so an unknown name is reported once, in GetClass.
 */
#include "core/ClassManager.h"

#include "core/Errors.h"
#include "platform/win/Text.h"

void TClassManager::RegisterClass(const TClassInfo& cls) {
    for (const std::string& n : names_)
        if (platform::SameTextAscii(n, cls.name)) return;
    names_.push_back(cls.name);
    // Only the address is stored, so the class info must outlive the registry; names_ and classes_
    // must grow together.
    classes_.push_back(&cls);
}

const TClassInfo* TClassManager::FindClass(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (platform::SameTextAscii(names_[i], name)) return classes_[i];
    return nullptr;
}

const TClassInfo* TClassManager::GetClass(const std::string& name) {
    if (const TClassInfo* c = FindClass(name)) return c;
    ReportError(platform::Utf8ToCp1251("Класс ") + name +
                    platform::Utf8ToCp1251(" не зарегистрирован"),
                "mhl");
    return nullptr;
}

TEngineObject* TClassManager::CreateObject(const std::string& name) {
    const TClassInfo* cls = GetClass(name);
    if (!cls) return nullptr;
    if (!cls->create) {
        ReportError("TClassManager.CreateObject: " + name + " has no plain constructor", "mhl");
        return nullptr;
    }
    return cls->create();
}

TClassManager& ClassManager() {
    static TClassManager* manager = new TClassManager(); // lives until the process ends
    return *manager;
}
