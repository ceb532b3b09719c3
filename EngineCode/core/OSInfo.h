// TOSInfo: the "Windows Info" lines of the crash report, worked out from the
// version record of the system. The functions are pure: what Windows keeps in
// the registry or in system metrics comes in through OSRegistryInputs, which
// is empty on Linux.
#pragma once
#include "platform/win/SysInfo.h"

#include <string>

// Facts read outside the version record.
struct OSRegistryInputs {
    // "ProductType" under SYSTEM\CurrentControlSet\Control\ProductOptions.
    std::string registryProductType;
    // SOFTWARE\Microsoft\Windows NT\CurrentVersion\Hotfix\Q246009 exists.
    bool hotfixQ246009 = false;
    bool mediaCenter = false; // the media-center system metric is set
    bool tabletPC = false;    // the tablet system metric is set
};

// The seven value texts of the "Windows Info" section, in report order.
struct WindowsInfo {
    std::string product; // product name, a blank, edition
    std::string win32MajorVersion;
    std::string win32MinorVersion;
    std::string buildNumber;
    std::string servicePack;
    std::string servicePackMajor;
    std::string servicePackMinor;
};

class TOSInfo {
public:
    enum Platform { osUnknown, os9x, osNT };
    enum ProductType { ptUnknown, ptWorkStation, ptDomainController, ptServer, ptAdvancedServer };

    // Suite-mask bits the editions test.
    static constexpr uint16_t SuiteEnterprise = 2;
    static constexpr uint16_t SuiteDataCenter = 128;
    static constexpr uint16_t SuitePersonal = 512;
    static constexpr uint16_t SuiteWeb = 1024;

    static Platform PlatformOf(const platform::OSVersionRecord& r);
    // 0 to 8, an index into the product-name table.
    static int ProductCode(const platform::OSVersionRecord& r);
    // "Unknown OS" for a code outside 0 to 8.
    static std::string ProductName(int code);
    static ProductType TypeOf(const platform::OSVersionRecord& r, const OSRegistryInputs& in);
    // Empty outside the NT family.
    static std::string Edition(const platform::OSVersionRecord& r, const OSRegistryInputs& in);
    static std::string ServicePack(const platform::OSVersionRecord& r, const OSRegistryInputs& in);
    static WindowsInfo Info(const platform::OSVersionRecord& r, const OSRegistryInputs& in);

    // The running system's record, read once.
    static const platform::OSVersionRecord& Current();
    // The lines for the running system: the product is the real system's name
    // (no registry on Linux).
    static WindowsInfo CurrentInfo();
};
