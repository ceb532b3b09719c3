// The class registry: class names to class references.
//
// Units register their creatable classes when they start; scripts and data
// then name a class as text and the object is built through the class's
// virtual constructor. Names are matched ignoring letter case; the first
// registration of a name stays. An unknown name is a fatal report.
#pragma once
#include <string>
#include <vector>

#include "core/eClasses.h"

class TClassManager {
public:
    // Appends the class unless a class of that name is already registered.
    void RegisterClass(const TClassInfo& cls);
    // The class registered under the name; an unknown name is the fatal report
    // "Класс <name> не зарегистрирован" and gives nullptr.
    const TClassInfo* GetClass(const std::string& name);
    // The class registered under the name, or nullptr; no report.
    const TClassInfo* FindClass(const std::string& name) const;
    // Builds an object of the named class through its virtual constructor;
    // nullptr when the class is unknown or has no plain constructor (both
    // reported fatally, the latter by the class or here).
    TEngineObject* CreateObject(const std::string& name);
    size_t Count() const { return names_.size(); }

private:
    std::vector<std::string> names_;
    std::vector<const TClassInfo*> classes_;
};

// The one registry of the program, created on first use and kept to the end.
TClassManager& ClassManager();
