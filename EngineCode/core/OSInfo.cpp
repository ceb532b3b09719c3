/*
 * Turns a raw version record, plus a few registry facts, into the texts that name the system.
 * PlatformOf sorts the record into a family, ProductCode narrows it to a table index, and TypeOf,
 * Edition and ServicePack refine it from there; Info puts the pieces together. These functions
 * keep no state, so the same record and inputs give the same texts. The one stored value is the
 * running system's record in Current, which CurrentInfo feeds through Info.
 */
#include "core/OSInfo.h"

#include "platform/win/Text.h"

#include <cctype>

using platform::OSVersionRecord;

TOSInfo::Platform TOSInfo::PlatformOf(const OSVersionRecord& r) {
    if (r.platformId == 1) return os9x;
    if (r.platformId == 2) return osNT;
    return osUnknown;
}

// The result must stay in step with the order of kNames in ProductName, and Edition and
// ServicePack compare against the same numbers. A version not listed gives 0, which reads as an
// unknown system.
int TOSInfo::ProductCode(const OSVersionRecord& r) {
    switch (PlatformOf(r)) {
    case os9x:
        if (r.major != 4) return 0;
        if (r.minor == 0) return 1;
        if (r.minor == 10) return 2;
        if (r.minor == 90) return 3;
        return 0;
    case osNT:
        if (r.major == 4) return r.minor == 0 ? 4 : 0;
        // The minor number is the offset: 5.0 gives 5, 5.1 gives 6 and 5.2 gives 7.
        if (r.major == 5) return r.minor <= 2 ? 5 + static_cast<int>(r.minor) : 0;
        if (r.major == 6) return 8;
        return 0;
    default:
        return 0;
    }
}

std::string TOSInfo::ProductName(int code) {
    static const char* const kNames[] = {
        "Unknown OS",   "Windows 95", "Windows 98",         "Windows Me",    "Windows NT4",
        "Windows 2000", "Windows XP", "Windows Server2003", "Windows Vista",
    };
    return code >= 0 && code <= 8 ? kNames[code] : kNames[0];
}

// An extended record decides by its own productType alone, even when that is unknown. The registry
// text counts only for a record without the extended part, so ptAdvancedServer comes from there
// and ptDomainController only from an extended record.
TOSInfo::ProductType TOSInfo::TypeOf(const OSVersionRecord& r, const OSRegistryInputs& in) {
    if (PlatformOf(r) != osNT) return ptUnknown;
    if (r.extended) {
        switch (r.productType) {
        case 1:
            return ptWorkStation;
        case 2:
            return ptDomainController;
        case 3:
            return ptServer;
        default:
            return ptUnknown;
        }
    }
    using platform::SameTextAscii;
    if (SameTextAscii(in.registryProductType, "WINNT")) return ptWorkStation;
    if (SameTextAscii(in.registryProductType, "LANMANNT")) return ptServer;
    if (SameTextAscii(in.registryProductType, "SERVERNT")) return ptAdvancedServer;
    return ptUnknown;
}

std::string TOSInfo::Edition(const OSVersionRecord& r, const OSRegistryInputs& in) {
    if (PlatformOf(r) != osNT) return std::string();
    const ProductType type = TypeOf(r, in);
    // Without the extended part there is no suite mask to go by, so the edition is the type word
    // and the version: "LANMANNT" with 4.0 gives "Server 4.0".
    if (!r.extended) {
        std::string word;
        if (type == ptWorkStation) word = "WorkStation";
        if (type == ptServer) word = "Server";
        if (type == ptAdvancedServer) word = "Advanced Server";
        return word + " " + std::to_string(r.major) + "." + std::to_string(r.minor);
    }
    const int product = ProductCode(r);
    const auto has = [&](uint16_t bit) { return (r.suiteMask & bit) != 0; };
    if (type == ptDomainController || type == ptServer || type == ptAdvancedServer) {
        if (product == 4)
            return has(SuiteEnterprise) ? "Server 4.0, Enterprise Edition" : "Server 4.0";
        if (product == 5) {
            // The order of the tests decides when several bits are set: a mask of 130 holds both
            // 128 and 2 and gives the data center text.
            if (has(SuiteDataCenter)) return "Datacenter Server";
            if (has(SuiteEnterprise)) return "Advanced Server";
            return "Standard Edition";
        }
        if (product == 7) {
            if (has(SuiteDataCenter)) return "DataCenter Edition";
            if (has(SuiteEnterprise)) return "Enterprise Edition";
            if (has(SuiteWeb)) return "Web Edition";
            return "Standard Edition";
        }
        return std::string();
    }
    if (type == ptWorkStation) {
        if (product == 4) return "Workstation 4.0";
        if (product == 5) return "Professional";
        if (product == 6) {
            // The system metrics go before the suite mask, so a media center system with the
            // personal bit set is still named after the media center.
            if (in.mediaCenter) return "Media Center Edition";
            if (in.tabletPC) return "Tablet PC Edition";
            if (has(SuitePersonal)) return "Home Edition";
            return "Professional";
        }
    }
    return std::string();
}

// The 9x family keeps its release letter in the service text, after a blank
// on the systems themselves (" B", " C", " A"); leading blanks are skipped.
std::string TOSInfo::ServicePack(const OSVersionRecord& r, const OSRegistryInputs& in) {
    const int product = ProductCode(r);
    switch (PlatformOf(r)) {
    case os9x: {
        // An empty or all-blank text finds nothing and gives '\0', which matches no release
        // letter. Otherwise " b" is read as 'B', which for product 1 gives "OSR2".
        const size_t at = r.servicePack.find_first_not_of(' ');
        const char letter =
            at == std::string::npos
                ? '\0'
                : static_cast<char>(std::toupper(static_cast<unsigned char>(r.servicePack[at])));
        if (product == 1 && (letter == 'B' || letter == 'C')) return "OSR2";
        if (product == 2 && letter == 'A') return "SE";
        return std::string();
    }
    case osNT:
        // The hotfix alters the text only for product 4 at exactly this service pack; other NT
        // texts pass through unchanged.
        if (product == 4 && platform::SameTextAscii(r.servicePack, "Service Pack 6") &&
            in.hotfixQ246009)
            return "Service Pack 6a";
        return r.servicePack;
    default:
        return std::string();
    }
}

WindowsInfo TOSInfo::Info(const OSVersionRecord& r, const OSRegistryInputs& in) {
    WindowsInfo w;
    // The blank is added even when the edition is empty. Version 5.1 of type 1 with the personal
    // bit gives "Windows XP Home Edition".
    w.product = ProductName(ProductCode(r)) + " " + Edition(r, in);
    w.win32MajorVersion = std::to_string(r.major);
    w.win32MinorVersion = std::to_string(r.minor);
    w.buildNumber = std::to_string(r.build);
    w.servicePack = ServicePack(r, in);
    w.servicePackMajor = std::to_string(r.spMajor);
    w.servicePackMinor = std::to_string(r.spMinor);
    return w;
}

const OSVersionRecord& TOSInfo::Current() {
    // Initialised on the first call and kept until the program ends, so the returned reference
    // stays valid for callers.
    static const OSVersionRecord record = platform::ReadOSVersion();
    return record;
}

WindowsInfo TOSInfo::CurrentInfo() {
    // The product tables name Windows releases; on Linux the kernel's numbers
    // would land on a Windows name that is not true, so the line names the
    // real system and the numbers are the kernel's.
    WindowsInfo info = Info(Current(), OSRegistryInputs{});
    // Only the product text is replaced; without a system name the one from the tables stays.
    if (!Current().systemName.empty()) info.product = Current().systemName;
    return info;
}
